// Suspend and resume driven directly, before the scheduler starts: where
// each operation leaves a task's two list items.
#include <gtest/gtest.h>

#include <ostream>

#include "kernel/kernel_internal.h"
#include "kernel/task_control.h"
#include "kernel/wait_list.h"
#include "tests/kernel/waiting_task.h"
#include "tests/support/interrupts_disabled.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

class Suspend : public KernelTest {
  protected:
    // Being in suspended_list is not enough to count as suspended: an endless wait puts the state
    // item there too, and a resume held back by the lock leaves it there. In both of those cases
    // the wait item is in a list as well.
    static bool is_suspended(TaskHandle task) { return task_is_suspended(task) == 1; }
};

TEST_F(Suspend, SuspensionDoesNotNest) {
    TaskHandle first = make_task("first", 5);
    TaskHandle task = make_task("task", 3);
    task_suspend(task);
    task_suspend(task);
    EXPECT_TRUE(is_suspended(task));
    EXPECT_EQ(suspended_list.member_count, 1);
    // No count of suspensions is kept, so one resume undoes both.
    task_resume(task);
    EXPECT_FALSE(is_suspended(task));
    EXPECT_EQ(task->state_item.home_list, &ready_lists[3]);
    EXPECT_EQ(current_task, first);
}

TEST_F(Suspend, ResumingATaskThatIsNotSuspendedChangesNothing) {
    TaskHandle first = make_task("first", 5);
    TaskHandle ready = make_task("ready", 3);
    TaskHandle other = make_task("other", 3);
    task_resume(ready);
    task_resume(nullptr);
    task_resume(first);  // the caller itself
    EXPECT_EQ(list_tasks(&ready_lists[3]), (std::vector<TaskHandle>{ready, other}));
    // A needless readying would refile ready behind other and take the cursor with it; order and
    // cursor together show that nothing moved.
    EXPECT_EQ(ready_lists[3].cursor, &other->state_item);
    EXPECT_EQ(first->state_item.home_list, &ready_lists[5]);
}

TEST_F(Suspend, ADelayedTaskLosesItsWakeTime) {
    (void)make_task("first", 5);
    TaskHandle task = make_task("task", 3);
    as_running(task, [] {
        // The state item can be in only one list at a time, so it leaves the ready list before
        // delay_current_task_until files it for tick 4.
        list_unlink(&current_task->state_item);
        delay_current_task_until(4);
    });
    task_suspend(task);
    EXPECT_TRUE(is_suspended(task));
    EXPECT_TRUE(list_is_empty(delayed_list));
    // Six ticks carry a count from zero past 4. A delayed entry left behind would be readied here,
    // and the task would no longer be suspended.
    for (int tick = 0; tick < 6; ++tick) {
        kernel_tick();
    }
    EXPECT_TRUE(is_suspended(task));
}

TEST_F(Suspend, ATaskWaitingWithoutLimitIsInSuspendedListButNotSuspended) {
    List waiters;
    list_init(&waiters);
    (void)make_task("first", 5);
    TaskHandle task = make_task("task", 3);
    wait_as(task, &waiters, WAIT_FOREVER);
    EXPECT_EQ(task->state_item.home_list, &suspended_list);
    EXPECT_FALSE(is_suspended(task));
    // The wait item is still in waiters, so the resume must do nothing; readying the task would
    // end its wait without the event it waits for.
    task_resume(task);
    EXPECT_EQ(task->wait_item.home_list, &waiters);
    EXPECT_EQ(task->state_item.home_list, &suspended_list);
}

TEST_F(Suspend, SuspendingAWaitingTaskEndsItsWait) {
    List waiters;
    list_init(&waiters);
    (void)make_task("first", 5);
    TaskHandle forever = make_task("forever", 3);
    TaskHandle limited = make_task("limited", 3);
    // The endless wait puts the state item in suspended_list, the limited one in delayed_list.
    // Suspension must also take each wait item out of waiters, or a later wake-up could ready a
    // suspended task.
    wait_as(forever, &waiters, WAIT_FOREVER);
    wait_as(limited, &waiters, 30);
    task_suspend(forever);
    task_suspend(limited);
    EXPECT_TRUE(list_is_empty(&waiters));
    EXPECT_TRUE(list_is_empty(delayed_list));
    EXPECT_TRUE(is_suspended(forever));
    EXPECT_TRUE(is_suspended(limited));
}

TEST_F(Suspend, SuspendingATaskStillToBeReadiedCancelsTheReadying) {
    List waiters;
    list_init(&waiters);
    TaskHandle first = make_task("first", 5);
    TaskHandle task = make_task("task", 3);
    wait_as(task, &waiters, WAIT_FOREVER);
    // Under the lock a wake-up leaves the ready lists alone: it moves the wait item to
    // deferred_ready_list, and the readying is finished by the unlock. Suspension has to remove
    // that entry, or scheduler_unlock would ready the task.
    scheduler_lock_depth = 1;
    (void)with_interrupts_disabled([&] { return task_wake_first_waiter_irqoff(&waiters); });
    ASSERT_EQ(task->wait_item.home_list, &deferred_ready_list);
    task_suspend(task);
    EXPECT_TRUE(list_is_empty(&deferred_ready_list));
    (void)scheduler_unlock();
    EXPECT_TRUE(is_suspended(task));
    EXPECT_EQ(current_task, first);
}

struct FromInterruptCase {
    uint16_t resumed_priority;
    uint16_t interrupted_priority;
    // The result of task_resume_from_interrupt: 1 if the resumed priority is at least the
    // interrupted one. Equal priorities (5 and 5) therefore ask for a switch, while 4 against 5
    // does not.
    uint16_t expected;
};

