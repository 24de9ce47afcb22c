// Kernel faults: the one place every detected fault goes.
//
// A stack overflow (found at every switch away from a task, in every build)
// and, in the checked build, every misuse and broken list is handed to
// kernel_fault with a reason, the task it concerns and the call that found
// it. The port's default handler ends the program loudly: on the host it
// prints "tick86: <reason> in task '<name>' (<where>)" to standard error and
// aborts, so a debugger or sanitizer stops there; on the PC it gives back the
// vectors and the timer first, then prints and exits with FAULT_EXIT_STATUS.
// An application may install its own handler instead.
#ifndef TICK86_KERNEL_FAULT_H
#define TICK86_KERNEL_FAULT_H

#include <stdint.h>

#include "kernel/task_record.h"

enum class FaultReason : uint16_t {
    // The task's saved stack pointer lay in the guard zone at the far end of
    // its stack (or outside the stack), or the guard's painted words changed.
    stack_overflow = 1,
    // A call that may wait, made where waiting cannot work.
    blocking_while_locked,
    blocking_in_critical_section,
    blocking_at_interrupt_level,
    blocking_before_start,
    // scheduler_unlock without a matching scheduler_lock.
    unlock_without_lock,
    // mutex_release_nested by a task that holds no nested take of it.
    release_without_take,
    // A handle that names no live task or queue (deleted, freed, or never made).
    invalid_task_handle,
    invalid_queue_handle,
    // A task function came back (tasks must delete themselves).
    task_returned,
    // The kernel's lists disagree with each other (found by the invariant check).
    lists_corrupted,
    // A mutex given back by a task other than the one that holds it.
    mutex_given_by_non_holder,
    // A task-level call that does not wait, made in an interrupt handler
    // (a take there would make the interrupted task the holder).
    task_call_at_interrupt_level,
    // A kernel call made on a thread that runs no task (on the host, a
    // device thread, which may only raise interrupt lines).
    call_from_foreign_thread,
    // One of the kernel's own steps that must run with interrupts disabled
    // was called with them enabled (kernel/context_check.h).
    interrupts_enabled,
};

namespace tick86 {

inline constexpr uint16_t FAULT_REASON_COUNT = 15;

// The exit status of a program ended by the default handler on the PC.
inline constexpr int FAULT_EXIT_STATUS = 3;

}  // namespace tick86

struct KernelFault {
    FaultReason reason;
    // The task concerned: the overflowing or misbehaving task; null when the
    // fault happened outside any task (before the start, at interrupt level
    // with no task).
    TaskHandle task;
    // The call or step that found it, e.g. "queue_receive".
    const char* where;
};

// Receives every fault. It may end the program, or return: after a misuse
// the call then gives its plain refusal, as in a build without the checks.
// After a stack overflow or corrupted lists nothing can continue, and if the
// handler returns the port's default handler ends the program.
using KernelFaultHandler = void (*)(const KernelFault* fault);

// Installs a handler; null puts back the port's default.
void kernel_set_fault_handler(KernelFaultHandler handler);

// The reason as the report words it, e.g. "stack overflow".
const char* kernel_fault_reason_text(FaultReason reason);

// Writes the one-line report, "tick86: <reason> in task '<name>' (<where>)"
// (or "... outside any task (<where>)"), ended by a newline, into `buffer`
// (at most `size` bytes with the terminator). Gives the length written.
uint16_t kernel_fault_format(const KernelFault* fault, char* buffer, uint16_t size);

// The port's default: prints the report and ends the program. Never returns.
[[noreturn]] void kernel_fault_default(const KernelFault* fault);

// Reports a fault that the caller can survive (a refused misuse): the
// handler runs and, if it returns, so does this.
void kernel_fault(FaultReason reason, TaskHandle task, const char* where);

// Reports a fault after which nothing can continue. Never returns.
[[noreturn]] void kernel_fault_fatal(FaultReason reason, TaskHandle task, const char* where);

// For the port: the rest of a fatal fault once the port has moved to a
// stack of its own (see port_fault_leave_stack): the handler, then the
// default end if the handler returns.
[[noreturn]] void kernel_fault_finish(const KernelFault* fault);

#endif
