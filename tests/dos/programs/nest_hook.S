// A stand-in for a resident program's INT 1Ch hook, reached through the
// chained old clock: it saves everything and runs nest_hook_body with the
// program's segments, which acknowledges the interrupt controller early and
// works with interrupts enabled, as such hooks may; then it goes on to the
// hook that was installed before.
#include "real_mode_entry.h"

    .code16
    .text
    .globl nest_hook_isr
nest_hook_isr:
    REAL_MODE_HANDLER_ENTER
    calll nest_hook_body
    REAL_MODE_HANDLER_LEAVE
    ljmpw *%cs:previous_clock_hook
