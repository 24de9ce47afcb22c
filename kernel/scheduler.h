// The kernel's task and scheduler interface, as applications use it.
#ifndef TICK86_KERNEL_SCHEDULER_H
#define TICK86_KERNEL_SCHEDULER_H

#include <stdint.h>

#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "kernel/task_record.h"
#include "kernel/task_report.h"

// --- task creation and deletion ---------------------------------------------

// Creates a task with its own painted stack and makes it ready.
// `stack_depth` is in stack words, the same unit on every port so that an
// application is sized once: on the PC a stack word is one 16-bit word (2
// bytes); on the hosted port it is PORT_STACK_WORD_BYTES (128) bytes, since
// x86-64 code, the C library and signal frames need far more stack than
// 16-bit code (a 256-word task gets 32 KiB there). `stack_buffer`, when not
// null, must come from kernel_alloc: it is released with the task.
// `reserved` is kept for a later use: pass null (it is ignored). Returns 1,
// or -1 when the heap has no room, the task function is null or the depth
// is unusable (below PORT_MIN_STACK_WORDS or more than 16 bits of bytes);
// nothing changes on failure. A null name is stored as the empty name; a
// priority of 10 or more counts as 9.
int16_t task_create(TaskFunction task_function, const char* name, uint16_t stack_depth,
                    void* parameter, uint16_t priority, TaskHandle* handle_out, void* stack_buffer,
                    void* reserved);

// Takes a task out of scheduling (null: the caller). Its memory is released
// later by the idle task. A running task that deletes itself does not return.
void task_delete(TaskHandle task);

// --- scheduler ----------------------------------------------------------------

// Adds the idle task and runs the tasks. Returns only if the idle task
// cannot be created, or after a task has called scheduler_stop.
void scheduler_start();
[[noreturn]] void scheduler_stop();

// 1 while scheduler_start runs the tasks, 0 before the start and after the
// end: for code that also runs outside the tasks' time, such as a handler
// on a vector the BIOS raises at any time. Callable from anywhere.
uint16_t scheduler_is_running();

void scheduler_lock();
// Gives up one level of the lock; 1 when this call switched tasks.
uint16_t scheduler_unlock();

// --- delays -------------------------------------------------------------------

void task_delay(TickType ticks);
void task_delay_periodic(TickType* previous_wake, TickType period);

// --- kernel memory --------------------------------------------------------------

void* kernel_alloc(uint16_t size);
void kernel_free(void* block);

#endif
