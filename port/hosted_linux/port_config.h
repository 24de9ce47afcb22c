// Constants of the hosted Linux port that the kernel sees.
#ifndef TICK86_PORT_HOSTED_LINUX_PORT_CONFIG_H
#define TICK86_PORT_HOSTED_LINUX_PORT_CONFIG_H

#include <stdint.h>

// x86-64 code, the C library and the signal frames of a preempted task need
// far more stack than the 16-bit code a stack depth is sized for: a 256-word
// task gets 32 KiB here. Depths stay in the same units on both ports, so an
// application is sized once.
inline constexpr uint16_t PORT_STACK_WORD_BYTES = 128;

// The guard zone at the low end of every stack, in bytes: at a switch away
// from a task the stack pointer must lie above it, which leaves the rest of
// the switch and the fault report room. Below the stack lies a page the
// port protects, so an overflow between switches stops at its first write
// there (see stack_guard.cpp).
inline constexpr uint16_t PORT_STACK_GUARD_BYTES = 512;

// The smallest stack a task survives with, derived from what must fit:
//  - the first-resumption frame: six saved registers, the entry address and
//    a terminating return slot, 8 bytes each, plus alignment;
//  - the guard zone above;
//  - the signal frames the port lets pile up on a task's stack: the tick's
//    and one application line's, each with the handler's calls on it
//    (measured at 3328 bytes with the x86-64 AVX state: bench "stack-use",
//    the empty loop that ticks land on);
// rounded up to whole stack words. A task's own needs come on top: see the
// README's table of measured stack use.
inline constexpr uint16_t PORT_CREATION_FRAME_BYTES = 64;
inline constexpr uint16_t PORT_SIGNAL_FRAME_BYTES = 3328;
inline constexpr uint16_t PORT_SIGNAL_FRAMES_ON_A_STACK = 2;
inline constexpr uint16_t PORT_MIN_STACK_WORDS = static_cast<uint16_t>(
    (PORT_CREATION_FRAME_BYTES + PORT_STACK_GUARD_BYTES +
     PORT_SIGNAL_FRAMES_ON_A_STACK * PORT_SIGNAL_FRAME_BYTES + PORT_STACK_WORD_BYTES - 1) /
    PORT_STACK_WORD_BYTES);
static_assert(PORT_MIN_STACK_WORDS == 57);

#endif
