// Constants of the PC real-mode port that the kernel sees.
#ifndef TICK86_PORT_PC_REAL_MODE_PORT_CONFIG_H
#define TICK86_PORT_PC_REAL_MODE_PORT_CONFIG_H

#include <stdint.h>

// A stack-depth word is one 16-bit stack word.
inline constexpr uint16_t PORT_STACK_WORD_BYTES = 2;

// The smallest stack a task can survive its first tick with: the 28-word
// creation frame (the 21 words of the 16-bit frame and the seven upper
// halves of the 32-bit registers below it), plus what a handler puts below a
// saved frame: kernel_tick or task_select_next with their callees (about 30
// words of 32-bit returns and saved registers), and every 55th tick the
// chained clock handler with the user timer hook it raises and a device
// interrupt that may nest while it has interrupts enabled (about 40 words).
// A DOSBox run measures the real figure (tests/dos, "MINSTACK").
inline constexpr uint16_t PORT_MIN_STACK_WORDS = 96;

// The guard zone at the low end of every stack, in bytes: a task's saved
// stack pointer must lie above it at every switch away from the task. It
// holds what a handler puts below a saved frame: kernel_tick or
// task_select_next with their callees (measured at 14 words in DOSBox with
// the chained clock included), or the report of an overflow, which leaves
// the stack from task_select_next (measured at 44 bytes). A task whose
// pointer is still above the zone when an interrupt comes is not pushed past
// its stack by it; one found in the zone is stopped there. The check reads
// the zone's lowest two words.
inline constexpr uint16_t PORT_STACK_GUARD_BYTES = 64;

#endif
