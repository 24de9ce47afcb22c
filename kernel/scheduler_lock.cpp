// The scheduler lock.
//
// The lock keeps other tasks out while interrupts stay enabled. While it is
// held the tick only counts (ticks_while_locked), selection only notes that a
// switch was wanted (switch_deferred) and tasks readied at interrupt level
// wait in deferred_ready_list. Unlocking settles all three, with interrupts
// disabled because interrupt-level code writes them while the lock is held:
// pending tasks first, in the order they were readied, then every missed
// tick one by one, then the switch if one is due.
#include "kernel/context_check.h"
#include "kernel/critical_section.h"
#include "kernel/fault.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/scheduler.h"

using namespace tick86::kernel;

uint16_t tick86::kernel::ready_deferred_tasks_irqoff() {
    kernel_assert_interrupts_disabled(__func__);
    uint16_t switch_wanted = 0;
    // A mutex given back under the lock may have left the running task in
    // the ready list of the priority it had borrowed.
    if (current_task != nullptr) {
        const List* home = current_task->state_item.home_list;
        if (home >= &ready_lists[0] && home < &ready_lists[PRIORITY_LEVELS] &&
            home != &ready_lists[current_task->priority]) {
            list_unlink(&current_task->state_item);
            make_ready(current_task);
            switch_wanted = 1;
        }
    }
    while (!list_is_empty(&deferred_ready_list)) {
        TaskHandle task = static_cast<TaskHandle>(list_first_owner(&deferred_ready_list));
        list_unlink(&task->wait_item);
        list_unlink(&task->state_item);
        make_ready(task);
        if (task->priority >= current_task->priority) {
            switch_wanted = 1;
        }
    }
    return switch_wanted;
}

void scheduler_lock() {
    if (!checked_task_call(__func__)) {
        return;
    }
    kernel_lock();
}

namespace {

// The ticks that came while the lock was held, run one by one at the last
// unlock.
[[gnu::always_inline]] inline uint16_t run_ticks_while_locked_irqoff() {
    if (ticks_while_locked == 0) {
        return 0;
    }
    do {
        kernel_tick();
        --ticks_while_locked;
    } while (ticks_while_locked > 0);
    return 1;
}

}  // namespace

uint16_t tick86::kernel::scheduler_unlock_irqoff() {
    kernel_assert_interrupts_disabled(__func__);
    --scheduler_lock_depth;
    // With no task yet the lists may not exist: this is the unlock inside the
    // allocations made while the first task is created.
    if (scheduler_lock_depth != 0 || task_count == 0) {
        return 0;
    }
    uint16_t switch_wanted = ready_deferred_tasks_irqoff();
    switch_wanted |= run_ticks_while_locked_irqoff();
    if (switch_wanted == 0 && switch_deferred == 0) {
        return 0;
    }
    switch_deferred = 0;
    // Inside the caller's critical section: this task leaves it when it is
    // next selected.
    kernel_yield();
    return 1;
}

void tick86::kernel::scheduler_unlock_and_switch_irqoff() {
    kernel_assert_interrupts_disabled(__func__);
    // The caller is a running task that took the lock at depth 0, so this
    // is the last unlock, and it has left the ready lists: the switch is
    // made whatever the deferred work asks for, and no borrowed priority
    // can have left the caller in the wrong ready list, so only the tasks
    // readied meanwhile need filing.
    --scheduler_lock_depth;
    if (!list_is_empty(&deferred_ready_list)) {
        (void)ready_deferred_tasks_irqoff();
    }
    (void)run_ticks_while_locked_irqoff();
    switch_deferred = 0;
    // Through kernel_yield all the same: a deferred tick may have ended the
    // scheduler.
    kernel_yield();
}

uint16_t scheduler_unlock() {
    if (!checked_task_call(__func__)) {
        return 0;
    }
    return kernel_unlock();
}

uint16_t tick86::kernel::kernel_unlock() {
    {
        const CriticalSection section;
        if (scheduler_lock_depth != 0) {
            return scheduler_unlock_irqoff();
        }
    }
    // An unlock without a lock: wrapping the count would lock the scheduler
    // for good, so it is refused and changes nothing. Reported outside the
    // section, as a fault handler that returns lets the caller go on.
    if constexpr (KERNEL_CHECKED) {
        kernel_fault(FaultReason::unlock_without_lock, current_task, "scheduler_unlock");
    }
    return 0;
}
