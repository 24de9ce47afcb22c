// Suspending and resuming tasks.
//
// A suspended task's state_item is in suspended_list and its wait_item in no
// list; that pair is what tells it from a task waiting on a queue without
// time limit (state_item there too, wait_item in the queue's wait list) and
// from one resumed at interrupt level while the scheduler was locked
// (wait_item in deferred_ready_list). Suspension does not nest.
#include "kernel/invariants.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/task_control.h"
#include "kernel/wait_list.h"

using namespace tick86::kernel;

void task_suspend(TaskHandle task) {
    // Suspending itself, a running task waits, which is reported as such.
    const bool waits = (task == nullptr || task == current_task) && scheduler_running != 0;
    if (!checked_task_call(__func__, waits)) {
        return;
    }
    const CheckedOperation checked(__func__);
    if (!checked_task_handle(task, __func__)) {
        return;
    }
    // A running task that suspends itself waits until it is resumed.
    if ((task == nullptr || task == current_task) && scheduler_running != 0) {
        check_may_block(__func__);
    }
    const CriticalState saved = enter_critical();
    if (task == current_task) {
        task = nullptr;
    }
    const bool suspends_itself = task == nullptr;
    const TaskHandle target = suspends_itself ? current_task : task;
    list_unlink(&target->state_item);
    if (List* const waited_on = target->wait_item.home_list; waited_on != nullptr) {
        // Ends a wait on a queue, or a readying still pending.
        list_unlink(&target->wait_item);
        mutex_waiter_left_irqoff(waited_on);
    }
    list_append(&suspended_list, &target->state_item);
    exit_critical(saved);
    if (suspends_itself) {
        if (scheduler_running != 0) {
            port_yield();
        } else {
            // Before the start current_task names the task that will run
            // first; choose again. With no task ready (every other one
            // suspended, waiting or deleted) it becomes null, so the next
            // task created runs first.
            const CriticalState again = enter_critical();
            choose_first_task();
            exit_critical(again);
        }
    }
}

uint16_t task_is_suspended(TaskHandle task) {
    return (task->state_item.home_list == &suspended_list && task->wait_item.home_list == nullptr)
               ? 1
               : 0;
}

void task_resume(TaskHandle task) {
    if (!checked_task_call(__func__)) {
        return;
    }
    const CheckedOperation checked(__func__);
    if (task == nullptr || task == current_task || !checked_task_handle(task, __func__)) {
        return;
    }
    const CriticalState saved = enter_critical();
    if (task_is_suspended(task) != 0) {
        list_unlink(&task->state_item);
        make_ready(task);
        if (current_task == nullptr) {
            // Before the start, with no task ready, there was no first task
            // to compare with: choose one now that the resumed task is ready.
            choose_first_task();
        } else if (task->priority >= current_task->priority) {
            // Inside the critical section; before the start it is dropped.
            kernel_yield();
        }
    }
    exit_critical(saved);
}

uint16_t task_resume_from_interrupt(TaskHandle task) {
    const CheckedOperation checked(__func__, true);
    // No caller to stand for at interrupt level: a null task is refused.
    if (task == nullptr || !checked_task_handle(task, __func__)) {
        return 0;
    }
    uint16_t switch_due = 0;
    if (task_is_suspended(task) != 0) {
        if (scheduler_lock_depth == 0) {
            switch_due = task->priority >= current_task->priority ? 1 : 0;
            list_unlink(&task->state_item);
            make_ready(task);
        } else {
            // The ready and suspended lists belong to the locking task now;
            // scheduler_unlock finishes the resume.
            list_append(&deferred_ready_list, &task->wait_item);
        }
    }
    return switch_due;
}
