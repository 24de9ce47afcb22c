// The calling context the kernel's internal steps require, checked instead
// of only written down. A step that must run with interrupts disabled (it
// changes lists an interrupt handler also changes, or reads two counts that
// must match) opens with kernel_assert_interrupts_disabled(__func__): the
// checked build reports a call with interrupts enabled as a fault naming
// the step; a build without the checks compiles it to nothing.
#ifndef TICK86_KERNEL_CONTEXT_CHECK_H
#define TICK86_KERNEL_CONTEXT_CHECK_H

#include "kernel/kernel_config.h"
#include "port/port.h"

namespace tick86::kernel {

// Reports FaultReason::interrupts_enabled for `where`; the step then goes
// on as in a build without the checks.
[[gnu::cold]] void report_interrupts_enabled(const char* where);

inline void check_interrupts_disabled(const char* where) {
    if (port_interrupts_enabled()) [[unlikely]] {
        report_interrupts_enabled(where);
    }
}

}  // namespace tick86::kernel

// A macro, not an inline function: in a build without the checks not even
// an empty call is left for the compiler to weigh when it decides what to
// inline, so the code is the same as without the line. The argument is
// still checked for its type.
#if TICK86_CHECKED
#define kernel_assert_interrupts_disabled(where) ::tick86::kernel::check_interrupts_disabled(where)
#else
#define kernel_assert_interrupts_disabled(where) static_cast<void>(sizeof(static_cast<const char*>(where)))
#endif

#endif
