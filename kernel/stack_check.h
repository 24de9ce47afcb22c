// Stack overflow detection, in every build: at each switch away from a task
// its stack pointer must lie above the guard zone at the far (low) end of its
// stack, and the zone's lowest painted words must still hold the paint. (No
// upper bound is checked: the record keeps no top of stack, since on the PC
// every byte of it counts, and a stack pointer above the top is no overflow.) The zone is room the
// port's handlers need below a saved frame (PORT_STACK_GUARD_BYTES); a task whose pointer is found
// in it at a switch has no room left for the next interrupt, so it is stopped before a handler
// writes past the stack into the memory below it.
#ifndef TICK86_KERNEL_STACK_CHECK_H
#define TICK86_KERNEL_STACK_CHECK_H

#include <stdint.h>

#include "kernel/kernel_state.h"
#include "port/port.h"

// Every build an application links has the check; only the benchmarks build
// the kernel without it, to measure what it costs.
#ifndef TICK86_STACK_CHECK
#define TICK86_STACK_CHECK 1
#endif

namespace tick86::kernel {

inline constexpr bool STACK_CHECK = TICK86_STACK_CHECK != 0;

// The sampled words: read through a type that may alias the paint bytes and
// need not be aligned (a caller's stack buffer may start anywhere).
using StackGuardWord = uint32_t __attribute__((may_alias, aligned(1)));
inline constexpr uint32_t STACK_GUARD_PATTERN =
    static_cast<uint32_t>(STACK_PAINT_BYTE) * 0x01010101U;

// Reports the overflow; never returns. Kept out of line and off the hot path.
[[noreturn]] void stack_overflow_found(TaskHandle task);

// True when the task's stack, seen at stack pointer `sp`, is sound.
inline bool stack_is_sound(const TaskControlBlock* task, const void* sp) {
    const uint8_t* pointer = static_cast<const uint8_t*>(sp);
    const uint8_t* guard_end = task->stack_base + PORT_STACK_GUARD_BYTES;
    // The paint is read back from the guard's end, in the one register: the
    // selection has no register to spare for a second one on the PC, where
    // it would be saved and restored at every switch. The empty statement
    // keeps the compiler from going back to the base.
    asm("" : "+r"(guard_end));
    return pointer >= guard_end && *reinterpret_cast<const StackGuardWord*>(
                                       guard_end - PORT_STACK_GUARD_BYTES) == STACK_GUARD_PATTERN;
}

// The check made at a switch away from `outgoing`, still on its stack (on
// the PC its frame is already saved and top_of_stack names it).
inline void stack_check_outgoing(TaskHandle outgoing) {
    if constexpr (STACK_CHECK) {
        if (!stack_is_sound(outgoing, port_switch_stack_pointer(outgoing))) [[unlikely]] {
            stack_overflow_found(outgoing);
        }
    }
}

}  // namespace tick86::kernel

#endif
