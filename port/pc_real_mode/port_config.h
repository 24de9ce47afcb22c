// Constants of the PC real-mode port that the kernel sees.
#ifndef TICK86_PORT_PC_REAL_MODE_PORT_CONFIG_H
#define TICK86_PORT_PC_REAL_MODE_PORT_CONFIG_H

#include <stdint.h>

namespace tick86 {

// A stack-depth word is one 16-bit stack word.
inline constexpr uint16_t PORT_STACK_WORD_BYTES = 2;

// The smallest stack a task is created with. What the port puts on a task's
// stack is its saved frame and nothing else: the tick, the yield and the
// application interrupt entries run kernel code, the chained old clock (with
// the resident hooks it calls) and application handlers on the port's own
// interrupt stack. So:
//   28 words  the 5 marker words above a running task's stack pointer and
//             one saved frame below it (the 16-bit frame's 16 words and the
//             seven upper halves of the 32-bit registers), as many as the
//             creation frame has;
//   36 words  for an interrupt handler that is not ours (a BIOS keyboard,
//             disk or serial handler, or a resident program's hook) and runs
//             on whatever stack it interrupted, with our tick's three words
//             on top of it before the tick moves away: a BIOS keyboard
//             handler saves about ten registers and calls INT 15h.
// What the task's own code needs comes on top. Measured in DOSBox
// (MEASURE.COM), in all: a spinning loop 29 words, a task_delay loop 34, the
// demonstration's tasks (a formatted print through DOS) about 92.
inline constexpr uint16_t PORT_SAVED_CONTEXT_WORDS = 28;
inline constexpr uint16_t PORT_FOREIGN_HANDLER_WORDS = 36;

// The checked DOS build (TICK86_ENTRY_CHECK) tests the stack pointer at
// every function entry of the kernel, the port and the application
// (dos/entry_check.S) against the running task's limit: its stack_base
// plus a margin of
//   36 words  for an interrupt handler that is not ours, which may strike
//             anywhere, also between a function's frame allocation and its
//             check;
//   12 words  for what a call writes before the check: its return address,
//             the four registers a prologue saves, and the return address
//             of the check's own call;
//   32 words  for the frame itself: a frame of up to 64 bytes is stopped
//             before anything below the stack is written. A larger one may
//             leave the check's return address (two words), and what an
//             interrupt taken in the few instructions between the frame's
//             allocation and the check pushes, below the stack before it is
//             stopped.
inline constexpr uint16_t PORT_ENTRY_CHECK_CALL_WORDS = 12;
inline constexpr uint16_t PORT_ENTRY_CHECK_FRAME_WORDS = 32;
inline constexpr uint16_t PORT_ENTRY_CHECK_MARGIN_WORDS =
    PORT_FOREIGN_HANDLER_WORDS + PORT_ENTRY_CHECK_CALL_WORDS + PORT_ENTRY_CHECK_FRAME_WORDS;

// What the checked build's kernel calls take below a task's saved frame:
// every call walks the kernel's lists on its way out, and every function
// keeps a frame pointer for the check. Measured in DOSBox (STACKCHK.COM):
// a task_delay loop uses 103 words in all, the frame's 28 included.
inline constexpr uint16_t PORT_CHECKED_KERNEL_CALL_WORDS = 103 - PORT_SAVED_CONTEXT_WORDS;

#ifndef TICK86_ENTRY_CHECK
#define TICK86_ENTRY_CHECK 0
#endif
#if TICK86_ENTRY_CHECK
// A task of the minimum that only delays stays above its limit.
inline constexpr uint16_t PORT_MIN_STACK_WORDS =
    PORT_SAVED_CONTEXT_WORDS + PORT_CHECKED_KERNEL_CALL_WORDS + PORT_ENTRY_CHECK_MARGIN_WORDS;
#else
inline constexpr uint16_t PORT_MIN_STACK_WORDS =
    PORT_SAVED_CONTEXT_WORDS + PORT_FOREIGN_HANDLER_WORDS;
#endif

// The guard zone at the low end of every stack, in bytes: at every switch
// away from a task its saved stack pointer must lie above it. Below the
// task's stack pointer the minimum keeps room for an interrupt handler that
// is not ours, which runs on the task's own stack (the kernel's work, the
// overflow report included, runs on the port's stacks); a switch's frame
// takes the first PORT_SWITCH_FRAME_WORDS of that room, and the zone is the
// rest. A task whose saved frame lies above the zone had that room when it
// was interrupted; one found in the zone is stopped there, before a handler
// can run it past its stack. The check reads the zone's lowest two words.
inline constexpr uint16_t PORT_SWITCH_FRAME_WORDS = 23;
inline constexpr uint16_t PORT_STACK_GUARD_BYTES =
    (PORT_FOREIGN_HANDLER_WORDS - PORT_SWITCH_FRAME_WORDS) * PORT_STACK_WORD_BYTES;

// The trace's clock within a tick (port_trace_clock): input clocks of the
// interval timer, about 0.84 us each, 1193 to a tick.
inline constexpr uint16_t PORT_TRACE_CLOCKS_PER_TICK = 1193;

// Records in the trace ring (16 bytes each): 8 KiB of the 64 KiB segment.
inline constexpr uint16_t PORT_TRACE_RECORDS = 512;

}  // namespace tick86

#endif
