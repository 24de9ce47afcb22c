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

// The trace's clock within a tick (port_trace_clock): input clocks of the
// interval timer, about 0.84 us each, 1193 to a tick.
inline constexpr uint16_t PORT_TRACE_CLOCKS_PER_TICK = 1193;

// Records in the trace ring (16 bytes each): 8 KiB of the 64 KiB segment.
inline constexpr uint16_t PORT_TRACE_RECORDS = 512;

#endif
