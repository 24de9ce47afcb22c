// The entry point of the .COM, at offset 0x100: DOS has loaded the file into
// one segment (CS = DS = ES = SS) with SP at its end.
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    // The compiled code addresses the stack through ESP.
    movzwl %sp, %esp
    // Nothing clears .bss in a .COM: the file ends where it begins.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    // The interrupt entries reach the port's interrupt stack through lss.
    movw %cs, port_interrupt_stack_top + 4
    calll dos_prepare
    // main(argc, argv, envp): the first three arguments travel in EAX, EDX
    // and ECX in this program's calling convention.
    movl dos_argc, %eax
    movl dos_argv, %edx
    movl dos_envp, %ecx
    calll main
    calll exit
