// What the DOS run time offers beyond the C library: its heap and the
// figures of memory use that the measurement program reports.
#ifndef TICK86_PORT_PC_REAL_MODE_DOS_DOS_RUNTIME_H
#define TICK86_PORT_PC_REAL_MODE_DOS_DOS_RUNTIME_H

#include <stdint.h>

#include "../entry_constants.h"
#include "runtime/dos/block_heap.h"

// Room kept for main's stack at the top of the segment: main, scheduler
// start and port_start's frame, and the DOS calls made from there. Tasks
// run on stacks of their own, taken from the heap below it.
inline constexpr uint16_t DOS_MAIN_STACK_BYTES = 2048;

// The exit status of a program started on a DOS before 3.0, which the
// start-up refuses with a message before main (and of one started on a
// processor before the 386, which dos/start.S refuses before anything).
inline constexpr uint8_t DOS_TOO_OLD_STATUS = DOS_REFUSED_STATUS;

// The heap: every byte between the end of .bss and main's stack.
extern BlockHeap dos_heap;

// The deepest main's stack has reached so far, in bytes.
uint16_t dos_main_stack_used();

#endif
