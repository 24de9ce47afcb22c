// Task information and application hooks.
#include "kernel/task_info.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"

using namespace tick86::kernel;

// Small accessors to the kernel globals and the task record. In the hook functions a null task
// means the running one; the trace number functions refuse null instead. A refused handle changes
// nothing and reads as null or 0.
TickType kernel_ticks() {
    const CriticalState saved = enter_critical();
    const TickType ticks = tick_count;
    exit_critical(saved);
    return ticks;
}

TickType kernel_ticks_from_interrupt() { return tick_count; }

// Deleted tasks still count until reclaim_deleted_tasks releases them, since task_delete leaves
// task_count alone.
uint16_t kernel_task_count() { return task_count; }

// Before the scheduler starts this is the task chosen to run first, or null when none is ready.
TaskHandle task_self() { return current_task; }

void task_set_hook(TaskHandle task, TaskHook hook) {
    if (!checked_task_handle(task, __func__)) {
        return;
    }
    const TaskHandle target = task == nullptr ? current_task : task;
    // A far pointer is two words on the PC: no handler may see half of it.
    const CriticalState saved = enter_critical();
    target->hook = hook;
    exit_critical(saved);
}

TaskHook task_get_hook(TaskHandle task) {
    if (!checked_task_handle(task, __func__)) {
        return nullptr;
    }
    const TaskHandle target = task == nullptr ? current_task : task;
    const CriticalState saved = enter_critical();
    const TaskHook hook = target->hook;
    exit_critical(saved);
    return hook;
}

uint16_t task_call_hook(TaskHandle task, void* parameter) {
    if (!checked_task_handle(task, __func__)) {
        return 0;
    }
    const TaskHandle target = task == nullptr ? current_task : task;
    const TaskHook hook = target->hook;
    // The hook runs in the caller's context, outside any critical section, even when `task` names
    // another task. A result of 0 may also mean no hook.
    return hook != nullptr ? hook(parameter) : 0;
}

uint16_t task_get_trace_number(TaskHandle task) {
    if (task == nullptr || !checked_task_handle(task, __func__)) {
        return 0;
    }
    return task->trace_number;
}

void task_set_trace_number(TaskHandle task, uint16_t number) {
    if (task != nullptr && checked_task_handle(task, __func__)) {
        task->trace_number = number;
    }
}
