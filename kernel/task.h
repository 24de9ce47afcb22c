// The task record and the whole kernel state.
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
#ifndef TICK86_KERNEL_TASK_H
#define TICK86_KERNEL_TASK_H

#include <stdint.h>

#include "kernel/kernel_config.h"
#include "lists/list.h"

// 16-bit count of ticks, wrapping from 0xFFFF to 0.
using TickType = uint16_t;

using TaskFunction = void (*)(void* parameter);

struct Queue;
using TaskHook = uint16_t (*)(void* parameter);

struct TaskControlBlock {
    // First field: the port's handlers store and load it through
    // current_task without knowing the rest of the record.
    void* top_of_stack;
    ListItem state_item;
    ListItem wait_item;
    // The 16-bit fields stand in pairs, so that no padding is spent on the
    // PC, where every task record comes out of one 64 KB segment.
    uint16_t priority;
    uint16_t base_priority;
    uint8_t* stack_base;
    char name[TASK_NAME_SIZE];
    uint16_t creation_number;
    uint16_t trace_number;
    TaskHook hook;
    // The mutexes this task holds, chained through the mutexes themselves,
    // so that deleting the task can give every one of them back.
    Queue* held_mutexes;
};

using TaskHandle = TaskControlBlock*;

static_assert(__builtin_offsetof(TaskControlBlock, top_of_stack) == 0,
              "the port reaches top_of_stack at offset 0");

extern TaskHandle current_task;
extern uint16_t deleted_tasks_pending;
extern uint16_t task_count;
extern TickType tick_count;
extern uint16_t highest_created_priority;
extern uint16_t ready_priority_ceiling;
extern uint16_t scheduler_running;
extern uint16_t scheduler_lock_depth;
extern uint16_t ticks_while_locked;
extern uint16_t switch_deferred;
extern uint16_t tick_wrap_count;
extern uint16_t next_creation_number;
extern TickType earliest_wake_time;

extern List ready_lists[PRIORITY_LEVELS];
extern List delayed_list_a;
extern List delayed_list_b;
extern List* delayed_list;
extern List* wrapped_delayed_list;
extern List deferred_ready_list;
extern List deleted_task_list;
extern List suspended_list;

// Brings the task lists into being; called once, by the first task_create.
void kernel_lists_init();

inline TaskHandle task_of(ListItem* item) { return static_cast<TaskHandle>(item->owner); }

// The one rule by which a task becomes ready. The caller has taken the
// state_item out of every list and holds the exclusion the lists require.
inline void make_ready(TaskHandle task) {
    if (task->priority > ready_priority_ceiling) {
        ready_priority_ceiling = task->priority;
    }
    list_append(&ready_lists[task->priority], &task->state_item);
}

#endif
