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

// The guard zone at the low end of every stack, in bytes: at a switch away
// from a task the stack pointer must lie above it, which leaves the rest of
// the switch and the fault report room. Below the stack lies a page the
// port protects, so an overflow between switches stops at its first write
// there (see stack_guard.cpp).
inline constexpr uint16_t PORT_STACK_GUARD_BYTES = 512;

#endif
