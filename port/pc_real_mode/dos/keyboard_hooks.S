// The port's hooks at vectors 16h (the BIOS's keyboard service) and 21h
// (DOS): the calls that may wait for a key stop in the kernel first
// (keyboard_wait.cpp), every other call goes on untouched.
//
// A waiting call is looked at only on a stack in the program's segment
// (a task's, also where DOS reads the console through INT 16h on the
// caller's stack); on any other stack it goes straight on. The C++ side
// returns with interrupts disabled, so the BIOS or DOS is entered as the
// INT left it, and no tick can hand the key to another task on the way.
#include "../real_mode_entry.h"

    .code16
    .text

// Saves the caller's registers on its stack, calls the C++ function with
// AH in EAX and BX in EDX, and takes the registers back; the function's
// answer is left in port_hook_answer. CX carries the segment, AX and BX
// are still the caller's when they are read.
.macro CALL_WAIT function
    REAL_MODE_HANDLER_ENTER scratch=%cx
    movzbl %ah, %eax
    movzwl %bx, %edx
    movzwl %sp, %esp
    calll \function
    movw %ax, port_hook_answer
    REAL_MODE_HANDLER_LEAVE
.endm

// Jumps to `label` when SS is not the program's segment.
.macro UNLESS_OWN_STACK label
    pushw %ax
    pushw %bx
    movw %ss, %ax
    movw %cs, %bx
    cmpw %ax, %bx
    popw %bx
    popw %ax
    jne \label
.endm

    .globl port_bios_keyboard_hook
port_bios_keyboard_hook:
    cmpb $0x00, %ah
    je 1f
    cmpb $0x10, %ah
    jne .Lbios
1:  UNLESS_OWN_STACK .Lbios
    CALL_WAIT port_bios_key_wait
.Lbios:
    ljmpw *%cs:port_previous_bios_keyboard

    .globl port_dos_hook
port_dos_hook:
    cmpb $0x01, %ah
    je 1f
    cmpb $0x07, %ah
    je 1f
    cmpb $0x08, %ah
    je 1f
    cmpb $0x0A, %ah
    je 1f
    cmpb $0x3F, %ah
    jne .Ldos
1:  UNLESS_OWN_STACK .Ldos
    CALL_WAIT port_dos_input_wait
    cmpw $0, %cs:port_hook_answer
    jne .Lline_read
.Ldos:
    ljmpw *%cs:port_previous_dos

.Lline_read:
    // A line read: DOS is called and comes back here, so the line is
    // given up when DOS has finished with it. DOS's results go to the
    // caller in the registers and, for the flags it answers in (carry,
    // zero and the other arithmetic ones), in the FLAGS the INT saved.
    pushfw
    lcallw *%cs:port_previous_dos
    movw $0, %cs:port_line_input_busy
    pushfw
    pushw %bp
    movw %sp, %bp
    pushw %ax
    // BP+2: DOS's flags; BP+4 IP, BP+6 CS, BP+8 the caller's FLAGS.
    movw 2(%bp), %ax
    andw $0x08D5, %ax
    andw $0xF72A, 8(%bp)
    orw %ax, 8(%bp)
    popw %ax
    popw %bp
    addw $2, %sp
    iretw

    .bss
    .balign 2
port_hook_answer:
    .skip 2
