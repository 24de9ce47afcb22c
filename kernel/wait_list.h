// How the queue layer blocks and wakes tasks without touching the
// scheduler's task lists itself: waiting on a queue's wait list with or
// without a time limit, waking its first waiter, keeping track of a time
// limit across the retries of one blocking call and across the wrap of the
// tick count, noting a switch wanted while the scheduler is locked, and
// lending a mutex holder the priority of a task that blocks on the mutex.
//
// None of these switches tasks: the caller yields or unlocks afterwards.
#ifndef TICK86_KERNEL_WAIT_LIST_H
#define TICK86_KERNEL_WAIT_LIST_H

#include <stdint.h>

#include "kernel/kernel_state.h"

namespace tick86::kernel {

// The start of a wait: the pair (tick_wrap_count, tick_count) read between
// the same two ticks. Lives in the blocking call's own frame.
struct WaitStamp {
    uint16_t wrap_count_at_start;
    TickType tick_at_start;
};

// Puts current_task's wait_item into `wait_list` (highest priority first,
// first come among equals) and takes it out of its ready list: into a delayed
// list until tick_count + wait_ticks, or into suspended_list for
// WAIT_FOREVER. Called with the scheduler locked (and the queue locked), or
// inside a critical section.
void task_wait_on_list(List* wait_list, TickType wait_ticks);

// Wakes the first task of a wait list that is not empty: into its ready list,
// or into deferred_ready_list while the scheduler is locked. Gives 1 when its
// priority is at least current_task's, so the caller should yield (or, at
// interrupt level, report that a switch is due). Interrupts disabled.
uint16_t task_wake_first_waiter_irqoff(List* wait_list);

// Stamps the present time. Interrupts disabled, so both counts match.
void wait_stamp_start_irqoff(WaitStamp* stamp);

// 1 when the time limit has run out. Otherwise 0, with the time passed since
// the stamp taken off *wait_ticks and the stamp renewed. WAIT_FOREVER never
// runs out.
uint16_t wait_stamp_expired(WaitStamp* stamp, TickType* wait_ticks);

// A switch is wanted while the scheduler is locked: scheduler_unlock makes it.
void scheduler_defer_switch();

// Called by a task about to block on a mutex that `holder` holds: raises
// the holder to the caller's priority when its own is lower. A null holder
// (a mutex taken at interrupt level) is left alone. Interrupts disabled.
void mutex_raise_holder_irqoff(TaskHandle holder);

// Called when a lender stops waiting for one of the mutexes `holder` holds
// (null allowed), or when `holder` gives one back (after the mutex has left
// its chain): the holder's priority becomes the highest of its base
// priority and the priorities of the tasks still waiting for the mutexes it
// still holds. Interrupts disabled.
void mutex_restore_holder_irqoff(TaskHandle holder);

// What `holder` is still lent: the highest priority of the tasks waiting for
// the mutexes it holds, or 0 when none waits. Interrupts disabled.
uint16_t mutex_priority_lent_irqoff(TaskHandle holder);

// Called when a task has left the wait list `left` other than by being
// woken for an item (its time limit ran out, or it was deleted or
// suspended): if that was the wait list of the mutex it blocked on, the
// holder's priority is restored to what the other waiters still lend it.
// Interrupts disabled.
void mutex_waiter_left_irqoff(const List* left);

// The queue layer's part of deleting a task: gives back every mutex the
// task holds, as a give at interrupt level would (a recursive one with its
// nesting dropped), so that each is free or handed to its first waiting
// taker. Gives 1 when a task woken by it should preempt the caller.
// Interrupts disabled; the task is already out of every task list.
uint16_t mutex_give_back_all_irqoff(TaskHandle task);

}  // namespace tick86::kernel

#endif
