// Priority inheritance: a task about to block on a held mutex lends the
// holder its priority, and the loan lasts as long as some task still waits
// for a mutex the holder holds.
//
// How this works. Only `priority` (which selects the ready list) and the
// wait-list value change; base_priority never does here. A holder that is
// ready moves to the ready list of its new priority at once; one that is not
// (delayed, waiting, suspended, or woken during a scheduler lock) keeps its
// place and enters the right ready list when it is readied. A holder that
// itself waits in a wait list is not re-sorted there.
//
// Why the loan is worked out again rather than simply ended. A holder of two
// mutexes that gives back the one nobody waits for must keep the priority
// of a task still waiting for the other, or a task of middle priority runs
// ahead of it and the waiter with it: the inversion the loan exists to
// prevent. And a lender that stops waiting (its time limit runs out, it is
// deleted or suspended) must take its loan with it. So at each give and at
// each such end of a wait, the holder's priority becomes the highest of its
// base priority and the priorities of the tasks still waiting for the
// mutexes it still holds.
#include "kernel/context_check.h"
#include "kernel/kernel_internal.h"
#include "kernel/trace.h"
#include "kernel/wait_list.h"

using namespace tick86::kernel;

namespace {

bool is_ready_at_its_priority(TaskHandle task) {
    return task->state_item.home_list == &ready_lists[task->priority];
}

}  // namespace

void tick86::kernel::mutex_raise_holder_irqoff(TaskHandle holder) {
    kernel_assert_interrupts_disabled(__func__);
    // A mutex taken at interrupt level (or reset while free) is held with
    // no holder recorded: there is nobody to lend to.
    if (holder == nullptr || holder->priority >= current_task->priority) {
        return;
    }
    TRACE_PRIORITY_LENT(holder, current_task->priority);
    holder->wait_item.key = static_cast<uint16_t>(PRIORITY_LEVELS - current_task->priority);
    if (is_ready_at_its_priority(holder)) {
        list_unlink(&holder->state_item);
        holder->priority = current_task->priority;
        make_ready(holder);
    } else {
        holder->priority = current_task->priority;
    }
}

void tick86::kernel::mutex_restore_holder_irqoff(TaskHandle holder) {
    kernel_assert_interrupts_disabled(__func__);
    if (holder == nullptr) {
        return;
    }
    uint16_t owed = mutex_priority_lent_irqoff(holder);
    if (owed < holder->base_priority) {
        owed = holder->base_priority;
    }
    if (owed == holder->priority) {
        return;
    }
    // The holder normally gives the mutex back itself and so is ready. A
    // give by another task or an interrupt handler, or a lender's time-out,
    // may find it delayed or waiting: moving it to a ready list then would
    // end its wait behind the wait list's back, so it only takes up its new
    // priority where it is.
    const bool ready = is_ready_at_its_priority(holder);
    holder->priority = owed;
    holder->wait_item.key = static_cast<uint16_t>(PRIORITY_LEVELS - holder->priority);
    if (!ready) {
        return;
    }
    if (scheduler_lock_depth != 0) {
        // The give may come from an interrupt handler, which must leave the
        // ready lists alone while the lock is held: a task walking them
        // under the lock would follow a torn list. The unlock moves the
        // holder to the ready list of its new priority.
        if (holder == current_task) {
            // The running task may still delay itself or block before it
            // unlocks, and needs its wait_item for that; parked, the unlock
            // would ready it behind that wait's back. The unlock re-files
            // it instead, if it is then still ready.
            return;
        }
        // Any other holder is parked as a task readied meanwhile is.
        if (holder->wait_item.home_list == nullptr) {
            list_append(&deferred_ready_list, &holder->wait_item);
        }
        return;
    }
    list_unlink(&holder->state_item);
    make_ready(holder);
}
