// Constants of the hosted Linux port that the kernel sees.
#ifndef TICK86_PORT_HOSTED_LINUX_PORT_CONFIG_H
#define TICK86_PORT_HOSTED_LINUX_PORT_CONFIG_H

#include <stdint.h>

namespace tick86 {

// x86-64 code, the C library and the signal frames of a preempted task need
// far more stack than the 16-bit code a stack depth is sized for: a 256-word
// task gets 32 KiB here. Depths stay in the same units on both ports, so an
// application is sized once.
inline constexpr uint16_t PORT_STACK_WORD_BYTES = 128;

// The guard zone at the low end of every stack, in bytes: at a switch away
// from a task the stack pointer must lie above it, which leaves the rest of
// the switch room. Below the stack lies a page the port protects, so an
// overflow between switches stops at its first write there (see
// stack_guard.cpp).
inline constexpr uint16_t PORT_STACK_GUARD_BYTES = 512;

// The smallest depth a task may have, sized from what can land on its stack
// besides its own calls: the first-resumption frame (80 bytes), and while
// it runs, port signal frames and the handler calls above them. The port
// lets at most PORT_SIGNAL_FRAMES_MAX signal frames sit on one stack at once
// (the frame of a handler that switched away, and one nested handler that
// only latches a request; see hosted_internal.h), each at most
// PORT_SIGNAL_FRAME_BYTES on x86-64 with its largest register state (the
// system's own minimum signal stack here is 3376 bytes). A budget of the
// same size again covers the handler's calls (measured at under 1 KiB
// plain and about 3 KiB under AddressSanitizer) and a little work of the
// task's own; the guard zone comes on top. A task that prints or calls the
// C library needs more: the README recommends 256 words.
inline constexpr uint32_t PORT_SIGNAL_FRAME_BYTES = 4096;
inline constexpr uint32_t PORT_SIGNAL_FRAMES_MAX = 2;
inline constexpr uint32_t PORT_HANDLER_BUDGET_BYTES = 4096;
inline constexpr uint16_t PORT_MIN_STACK_WORDS =
    static_cast<uint16_t>((PORT_SIGNAL_FRAMES_MAX * PORT_SIGNAL_FRAME_BYTES +
                           PORT_HANDLER_BUDGET_BYTES + PORT_STACK_GUARD_BYTES) /
                          PORT_STACK_WORD_BYTES);
static_assert(PORT_MIN_STACK_WORDS == 100);

// The trace's clock within a tick (port_trace_clock): 16 ns units of the
// monotonic clock, 62500 to a 1 ms tick.
inline constexpr uint16_t PORT_TRACE_CLOCKS_PER_TICK = 62500;

// Records in the trace ring (16 bytes each): 64 KiB.
inline constexpr uint16_t PORT_TRACE_RECORDS = 4096;

}  // namespace tick86

#endif
