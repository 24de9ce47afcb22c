// The checked build's misuse checks, made at the top of the kernel's calls.
// Each reports what it finds as a kernel fault naming the caller. When the
// application's fault handler returns, a call given an invalid handle
// refuses (it never reads through the handle); a call made where it should
// not wait goes on as in a build without the checks. In a build without the
// checks they cost nothing.
#ifndef TICK86_KERNEL_MISUSE_H
#define TICK86_KERNEL_MISUSE_H

#include "kernel/kernel_config.h"
#include "kernel/kernel_state.h"

namespace tick86::kernel {

bool task_handle_is_usable(const TaskControlBlock* task, const char* where);
void report_if_cannot_block(const char* where);
bool task_call_is_allowed(const char* where, bool reported_as_blocking);

// A task handle: null (the caller, where the call says so) or a task that
// exists and is not deleted. At interrupt level while the scheduler is
// locked the task lists cannot be walked, and every handle passes.
inline bool checked_task_handle(const TaskControlBlock* task, const char* where) {
    if constexpr (KERNEL_CHECKED) {
        return task_handle_is_usable(task, where);
    }
    return true;
}

// A call that may wait (a delay, or a send, receive or take with a time
// limit): waiting needs a running task, the scheduler unlocked, interrupts
// enabled and task level.
inline void check_may_block(const char* where) {
    if constexpr (KERNEL_CHECKED) {
        report_if_cannot_block(where);
    }
}

// The first check of a call that only a task may make, placed before any
// other (before the invariant check's CheckedOperation too, which walks the
// lists). A call made on a thread that runs no task is reported and
// refused: false, and the call gives its plain refusal without touching
// anything. A call made in an interrupt handler is reported (unless it may
// wait: `may_block`, reported as a blocking call instead) and goes on as
// without the checks.
inline bool checked_task_call(const char* where, bool may_block = false) {
    if constexpr (KERNEL_CHECKED) {
        return task_call_is_allowed(where, may_block);
    }
    return true;
}

}  // namespace tick86::kernel

#endif
