// Priority inheritance step by step: one row per step, with the priority,
// base priority and wait-list value the holder has afterwards and the
// ready list it sits in.
#include <gtest/gtest.h>

#include "kernel/kernel_internal.h"
#include "kernel/wait_list.h"
#include "tests/kernel/waiting_task.h"
#include "tests/support/interrupts_disabled.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

// The tests call the raise and restore steps of the mutex code directly, handing them a holder
// instead of a mutex. Each call is made with interrupts disabled and, where it matters who calls,
// with that task as the current one. They follow a holder that is ready, delayed, waiting or woken
// during a lock: its numbers change at once, but only a ready holder changes lists.
class Inheritance : public KernelTest {};

// One action and the holder's state after it. The key follows the effective priority as 10 minus
// it, so a loan of 7 gives 3 and the return to 2 gives 8.
struct Step {
    enum Action { RAISE_BY, RESTORE } action;
    uint16_t blocker_priority;  // for RAISE_BY
    uint16_t priority;
    uint16_t base_priority;
    uint16_t key;
};

// The priority goes 5, 7, 7, 7 and then straight back to 2, not down through the earlier loan of
// 5. The base stays 2 throughout, which is what makes the single step back possible.
TEST_F(Inheritance, ReadyHolderFollowsEachRaiseAndDropsBackInOneStep) {
    TaskHandle holder = make_task("holder", 2);
    TaskHandle by5 = make_task("by5", 5);
    TaskHandle by7 = make_task("by7", 7);
    TaskHandle by3 = make_task("by3", 3);
    TaskHandle by7_again = make_task("by7b", 7);
    const TaskHandle blockers[] = {by5, by7, by3, by7_again};
    const Step steps[] = {
        {Step::RAISE_BY, 5, 5, 2, 5}, {Step::RAISE_BY, 7, 7, 2, 3},
        {Step::RAISE_BY, 3, 7, 2, 3},  // lower than the loan: nothing at all
        {Step::RAISE_BY, 7, 7, 2, 3},  // equal: nothing either
        {Step::RESTORE, 0, 2, 2, 8},
    };
    // Moves on only with a raise, so the restore row uses up no blocker.
    size_t next_blocker = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << (&step - steps));
        if (step.action == Step::RAISE_BY) {
            TaskHandle blocker = blockers[next_blocker++];
            // Rows and blockers are matched by position alone; this stops the test if the two
            // tables get out of step.
            ASSERT_EQ(blocker->priority, step.blocker_priority);
            // The raise reads the lender's priority from the current task, so the blocker must be
            // running for the call.
            as_running(blocker, [&] {
                with_interrupts_disabled([&] { return mutex_raise_holder_irqoff(holder); });
            });
        } else {
            as_running(holder, [&] {
                with_interrupts_disabled([&] { return mutex_restore_holder_irqoff(holder); });
            });
        }
        EXPECT_EQ(holder->priority, step.priority);
        EXPECT_EQ(holder->base_priority, step.base_priority);
        EXPECT_EQ(holder->wait_item.key, step.key);
        EXPECT_EQ(holder->state_item.home_list, &ready_lists[step.priority]);
    }
    // The holder is back and alone at 2, and has left nothing behind at 7.
    EXPECT_EQ(ready_lists[2].member_count, 1);
    EXPECT_EQ(ready_lists[7].member_count, 2);  // the two blockers of 7 only
}

TEST_F(Inheritance, ARaisedReadyHolderIsTheLastOfItsNewPriorityToBeSelected) {
    TaskHandle peer = make_task("peer", 5);
    TaskHandle holder = make_task("holder", 1);
    TaskHandle blocker = make_task("blocker", 5);
    as_running(blocker, [&] {
        with_interrupts_disabled([&] { return mutex_raise_holder_irqoff(holder); });
    });
    // A raise that moves a ready holder places it as any newly readied task: it takes the cursor,
    // and the others of priority 5 are stepped to before it.
    EXPECT_EQ(ready_lists[5].cursor, &holder->state_item);
    // A ceiling below 5 would let a search that starts from it miss the raised holder.
    EXPECT_GE(ready_priority_ceiling, 5);
    (void)peer;
}

// The raise changes the numbers of a delayed holder but leaves it in the delayed list. Moving it
// to a ready list would cut its delay short.
TEST_F(Inheritance, ADelayedHolderIsRaisedInPlaceAndWakesAtTheRaisedPriority) {
    TaskHandle holder = make_task("holder", 2);
    TaskHandle blocker = make_task("blocker", 6);
    as_running(holder, [] {
        // Taken out of the ready list first, since the delay links the same state item into the
        // delayed list.
        list_unlink(&current_task->state_item);
        delay_current_task_until(5);
    });
    as_running(blocker, [&] {
        with_interrupts_disabled([&] { return mutex_raise_holder_irqoff(holder); });
    });
    EXPECT_EQ(holder->priority, 6);
    EXPECT_EQ(holder->wait_item.key, 4);
    EXPECT_EQ(holder->base_priority, 2);
    EXPECT_EQ(holder->state_item.home_list, delayed_list);
    EXPECT_TRUE(list_is_empty(&ready_lists[2]));

    // The fifth tick reaches the wake time of 5, and the holder is filed by the priority it has
    // then, 6, not by the 2 it had when it went to sleep.
    for (int tick = 0; tick < 5; ++tick) {
        kernel_tick();
    }
    EXPECT_EQ(holder->state_item.home_list, &ready_lists[6]);
}

