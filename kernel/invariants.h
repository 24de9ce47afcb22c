// The kernel's list invariants, checked as a whole.
//
// Every list is a sound ring (closed both ways through its end marker, as
// many items as member_count says, each item naming the list as its home,
// the cursor on one of its items or on the marker); the delayed lists are
// sorted by key; every task's state_item is in
// exactly one of the task lists, a ready task in the ready list of its
// priority; task_count counts them all, deleted_tasks_pending the deleted
// ones; a task whose wait_item is in a queue's wait list is delayed or
// suspended; the running task is ready; and whatever the layers above add
// (kernel_set_layer_invariant_check).
#ifndef TICK86_KERNEL_INVARIANTS_H
#define TICK86_KERNEL_INVARIANTS_H

#include "kernel/fault.h"
#include "kernel/kernel_config.h"

namespace tick86::kernel {

// A layer built on the kernel adds the invariants of its own objects: a check
// that gives null when they hold, otherwise a short text naming the first
// that does not. It runs after the kernel's own, in the same critical
// section. One check; a later registration replaces it. The queues register
// theirs (queues/queue_registry.cpp) when they record their first queue.
using InvariantCheck = const char* (*)();
void kernel_set_layer_invariant_check(InvariantCheck check);

// Null when every invariant holds, otherwise a short text naming the first
// that does not. Walks every list with interrupts disabled; task level, or
// at interrupt level while the scheduler is not locked.
const char* kernel_invariant_violation();

// The check after a kernel operation: a broken invariant is a fatal fault
// found by `where`. An operation for interrupt handlers skips it while the
// scheduler is locked (the interrupted task may be half-way through a change
// the lock lets it make) and does not ask that the interrupted task be
// ready (it may be between filing itself in a delayed list and its yield).
void kernel_check_invariants_now(const char* where, bool at_interrupt_level);

// Placed at the top of each kernel operation: in the checked build the
// check runs as the operation returns, whichever way it returns.
struct CheckedOperation {
    const char* where;
    bool at_interrupt_level;
    explicit CheckedOperation(const char* name, bool interrupt_level = false)
        : where(name), at_interrupt_level(interrupt_level) {}
    CheckedOperation(const CheckedOperation&) = delete;
    CheckedOperation& operator=(const CheckedOperation&) = delete;
    ~CheckedOperation() {
        if constexpr (KERNEL_CHECKED) {
            kernel_check_invariants_now(where, at_interrupt_level);
        }
    }
};

}  // namespace tick86::kernel

#endif
