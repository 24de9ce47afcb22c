// Waiting on a queue's wait list and waking its first waiter.
//
// A waiting task is in two lists at once: its wait_item in the wait list,
// sorted by PRIORITY_LEVELS - priority so the most urgent waiter is first
// and equals leave in order of arrival, and its state_item in a delayed list
// (waiting with a time limit: the tick can end the wait) or in
// suspended_list (waiting for ever). Waking takes it out of both; while the
// scheduler is locked only the wait list and deferred_ready_list may be
// touched, so the wake is finished by scheduler_unlock.
#include "kernel/wait_list.h"
#include "kernel/context_check.h"
#include "kernel/kernel_internal.h"

using namespace tick86::kernel;

void tick86::kernel::task_wait_on_list(List* wait_list, TickType wait_ticks) {
    list_insert_sorted(wait_list, &current_task->wait_item);
    // ready_priority_ceiling stays: selection steps down past empty lists.
    list_unlink(&current_task->state_item);
    if (wait_ticks == WAIT_FOREVER) {
        list_append(&suspended_list, &current_task->state_item);
    } else {
        delay_current_task_until(static_cast<TickType>(tick_count + wait_ticks));
    }
}

uint16_t tick86::kernel::task_wake_first_waiter_irqoff(List* wait_list) {
    kernel_assert_interrupts_disabled(__func__);
    TaskHandle woken = static_cast<TaskHandle>(list_first_owner(wait_list));
    list_unlink(&woken->wait_item);
    if (scheduler_lock_depth == 0) {
        list_unlink(&woken->state_item);
        make_ready(woken);
    } else {
        list_append(&deferred_ready_list, &woken->wait_item);
    }
    // earliest_wake_time is left as it is: a look at the delayed list that
    // finds nothing due only moves it on.
    return woken->priority >= current_task->priority ? 1 : 0;
}

void tick86::kernel::scheduler_defer_switch() { switch_deferred = 1; }
