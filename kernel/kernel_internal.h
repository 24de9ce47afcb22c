// Helpers shared by the kernel's own modules; not part of the application
// interface.
#ifndef TICK86_KERNEL_KERNEL_INTERNAL_H
#define TICK86_KERNEL_KERNEL_INTERNAL_H

#include "kernel/kernel_state.h"
#include "port/port.h"

namespace tick86::kernel {

// Every switch the kernel asks for goes through here. Before the scheduler
// runs (and after it has ended) no yield handler is installed and there is
// nothing to switch to, so the request is dropped.
inline void kernel_yield() {
    if (scheduler_running != 0) {
        port_yield();
    }
}

// True when the caller may wait. Before the scheduler runs (and after it
// has ended) the caller is the program's main flow, not a task: there is no
// task to take out of the ready lists and nothing that would switch away,
// so a call that would wait fails, or returns, at once instead.
inline bool kernel_can_wait() { return scheduler_running != 0; }

// True when a send or receive may make its caller wait. Not while the caller
// holds the scheduler lock: the unlock that would switch away is then only
// deferred, the task would run on while filed as waiting, and its next pass
// would file its wait item a second time. Such a call succeeds if it can at
// once and otherwise gives 0, as one with no time limit does.
inline bool kernel_can_block_on_queue() {
    return scheduler_running != 0 && scheduler_lock_depth == 0;
}

// Files current_task (already out of every list) in the delayed list its
// wake-up tick belongs to. Called with the scheduler locked.
void delay_current_task_until(TickType wake);

// Before the scheduler starts: names as the first task to run the next ready
// task of the highest priority, or null when no task is ready.
void choose_first_task();

// The idle task, once the first start has created it. A later start runs
// the same one again: it is still ready, and a second idle task beside it
// would keep the processor from ever resting.
extern TaskHandle idle_task_handle asm("tick86_idle_task_handle");

// Moves every task readied at interrupt level during a scheduler lock from
// deferred_ready_list to its ready list, in the order they were readied.
// Gives 1 when one of them has at least current_task's priority. Called
// with interrupts disabled.
uint16_t ready_deferred_tasks_irqoff();

// The scheduler lock as the kernel's own calls take it, without the checked
// build's look at where the caller runs: a call that took it for its own
// work is reported itself if it was made where it should not be.
// One read-modify-write instruction: an interrupt cannot split it, so no
// critical section is needed. The clobber keeps list work after it.
inline void kernel_lock() { asm volatile("incw %0" : "+m"(scheduler_lock_depth) : : "memory"); }
uint16_t kernel_unlock();

// scheduler_unlock's work, for a caller that has disabled interrupts and
// holds the lock: gives up one level and, at the last, settles what the
// lock deferred, switching away inside the caller's critical section when
// that is due. Gives 1 when it switched.
uint16_t scheduler_unlock_irqoff();

// The same for a running task that took the lock itself at depth 0 and has
// since left the ready lists (it has joined a wait list): settles what the
// lock deferred and switches away, always, inside the caller's critical
// section.
void scheduler_unlock_and_switch_irqoff();

// The idle task's share of deletion: releases at most one deleted task.
void reclaim_deleted_tasks();

}  // namespace tick86::kernel

#endif
