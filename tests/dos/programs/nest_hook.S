// A stand-in for a resident program's INT 1Ch hook, reached through the
// chained old clock: it saves everything and runs nest_hook_body with the
// program's segments, which acknowledges the interrupt controller early and
// works with interrupts enabled, as such hooks may; then it goes on to the
// hook that was installed before.
    .code16
    .text
    .globl nest_hook_isr
nest_hook_isr:
    pushal
    pushw %ds
    pushw %es
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    calll nest_hook_body
    popw %es
    popw %ds
    popal
    ljmpw *%cs:previous_clock_hook
