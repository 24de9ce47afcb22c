// A stand-in for the INT 09h hook of many BIOSes and resident programs: it
// enables interrupts at once, while IRQ 1 is still in service at the
// interrupt controller, works for a while (keyboard_hook_body: about three
// ticks) and then goes on to the BIOS's keyboard handler, which reads the
// key and sends the end-of-interrupt command. It runs on whatever stack the
// keystroke interrupted, a task's most of the time.
    .code16
    .text
    .globl sti_keyboard_hook
sti_keyboard_hook:
    sti
    pushal
    pushw %ds
    pushw %es
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    calll keyboard_hook_body
    popw %es
    popw %ds
    popal
    cli
    ljmpw *%cs:previous_keyboard_hook
