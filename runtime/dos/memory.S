// memcpy, memmove and memset for the DOS target. The string instructions
// write through ES, which a task may hold at any value (a new task starts
// with ES = 0xEEEE), so each loads ES from DS for the copy and puts it back.
// Arguments arrive in EAX, EDX and ECX; the result is the destination.
    .code16
    .text

    .globl memcpy
memcpy:
    pushl %edi
    pushl %esi
    pushw %es
    pushw %ds
    popw %es
    movl %eax, %edi
    movl %edx, %esi
    cld
    rep movsb (%esi), %es:(%edi)
    popw %es
    popl %esi
    popl %edi
    retl

    .globl memmove
memmove:
    pushl %edi
    pushl %esi
    pushw %es
    pushw %ds
    popw %es
    movl %eax, %edi
    movl %edx, %esi
    cld
    cmpl %esi, %edi
    jbe 1f
    // The destination starts inside the source: copy from the end down.
    leal -1(%esi,%ecx), %esi
    leal -1(%edi,%ecx), %edi
    std
1:  rep movsb (%esi), %es:(%edi)
    cld
    popw %es
    popl %esi
    popl %edi
    retl

    .globl memset
memset:
    pushl %edi
    pushl %eax
    pushw %es
    pushw %ds
    popw %es
    movl %eax, %edi
    movb %dl, %al
    cld
    rep stosb %al, %es:(%edi)
    popw %es
    popl %eax
    popl %edi
    retl
