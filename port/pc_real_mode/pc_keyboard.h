// Reading keys from tasks, for new code.
//
// pc_key_read takes the next key from the BIOS's keyboard buffer, the same
// buffer DOS and the BIOS read, so each key goes to exactly one reader
// (whoever asks first) and keys typed before the call are not lost. A task
// that finds the buffer empty waits as a blocked task and is woken by the
// keyboard interrupt: the port attaches IRQ 1 at the first call, chained
// (PcAttach::chain_previous), so the BIOS's own keyboard handler and the
// hooks of DOS and resident programs still see every key first (Ctrl-Break,
// hot keys, the BIOS's shift states).
//
// Ordinary DOS and BIOS reads (INT 16h 00h/10h, INT 21h 01h, 07h, 08h, 0Ah,
// 3Fh on the console) wait as a blocked task too, without this header;
// docs/dos-keyboard.md describes both.
#ifndef TICK86_PORT_PC_REAL_MODE_PC_KEYBOARD_H
#define TICK86_PORT_PC_REAL_MODE_PC_KEYBOARD_H

#include <stdint.h>

#include "kernel/task_record.h"

// The next key as INT 16h function 10h gives it (scan code in the high
// byte, character in the low byte, 0 in the low byte for extended keys),
// or 0 when none came within `wait_ticks` (0: do not wait; WAIT_FOREVER:
// no limit). From tasks only: where a task may not block (the scheduler
// locked or not running, an interrupt handler, the idle task) it does not
// wait and gives 0 if no key is there. Gives 0 also when the kernel has no
// memory left for its wake-up semaphore (a few bytes, taken once).
uint16_t pc_key_read(TickType wait_ticks);

#endif
