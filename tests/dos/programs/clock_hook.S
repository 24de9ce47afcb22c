// An application interrupt handler on INT 1Ch, the user timer hook that the
// BIOS clock handler raises on each of its ticks (here every 55th kernel
// tick, through the chaining). It saves everything, runs clock_hook_body
// with the program's segments and interrupts disabled, and goes on to the
// hook that was installed before.
#include "real_mode_entry.h"

    .code16
    .text
    .globl clock_hook_isr
clock_hook_isr:
    cli
    REAL_MODE_HANDLER_ENTER
    calll clock_hook_body
    REAL_MODE_HANDLER_LEAVE
    ljmpw *%cs:previous_clock_hook

    .bss
    .balign 2
    .globl previous_clock_hook
previous_clock_hook:
    .skip 4
