// A stand-in for the INT 09h hook of many BIOSes and resident programs: it
// enables interrupts at once, while IRQ 1 is still in service at the
// interrupt controller, works for a while (keyboard_hook_body: about three
// ticks) and then goes on to the BIOS's keyboard handler, which reads the
// key and sends the end-of-interrupt command. It runs on whatever stack the
// keystroke interrupted, a task's most of the time.
#include "real_mode_entry.h"

    .code16
    .text
    .globl sti_keyboard_hook
sti_keyboard_hook:
    sti
    REAL_MODE_HANDLER_ENTER
    calll keyboard_hook_body
    REAL_MODE_HANDLER_LEAVE
    cli
    ljmpw *%cs:previous_keyboard_hook
