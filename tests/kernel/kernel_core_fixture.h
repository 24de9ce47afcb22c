// The fixture of the kernel core tests. The scheduler is not running: the
// tests call kernel_tick, task_select_next and the task-level operations
// directly and read the lists and globals afterwards. The helpers put tasks
// into the states that interrupt-level code and waits would leave them in.
#ifndef TICK86_TESTS_KERNEL_KERNEL_CORE_FIXTURE_H
#define TICK86_TESTS_KERNEL_KERNEL_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include "kernel/kernel_internal.h"
#include "kernel/scheduler.h"
#include "tests/support/kernel_fixture.h"

class KernelCore : public KernelTest {
  protected:
    // The core tests call delays and waits as single steps, before the
    // start or with the lock held to keep the switch away, which the
    // checked build reports as misuse: those reports alone are let pass.
    void SetUp() override;

    // Moves the task's state_item from its list into `list` (a delayed list)
    // with wake-up tick `wake`, as a delay files it. earliest_wake_time is
    // left to the test.
    static void file_delayed(List* list, TaskHandle task, TickType wake);

    // Moves the task's state_item into suspended_list, where a task waiting
    // without a time-out stays.
    static void file_suspended(TaskHandle task);

    // What interrupt-level code does to a waiting task while the scheduler
    // is locked: the task stays in suspended_list and its wait_item queues in
    // deferred_ready_list.
    static void ready_while_locked(TaskHandle task);

    // The state a selection leaves: the task runs and the cursor of its
    // ready list is on it.
    static void make_current(TaskHandle task);

    static void tick_times(int ticks);

    // Every task list of the kernel is a sound ring.
    static ::testing::AssertionResult kernel_lists_sound();

    // Catches a yield without letting one switch tasks. The current task must
    // be the only ready task of the highest ready priority, below 9. With
    // scheduler_running 1 a yield runs task_select_next, which would choose
    // the current task again and walk the ceiling, set here to 9, down to its
    // priority; without a yield the ceiling stays at 9.
    void watch_for_yields();
    // Ends the watch (scheduler_running back to 0); true if a yield came.
    bool yield_seen();
};

#endif
