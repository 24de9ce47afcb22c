// Reading and changing a task's priority while the system runs.
//
// A task that runs at a priority lent through a mutex keeps it: a new
// setting becomes its base priority, taken up when the loan ends. All
// decisions compare with the old base priority, not the priority in force.
#include "kernel/invariants.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/task_control.h"

using namespace tick86::kernel;

uint16_t task_get_priority(TaskHandle task) {
    if (!checked_task_handle(task, __func__)) {
        return 0;
    }
    const CriticalState saved = enter_critical();
    const TaskHandle target = task == nullptr ? current_task : task;
    const uint16_t priority = target->priority;
    exit_critical(saved);
    return priority;
}

void task_set_priority(TaskHandle task, uint16_t new_priority) {
    if (!checked_task_call(__func__)) {
        return;
    }
    const CheckedOperation checked(__func__);
    if (!checked_task_handle(task, __func__)) {
        return;
    }
    if (new_priority >= PRIORITY_LEVELS) {
        new_priority = PRIORITY_LEVELS - 1;
    }
    const CriticalState saved = enter_critical();
    if (task == current_task) {
        task = nullptr;
    }
    const bool is_caller = task == nullptr;
    const TaskHandle target = is_caller ? current_task : task;
    const uint16_t old_priority = target->base_priority;
    if (new_priority != old_priority) {
        // Raising another task may let it preempt the caller; lowering the
        // caller may let another task preempt it.
        const bool should_yield = (new_priority > old_priority) ? !is_caller : is_caller;
        if (target->base_priority == target->priority) {
            target->priority = new_priority;
        }
        target->base_priority = new_priority;
        // Follows the base priority even while a lent one is in force.
        target->wait_item.key = static_cast<uint16_t>(PRIORITY_LEVELS - new_priority);
        // Only a ready task running at its base priority sits in the ready
        // list of the old priority; any other keeps its place and enters the
        // ready list of its priority when it is readied.
        if (target->state_item.home_list == &ready_lists[old_priority]) {
            list_unlink(&target->state_item);
            make_ready(target);
        }
        if (should_yield) {
            // Before the start there is nothing to switch to: dropped.
            kernel_yield();
        }
    }
    exit_critical(saved);
}
