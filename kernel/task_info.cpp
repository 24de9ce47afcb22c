// Task information and application hooks.
#include "kernel/task_info.h"
#include "kernel/kernel_internal.h"

TickType kernel_ticks() {
    const CriticalState saved = enter_critical();
    const TickType ticks = tick_count;
    exit_critical(saved);
    return ticks;
}

TickType kernel_ticks_from_interrupt() { return tick_count; }

uint16_t kernel_task_count() { return task_count; }

TaskHandle task_self() { return current_task; }

void task_set_hook(TaskHandle task, TaskHook hook) {
    const TaskHandle target = task == nullptr ? current_task : task;
    // A far pointer is two words on the PC: no handler may see half of it.
    const CriticalState saved = enter_critical();
    target->hook = hook;
    exit_critical(saved);
}

TaskHook task_get_hook(TaskHandle task) {
    const TaskHandle target = task == nullptr ? current_task : task;
    const CriticalState saved = enter_critical();
    const TaskHook hook = target->hook;
    exit_critical(saved);
    return hook;
}

uint16_t task_call_hook(TaskHandle task, void* parameter) {
    const TaskHandle target = task == nullptr ? current_task : task;
    const TaskHook hook = target->hook;
    return hook != nullptr ? hook(parameter) : 0;
}

uint16_t task_get_trace_number(TaskHandle task) { return task == nullptr ? 0 : task->trace_number; }

void task_set_trace_number(TaskHandle task, uint16_t number) {
    if (task != nullptr) {
        task->trace_number = number;
    }
}
