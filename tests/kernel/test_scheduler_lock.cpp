// The scheduler lock: nesting, and what the last unlock settles (tasks
// readied while locked, missed ticks, a wanted switch). The scheduler is not
// running, so the unlock's yield is skipped, but its result still says
// whether a switch was due.
#include "tests/kernel/kernel_core_fixture.h"

using namespace tick86::kernel;

namespace {

using SchedulerLock = KernelCore;
using Tasks = std::vector<TaskHandle>;

// Leaves all three kinds of pending work behind two nested locks. The first unlock lowers the
// depth to 1 and touches nothing else; the second settles everything and reports that a switch was
// due.
TEST_F(SchedulerLock, NestedLockIsSettledOnlyByTheOutermostUnlock) {
    TaskHandle running = make_task("running", 4);
    TaskHandle pending = make_task("pending", 5);
    make_current(running);
    scheduler_lock();
    scheduler_lock();
    ASSERT_EQ(scheduler_lock_depth, 2);
    // Stands for a wake during the lock: the wait item goes to the deferred list while the state
    // item stays in the suspended list.
    ready_while_locked(pending);
    // While locked, a tick is only counted as missed; the tick count itself stands still until the
    // unlock replays it.
    kernel_tick();
    // While locked, a selection picks nobody and just notes that a switch is wanted.
    task_select_next();

    EXPECT_EQ(scheduler_unlock(), 0);
    EXPECT_EQ(scheduler_lock_depth, 1);
    EXPECT_EQ(list_tasks(&deferred_ready_list), (Tasks{pending}));
    EXPECT_EQ(pending->state_item.home_list, &suspended_list);
    EXPECT_EQ(ticks_while_locked, 1);
    EXPECT_EQ(switch_deferred, 1);
    EXPECT_EQ(tick_count, 0);

    EXPECT_EQ(scheduler_unlock(), 1);
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_TRUE(list_is_empty(&deferred_ready_list));
    EXPECT_EQ(pending->state_item.home_list, &ready_lists[5]);
    // The wait item must be out of the deferred list again, as the task needs it for its next
    // wait.
    EXPECT_EQ(pending->wait_item.home_list, nullptr);
    EXPECT_EQ(ticks_while_locked, 0);
    EXPECT_EQ(switch_deferred, 0);
    EXPECT_EQ(tick_count, 1);
    EXPECT_TRUE(kernel_lists_sound());
}

TEST_F(SchedulerLock, UnlockWithNothingPendingGivesZeroAndDoesNotYield) {
    TaskHandle running = make_task("running", 4);
    (void)make_task("low", 1);
    make_current(running);
    // Started after the setup, so a yield made while creating tasks is not taken for one from the
    // unlock.
    watch_for_yields();

    scheduler_lock();
    const uint16_t switched = scheduler_unlock();

    EXPECT_FALSE(yield_seen());
    EXPECT_EQ(switched, 0);
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_EQ(current_task, running);
}

// The deferred list is emptied from the front, so tasks become ready in the order they were woken:
// second, first, third, not the order of creation. The fourth task stays ready throughout and
// marks where the ring begins.
TEST_F(SchedulerLock, PendingTasksAreReadiedFirstInFirstOut) {
    TaskHandle running = make_task("running", 4);
    TaskHandle first = make_task("first", 2);
    TaskHandle second = make_task("second", 2);
    TaskHandle third = make_task("third", 2);
    TaskHandle idle_like = make_task("idle_like", 2);
    make_current(running);
    scheduler_lock();
    ready_while_locked(second);
    ready_while_locked(first);
    ready_while_locked(third);

    // All below the running task: readied, but no switch is due.
    EXPECT_EQ(scheduler_unlock(), 0);

    EXPECT_EQ(list_tasks(&ready_lists[2]), (Tasks{idle_like, second, first, third}));
    EXPECT_TRUE(list_is_empty(&deferred_ready_list));
    EXPECT_TRUE(list_is_empty(&suspended_list));
    EXPECT_EQ(first->wait_item.home_list, nullptr);
    EXPECT_EQ(second->wait_item.home_list, nullptr);
    EXPECT_EQ(third->wait_item.home_list, nullptr);
    EXPECT_TRUE(kernel_lists_sound());
}

// An equal priority is enough to make a switch due: against a running task of 4, a pending 3 gives
// 0, while 4 and 5 give 1.
struct PendingCase {
    uint16_t pending_priority;
    uint16_t switched;
};

class PendingPriority : public KernelCore, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingPriority, APendingTaskOfAtLeastTheRunningPriorityMakesTheUnlockSwitch) {
    TaskHandle running = make_task("running", 4);
    TaskHandle pending = make_task("pending", GetParam().pending_priority);
    make_current(running);
    scheduler_lock();
    ready_while_locked(pending);

    EXPECT_EQ(scheduler_unlock(), GetParam().switched);
    // The pending task becomes ready in every case; its priority decides only whether a switch is
    // due.
    EXPECT_EQ(pending->state_item.home_list, &ready_lists[GetParam().pending_priority]);
    EXPECT_EQ(current_task, running) << "before the start nothing switches";
}

