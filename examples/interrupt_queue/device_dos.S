// Entry of the INT 1Ch hook: saves every register, runs device_hook_body
// with the program's segments and interrupts disabled, and goes on to the
// hook that was installed before (which returns from the interrupt).
    .code16
    .text
    .globl device_hook_entry
device_hook_entry:
    cli
    pushal
    pushw %ds
    pushw %es
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    calll device_hook_body
    popw %es
    popw %ds
    popal
    ljmpw *%cs:previous_clock_hook
