// Helpers shared by the kernel's own modules; not part of the application
// interface.
#ifndef TICK86_KERNEL_KERNEL_INTERNAL_H
#define TICK86_KERNEL_KERNEL_INTERNAL_H

#include "kernel/task.h"
#include "port/port.h"

// Every switch the kernel asks for goes through here. Before the scheduler
// runs (and after it has ended) no yield handler is installed and there is
// nothing to switch to, so the request is dropped.
inline void kernel_yield() {
    if (scheduler_running != 0) {
        port_yield();
    }
}

// Files current_task (already out of every list) in the delayed list its
// wake-up tick belongs to. Called with the scheduler locked.
void delay_current_task_until(TickType wake);

// Before the scheduler starts: names as the first task to run the next ready
// task of the highest priority, or null when no task is ready.
void choose_first_task();

// The idle task's share of deletion: releases at most one deleted task.
void reclaim_deleted_tasks();

#endif