// GoogleTest prints the parameter with this instead of showing its raw bytes.
std::ostream& operator<<(std::ostream& out, const FromInterruptCase& c) {
    return out << "resumed " << c.resumed_priority << ", interrupted " << c.interrupted_priority;
}

class ResumeFromInterrupt : public Suspend,
                            public ::testing::WithParamInterface<FromInterruptCase> {};

TEST_P(ResumeFromInterrupt, ReadiesTheTaskAndTellsWhetherASwitchIsDue) {
    const FromInterruptCase c = GetParam();
    TaskHandle interrupted = make_task("interrupted", c.interrupted_priority);
    TaskHandle task = make_task("task", c.resumed_priority);
    task_suspend(task);
    // Creations and suspensions before the start choose current_task themselves; it is named
    // outright so that the resume compares with a known priority.
    current_task = interrupted;
    EXPECT_EQ(task_resume_from_interrupt(task), c.expected);
    EXPECT_EQ(task->state_item.home_list, &ready_lists[c.resumed_priority]);
    EXPECT_EQ(ready_lists[c.resumed_priority].cursor, &task->state_item);
    // At least, not equal: with 4 resumed under 5, the ceiling may still stand at 5 for the
    // interrupted task.
    EXPECT_GE(ready_priority_ceiling, c.resumed_priority);
    // Resumed already: a second resume finds nothing to do.
    EXPECT_EQ(task_resume_from_interrupt(task), 0);
}

INSTANTIATE_TEST_SUITE_P(Priorities, ResumeFromInterrupt,
                         ::testing::Values(FromInterruptCase{5, 5, 1}, FromInterruptCase{7, 5, 1},
                                           FromInterruptCase{4, 5, 0}));

TEST_F(Suspend, ResumeFromInterruptWhileLockedWaitsForTheUnlock) {
    TaskHandle running = make_task("running", 2);
    TaskHandle task = make_task("task", 8);
    task_suspend(task);
    current_task = running;
    scheduler_lock_depth = 1;
    EXPECT_EQ(task_resume_from_interrupt(task), 0)
        << "no switch while locked, whatever the priority";
    EXPECT_EQ(task->state_item.home_list, &suspended_list);
    EXPECT_EQ(task->wait_item.home_list, &deferred_ready_list);
    EXPECT_FALSE(is_suspended(task));
    EXPECT_EQ(task_resume_from_interrupt(task), 0);
    EXPECT_EQ(deferred_ready_list.member_count, 1) << "a second resume does nothing";
    EXPECT_TRUE(list_is_empty(&ready_lists[8]));

    // The unlock takes task out of both lists and into ready_lists[8]. Its priority 8 is above the
    // running 2, hence the 1.
    EXPECT_EQ(scheduler_unlock(), 1);
    EXPECT_EQ(list_tasks(&ready_lists[8]), (std::vector<TaskHandle>{task}));
    EXPECT_TRUE(list_is_empty(&suspended_list));
    EXPECT_TRUE(list_is_empty(&deferred_ready_list));
}

TEST_F(Suspend, BeforeTheStartASelfSuspensionChoosesAnotherFirstTask) {
    TaskHandle low = make_task("low", 2);
    TaskHandle mid_a = make_task("mid_a", 4);
    TaskHandle mid_b = make_task("mid_b", 4);
    TaskHandle top = make_task("top", 6);
    ASSERT_EQ(current_task, top);
    task_suspend(nullptr);
    // Either task of priority 4 will do. The next two calls suspend both in turn, since
    // current_task is read anew for each.
    EXPECT_TRUE(mid_a == current_task || mid_b == current_task);
    EXPECT_EQ(current_task->priority, 4);
    task_suspend(current_task);
    task_suspend(current_task);
    EXPECT_EQ(current_task, low);
    task_suspend(nullptr);
    EXPECT_EQ(current_task, nullptr);
    // The next task created runs first.
    TaskHandle late = make_task("late", 1);
    EXPECT_EQ(current_task, late);
}

TEST_F(Suspend, BeforeTheStartNoReadyTaskLeavesNoFirstTaskEvenWithOthersDeleted) {
    TaskHandle other = make_task("other", 2);
    TaskHandle first = make_task("first", 5);
    // Two tasks were created but only one will be in suspended_list, so comparing those counts
    // could not show that no task is ready.
    task_delete(other);
    ASSERT_EQ(current_task, first);
    // Not every task is in suspended_list (one is deleted), yet none is ready.
    task_suspend(nullptr);
    EXPECT_EQ(current_task, nullptr);
}

TEST_F(Suspend, BeforeTheStartAResumeWithNoFirstTaskMakesTheResumedTaskFirst) {
    TaskHandle low = make_task("low", 2);
    TaskHandle high = make_task("high", 6);
    task_suspend(low);
    task_suspend(nullptr);
    ASSERT_EQ(current_task, nullptr);
    // There is no running task to compare the resumed one with; it is now
    // the only ready task, so it runs first.
    task_resume(low);
    EXPECT_EQ(current_task, low);
    EXPECT_EQ(low->state_item.home_list, &ready_lists[2]);
    EXPECT_TRUE(is_suspended(high));
    // A later creation of lower priority does not take its place.
    (void)make_task("lower", 1);
    EXPECT_EQ(current_task, low);
}

TEST_F(Suspend, SuspendingAnotherTaskBeforeTheStartKeepsTheFirstTask) {
    TaskHandle other = make_task("other", 2);
    TaskHandle first = make_task("first", 5);
    // The first task is chosen again only when the suspended task is current_task itself, which
    // other is not.
    task_suspend(other);
    EXPECT_EQ(current_task, first);
    EXPECT_TRUE(is_suspended(other));
}

}  // namespace