// Covers the gap between being woken and being ready. With the scheduler locked, the wake moves
// the holder's wait item to the deferred list and leaves its state item in the suspended list, so
// the raise must not treat it as ready.
TEST_F(Inheritance, AHolderWokenDuringALockIsReadiedAtTheRaisedPriority) {
    List waiters;
    list_init(&waiters);
    TaskHandle holder = make_task("holder", 2);
    TaskHandle blocker = make_task("blocker", 7);
    TaskHandle running = make_task("running", 1);
    wait_as(holder, &waiters, WAIT_FOREVER);
    current_task = running;
    // Any depth above 0 makes the wake defer the task instead of making it ready.
    scheduler_lock_depth = 1;
    (void)with_interrupts_disabled([&] { return task_wake_first_waiter_irqoff(&waiters); });
    as_running(blocker, [&] {
        with_interrupts_disabled([&] { return mutex_raise_holder_irqoff(holder); });
    });
    EXPECT_EQ(holder->state_item.home_list, &suspended_list);
    EXPECT_EQ(holder->wait_item.home_list, &deferred_ready_list);
    EXPECT_EQ(holder->priority, 7);
    (void)scheduler_unlock();
    // The unlock picks the ready list when it empties the deferred list, so the raise made in
    // between counts.
    EXPECT_EQ(holder->state_item.home_list, &ready_lists[7]);
}

// The new key of 10 - 8 = 2 would sort before the first waiter's 6, but the raise does not re-sort
// the wait list.
TEST_F(Inheritance, AWaitingHolderKeepsItsPlaceInItsWaitList) {
    List waiters;
    list_init(&waiters);
    TaskHandle first = make_task("first", 4);
    TaskHandle holder = make_task("holder", 3);
    TaskHandle blocker = make_task("blocker", 8);
    wait_as(first, &waiters, WAIT_FOREVER);
    wait_as(holder, &waiters, 100);
    as_running(blocker, [&] {
        with_interrupts_disabled([&] { return mutex_raise_holder_irqoff(holder); });
    });
    EXPECT_EQ(holder->priority, 8);
    EXPECT_EQ(holder->wait_item.key, 2);
    EXPECT_EQ(list_tasks(&waiters), (std::vector<TaskHandle>{first, holder}));
    // A wait with a limit keeps the state item in the delayed list, where the raise leaves it so
    // that the timeout still runs.
    EXPECT_EQ(holder->state_item.home_list, delayed_list);
}

// A null holder is accepted and nothing is done; the caller neither gains nor loses priority or
// place.
TEST_F(Inheritance, RaisingNobodyChangesNothing) {
    TaskHandle blocker = make_task("blocker", 6);
    as_running(blocker, [] {
        with_interrupts_disabled([&] { return mutex_raise_holder_irqoff(nullptr); });
    });
    EXPECT_EQ(blocker->priority, 6);
    EXPECT_EQ(list_tasks(&ready_lists[6]), (std::vector<TaskHandle>{blocker}));
}

// Without a loan the priority equals the base, and the restore must stop there. Taking the holder
// out and readying it again could cost it its turn among tasks of equal priority.
TEST_F(Inheritance, RestoringNobodyOrAHolderWithoutALoanChangesNothing) {
    TaskHandle holder = make_task("holder", 4);
    TaskHandle other = make_task("other", 4);
    with_interrupts_disabled([&] { return mutex_restore_holder_irqoff(nullptr); });
    as_running(holder, [&] {
        with_interrupts_disabled([&] { return mutex_restore_holder_irqoff(holder); });
    });
    EXPECT_EQ(holder->priority, 4);
    EXPECT_EQ(holder->wait_item.key, 6);
    // Not moved: still where it was in the ring, before `other`.
    EXPECT_EQ(list_tasks(&ready_lists[4]), (std::vector<TaskHandle>{holder, other}));
}

TEST_F(Inheritance, AGiveByAnotherTaskLeavesADelayedHolderDelayed) {
    // A give made while the holder is not running may find it delayed: it
    // takes up its base priority where it is, and its delay goes on.
    TaskHandle holder = make_task("holder", 2);
    TaskHandle blocker = make_task("blocker", 6);
    as_running(holder, [] {
        list_unlink(&current_task->state_item);
        delay_current_task_until(9);
    });
    as_running(blocker, [&] {
        with_interrupts_disabled([&] { return mutex_raise_holder_irqoff(holder); });
    });
    // Run as the blocker, since the restore works on the holder it is given and does not need that
    // task to be running.
    as_running(blocker, [&] {
        with_interrupts_disabled([&] { return mutex_restore_holder_irqoff(holder); });
    });
    EXPECT_EQ(holder->priority, 2);
    // The key returns with the priority: 10 - 2 = 8.
    EXPECT_EQ(holder->wait_item.key, 8);
    EXPECT_EQ(holder->state_item.home_list, delayed_list);
    EXPECT_TRUE(list_is_empty(&ready_lists[2]));
    // The holder had priority 6 for a while but was never ready at it, so the blocker is alone
    // there.
    EXPECT_EQ(list_tasks(&ready_lists[6]), (std::vector<TaskHandle>{blocker}));
}

}  // namespace
