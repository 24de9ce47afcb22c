// Task information and application hooks: the tick count, the number of
// tasks, the running task, and per-task data the kernel never interprets.
#ifndef TICK86_KERNEL_TASK_INFO_H
#define TICK86_KERNEL_TASK_INFO_H

#include <stdint.h>

#include "kernel/task_record.h"

// tick_count, read with interrupts disabled (and the caller's state put back).
TickType kernel_ticks();
// The same read for interrupt handlers, which run with interrupts disabled.
TickType kernel_ticks_from_interrupt();

// Tasks that exist: the idle task and deleted tasks not yet released count.
uint16_t kernel_task_count();

// The running task; before the start, the task that will run first.
TaskHandle task_self();

// A function stored on a task (null task: the caller), and a call of it.
void task_set_hook(TaskHandle task, TaskHook hook);
TaskHook task_get_hook(TaskHandle task);
// The hook's result, or 0 when the task has none. Runs in the caller's
// context, with its locks and interrupt state.
uint16_t task_call_hook(TaskHandle task, void* parameter);

// A number for the application's own use. Unlike the hook calls, a null task
// means no task: the result is 0 and nothing is stored.
uint16_t task_get_trace_number(TaskHandle task);
void task_set_trace_number(TaskHandle task, uint16_t number);

#endif
