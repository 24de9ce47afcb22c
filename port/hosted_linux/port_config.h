// Constants of the hosted Linux port that the kernel sees.
#ifndef TICK86_PORT_HOSTED_LINUX_PORT_CONFIG_H
#define TICK86_PORT_HOSTED_LINUX_PORT_CONFIG_H

#include <stdint.h>

// x86-64 code, the C library and the signal frames of a preempted task need
// far more stack than the 16-bit code a stack depth is sized for: a 256-word
// task gets 32 KiB here. Depths stay in the same units on both ports, so an
// application is sized once.
inline constexpr uint16_t PORT_STACK_WORD_BYTES = 128;

// The first-resumption frame: six saved registers, the entry address and a
// terminating return slot, 8 bytes each, plus alignment.
inline constexpr uint16_t PORT_MIN_STACK_WORDS = 1;

// The trace's clock within a tick (port_trace_clock): 16 ns units of the
// monotonic clock, 62500 to a 1 ms tick.
inline constexpr uint16_t PORT_TRACE_CLOCKS_PER_TICK = 62500;

// Records in the trace ring (16 bytes each): 64 KiB.
inline constexpr uint16_t PORT_TRACE_RECORDS = 4096;

#endif
