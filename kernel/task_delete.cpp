// Task deletion in two stages. task_delete takes the task out of scheduling
// at once and parks it on deleted_task_list; nothing is released then,
// because a task that deletes itself is still running on its own stack. The
// idle task releases parked tasks later, one per pass of its loop.
#include "kernel/invariants.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/scheduler.h"
#include "kernel/trace.h"
#include "kernel/wait_list.h"

using namespace tick86::kernel;

namespace {

void task_record_free(TaskHandle task) {
    // The stack first: its address is read from the record.
    kernel_free(task->stack_base);
    kernel_free(task);
}

}  // namespace

void task_delete(TaskHandle task) {
    if (!checked_task_call(__func__)) {
        return;
    }
    const CheckedOperation checked(__func__);
    if (!checked_task_handle(task, __func__)) {
        return;
    }
    const CriticalState saved = enter_critical();
    if (task == current_task) {
        task = nullptr;
    }
    const bool deletes_itself = task == nullptr;
    TaskHandle target = deletes_itself ? current_task : task;
    list_unlink(&target->state_item);
    if (List* const waited_on = target->wait_item.home_list; waited_on != nullptr) {
        list_unlink(&target->wait_item);
        mutex_waiter_left_irqoff(waited_on);
    }
    list_append(&deleted_task_list, &target->state_item);
    TRACE_TASK_DELETED(target);
    ++deleted_tasks_pending;
    ++next_creation_number;
    // Every mutex it held is given back: free, or handed to its first
    // taker, which may outrank the caller.
    const bool woke_a_preemptor = mutex_give_back_all_irqoff(target) != 0;
    if (deletes_itself && scheduler_running == 0) {
        // Before the start current_task names the task that will run first;
        // it must not stay on one that is gone.
        choose_first_task();
    }
    exit_critical(saved);
    if (deletes_itself || woke_a_preemptor) {
        kernel_yield();
    }
}

void tick86::kernel::reclaim_deleted_tasks() {
    if (deleted_tasks_pending == 0) {
        return;
    }
    kernel_lock();
    const bool none_parked = list_is_empty(&deleted_task_list);
    (void)kernel_unlock();
    if (none_parked) {
        return;
    }
    const CriticalState saved = enter_critical();
    TaskHandle task = static_cast<TaskHandle>(list_first_owner(&deleted_task_list));
    list_unlink(&task->state_item);
    --task_count;
    --deleted_tasks_pending;
    exit_critical(saved);
    task_record_free(task);
}
