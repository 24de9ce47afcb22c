// Priority control, suspension and resumption of tasks.
#ifndef TICK86_KERNEL_TASK_CONTROL_H
#define TICK86_KERNEL_TASK_CONTROL_H

#include <stdint.h>

#include "kernel/task_record.h"

// --- priority -------------------------------------------------------------------

// The priority the task runs at now (null: the caller), a lent one included.
uint16_t task_get_priority(TaskHandle task);

// Sets the base priority (null: the caller; 10 or more counts as 9). A task
// that runs at a priority lent through a mutex keeps it until it gives the
// mutex back, and then takes up the new one. Yields when it raises another
// task or lowers the caller.
void task_set_priority(TaskHandle task, uint16_t new_priority);

// --- suspension -------------------------------------------------------------------

// Takes a task out of scheduling until it is resumed (null: the caller). It
// does not nest: one resume undoes any number of suspends. A task waiting on
// a queue leaves the wait; once resumed it tries its operation again.
void task_suspend(TaskHandle task);

// 1 when the task is suspended, 0 otherwise (also while it waits on a queue
// without time limit). Call with interrupts disabled.
uint16_t task_is_suspended(TaskHandle task);

// Makes a suspended task ready; yields when its priority is at least the
// caller's. Null, the caller itself and tasks that are not suspended are
// ignored.
void task_resume(TaskHandle task);

// The same for interrupt handlers (task not null). While the scheduler is
// locked the task is readied when the lock ends. Gives 1 when the resumed
// task's priority is at least the interrupted task's: a switch is due.
uint16_t task_resume_from_interrupt(TaskHandle task);

#endif
