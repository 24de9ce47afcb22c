// setjmp and longjmp for the DOS target. The context is EBX, ESI, EDI, EBP,
// the stack pointer after the return and the 32-bit return address; SS
// never differs (every stack lies in the program's segment). The argument
// arrives in EAX, longjmp's value in EDX.
    .code16
    .text

    .globl setjmp
setjmp:
    movl %ebx, 0(%eax)
    movl %esi, 4(%eax)
    movl %edi, 8(%eax)
    movl %ebp, 12(%eax)
    leal 4(%esp), %ecx
    movl %ecx, 16(%eax)
    movl (%esp), %ecx
    movl %ecx, 20(%eax)
    xorl %eax, %eax
    retl

    .globl longjmp
longjmp:
    // A value of 0 comes back as 1, so the second return is always seen.
    testl %edx, %edx
    jnz 1f
    incl %edx
1:  movl 0(%eax), %ebx
    movl 4(%eax), %esi
    movl 8(%eax), %edi
    movl 12(%eax), %ebp
    movl 20(%eax), %ecx
    movl 16(%eax), %esp
    movl %edx, %eax
    jmpl *%ecx
