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
inline constexpr uint16_t PORT_MIN_STACK_WORDS =
    PORT_SAVED_CONTEXT_WORDS + PORT_FOREIGN_HANDLER_WORDS;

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
