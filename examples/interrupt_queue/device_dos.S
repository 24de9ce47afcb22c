// Entry of the INT 1Ch hook: saves every register, runs device_hook_body
// with the program's segments and interrupts disabled, and goes on to the
// hook that was installed before (which returns from the interrupt).
#include "real_mode_entry.h"

    .code16
    .text
    .globl device_hook_entry
device_hook_entry:
    cli
    REAL_MODE_HANDLER_ENTER
    calll device_hook_body
    REAL_MODE_HANDLER_LEAVE
    ljmpw *%cs:previous_clock_hook
