// The entry point of the .COM, at offset 0x100: DOS has loaded the file into
// one segment (CS = DS = ES = SS) with SP at its end.
#include "../entry_constants.h"

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    // Everything the compiler generates needs a 386 (32-bit registers under
    // operand-size prefixes); on an 8086 it would run as other instructions
    // and on a 286 trap as invalid ones. So the processor is checked first,
    // in instructions an 8086 runs, through the top four bits of FLAGS: an
    // 8086, 8088 or 80186 keeps them all set, a 286 in real mode keeps them
    // all clear, a 386 lets bits 12 to 14 (IOPL and NT) change.
    cld
    pushfw
    popw %cx                    // FLAGS as found, put back after the check
    movw %cx, %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je processor_too_old        // the four bits stayed set
    movw %cx, %ax
    orw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %cx
    popfw
    testw $0x7000, %ax
    jz processor_too_old        // they stayed clear
    // A 386 or later: the compiled code addresses the stack through ESP.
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

// Still 8086 instructions only. The line goes out through INT 21h function
// 09h, which every DOS has; DOS 2 and later end the program with a status
// (function 4Ch), DOS 1 (version 0 from function 30h) only through INT 20h.
processor_too_old:
    movw $processor_message, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x3000, %ax
    int $0x21
    cmpb $2, %al
    jb 1f
    movw $(0x4C00 | DOS_REFUSED_STATUS), %ax
    int $0x21
1:  int $0x20

    .section .rodata.start, "a"
processor_message:
    .ascii "This program needs a 386 or later.\r\n$"