INSTANTIATE_TEST_SUITE_P(AgainstPriorityFour, PendingPriority,
                         ::testing::Values(PendingCase{3, 0}, PendingCase{4, 1},
                                           PendingCase{5, 1}));

// Both tasks end up at priority 3, so their order shows which step ran first. Replaying the tick
// before emptying the deferred list would put the sleeper ahead of a task that was woken earlier.
// The result is 1 because of the missed tick, as both tasks are below the running one.
TEST_F(SchedulerLock, PendingTasksAreReadiedBeforeMissedTicksAreReplayed) {
    TaskHandle running = make_task("running", 4);
    TaskHandle sleeper = make_task("sleeper", 3);
    TaskHandle pending = make_task("pending", 3);
    make_current(running);
    file_delayed(delayed_list, sleeper, 1);
    // Set by hand to match the sleeper just placed in the delayed list.
    earliest_wake_time = 1;
    scheduler_lock();
    ready_while_locked(pending);
    kernel_tick();  // missed: wakes the sleeper when replayed

    EXPECT_EQ(scheduler_unlock(), 1);

    EXPECT_EQ(list_tasks(&ready_lists[3]), (Tasks{pending, sleeper}));
    EXPECT_EQ(tick_count, 1);
}

// The replay must go tick by tick, not add 3 at once. The first tick reaches 0xFFFF and wakes one
// task. The second wraps to 0, swaps the delayed lists, counts the wrap and wakes the task due at
// 0. The third wakes the one due at 1.
TEST_F(SchedulerLock, ThreeMissedTicksAreReplayedAsThreeTicksAcrossTheWrap) {
    TaskHandle running = make_task("running", 4);
    TaskHandle at_largest = make_task("at_largest", 3);
    TaskHandle at_zero = make_task("at_zero", 3);
    TaskHandle at_one = make_task("at_one", 3);
    TaskHandle at_two = make_task("at_two", 3);
    make_current(running);
    tick_count = 0xFFFE;
    file_delayed(delayed_list, at_largest, 0xFFFF);
    // Wake times below the present tick count belong to the time after the wrap, so they go in the
    // other list.
    file_delayed(wrapped_delayed_list, at_zero, 0);
    file_delayed(wrapped_delayed_list, at_one, 1);
    file_delayed(wrapped_delayed_list, at_two, 2);
    earliest_wake_time = 0xFFFF;

    scheduler_lock();
    tick_times(3);
    ASSERT_EQ(ticks_while_locked, 3);
    ASSERT_EQ(tick_count, 0xFFFE);

    EXPECT_EQ(scheduler_unlock(), 1) << "missed ticks always make the unlock switch";

    EXPECT_EQ(tick_count, 1);
    EXPECT_EQ(tick_wrap_count, 1);
    EXPECT_EQ(ticks_while_locked, 0);
    EXPECT_EQ(list_tasks(&ready_lists[3]), (Tasks{at_largest, at_zero, at_one}));
    // The pointer now names the list that was the wrapped one before the unlock; the task due at 2
    // was not moved.
    EXPECT_EQ(list_tasks(delayed_list), (Tasks{at_two}));
    // Taken from the first task still delayed, so the next tick has a wake time to compare with.
    EXPECT_EQ(earliest_wake_time, 2);
    EXPECT_TRUE(kernel_lists_sound());
}

// The result depends on ticks having been missed, not on what they woke: 10 becomes 12, no task is
// readied, and a switch is still due.
TEST_F(SchedulerLock, MissedTicksThatWakeNothingStillMakeTheUnlockSwitch) {
    TaskHandle running = make_task("running", 4);
    make_current(running);
    tick_count = 10;
    scheduler_lock();
    tick_times(2);

    EXPECT_EQ(scheduler_unlock(), 1);
    EXPECT_EQ(tick_count, 12);
}

// The noted wish alone makes a switch due, even with no other task to switch to. It has to be
// cleared, or the next unlock would report a switch again.
TEST_F(SchedulerLock, ASelectionWhileLockedMakesTheUnlockSwitchAndIsCleared) {
    TaskHandle running = make_task("running", 4);
    make_current(running);
    scheduler_lock();
    task_select_next();
    ASSERT_EQ(switch_deferred, 1);

    EXPECT_EQ(scheduler_unlock(), 1);
    EXPECT_EQ(switch_deferred, 0);
    EXPECT_EQ(current_task, running);
}

// With no tasks the lists are not initialised, so the unlock must lower the depth and return
// before it looks at any of them.
TEST_F(SchedulerLock, BeforeAnyTaskExistsUnlockOnlyLowersTheCount) {
    ASSERT_EQ(task_count, 0);
    // A note that a settling unlock would clear: it must survive.
    switch_deferred = 1;
    scheduler_lock();
    EXPECT_EQ(scheduler_unlock(), 0);
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_EQ(switch_deferred, 1);
    EXPECT_EQ(delayed_list, nullptr) << "the lists are still not there";
}

}  // namespace
