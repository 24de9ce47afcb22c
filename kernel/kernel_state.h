// The whole kernel state: not part of the application interface. The
// kernel, the ports and the tests include it; applications see the task
// record alone (kernel/task_record.h).
//
// The kernel has exactly one instance: a fixed set of globals plus one
// TaskControlBlock per task. A task's state is the set of lists its two
// items are in (state_item: ready, delayed, suspended or deleted list;
// wait_item: a queue's wait list or the deferred ready list).
//
// Which code may change which list:
//  1. While scheduler_lock_depth != 0, interrupt-level code leaves the ready,
//     delayed, suspended and deleted lists alone, so task-level code may
//     change them holding only the scheduler lock.
//  2. Otherwise interrupt-level code may change the ready, delayed and
//     suspended lists, so task-level code changes them in a critical section.
//  3. deferred_ready_list is filled at interrupt level while the scheduler is
//     locked, so task level empties it only in a critical section.
//
// The state and the kernel's own helpers live in namespace tick86::kernel,
// so that an application's globals and functions of the same names are its
// own, in the compiler and in the linker. Each global of the state has the
// assembler name tick86_<name> as well: the hand-written interrupt entries
// reach it by that name, and so does the debugger.
#ifndef TICK86_KERNEL_KERNEL_STATE_H
#define TICK86_KERNEL_KERNEL_STATE_H

#include <stdint.h>

#include "kernel/kernel_config.h"
#include "kernel/task_record.h"
#include "lists/list.h"

namespace tick86::kernel {

extern TaskHandle current_task asm("tick86_current_task");
extern uint16_t deleted_tasks_pending asm("tick86_deleted_tasks_pending");
extern uint16_t task_count asm("tick86_task_count");
extern TickType tick_count asm("tick86_tick_count");
extern uint16_t highest_created_priority asm("tick86_highest_created_priority");
extern uint16_t ready_priority_ceiling asm("tick86_ready_priority_ceiling");
extern uint16_t scheduler_running asm("tick86_scheduler_running");
extern uint16_t scheduler_lock_depth asm("tick86_scheduler_lock_depth");
extern uint16_t ticks_while_locked asm("tick86_ticks_while_locked");
extern uint16_t switch_deferred asm("tick86_switch_deferred");
extern uint16_t tick_wrap_count asm("tick86_tick_wrap_count");
extern uint16_t next_creation_number asm("tick86_next_creation_number");
extern TickType earliest_wake_time asm("tick86_earliest_wake_time");

extern List ready_lists[PRIORITY_LEVELS] asm("tick86_ready_lists");
extern List delayed_list_a asm("tick86_delayed_list_a");
extern List delayed_list_b asm("tick86_delayed_list_b");
extern List* delayed_list asm("tick86_delayed_list");
extern List* wrapped_delayed_list asm("tick86_wrapped_delayed_list");
extern List deferred_ready_list asm("tick86_deferred_ready_list");
extern List deleted_task_list asm("tick86_deleted_task_list");
extern List suspended_list asm("tick86_suspended_list");

// Brings the task lists into being; called once, by the first task_create.
void kernel_lists_init();

// Both run with interrupts disabled: from the port's tick and yield handlers,
// and from scheduler_unlock for ticks counted while locked.
void kernel_tick();
void task_select_next() asm("tick86_task_select_next");
// A tick that needs no selection after it, counted at once: true when it
// wakes no task and the selection would choose the running task again and
// leave every list as it is. False, with nothing changed, for every other
// tick, which then takes kernel_tick and task_select_next. Called by the
// PC's tick entry before it saves a frame.
bool kernel_tick_quiet() asm("tick86_kernel_tick_quiet");

// The selection of a yield, made in place when it would choose the running
// task again: steps the round-robin cursor exactly as task_select_next
// would and gives true. Gives false, changing nothing, whenever the yield
// has to go through the port: the step would reach another task, the lock
// is held or the highest ready list has emptied. Interrupts disabled.
bool task_select_keeps_current_irqoff();

// The idle task's body; the scheduler creates it.
void idle_task(void* parameter);

inline TaskHandle task_of(ListItem* item) { return static_cast<TaskHandle>(item->owner); }

// The one rule by which a task becomes ready. The caller has taken the
// state_item out of every list and holds the exclusion the lists require.
inline void make_ready(TaskHandle task) {
    if (task->priority > ready_priority_ceiling) {
        ready_priority_ceiling = task->priority;
    }
    list_append(&ready_lists[task->priority], &task->state_item);
}

}  // namespace tick86::kernel

#endif
