// Priority control driven directly, before the scheduler starts (where the
// yields it decides on are dropped): what moves, what stays, and how a
// setting meets a priority lent through a mutex.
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

// Fixture for setting priorities with or without a loan in force. A loan is made by calling the
// mutex code's raise step as the taker, with no mutex involved; the taker is then parked in the
// suspended list, so it no longer shares a ready list with the holder.
class Priority : public KernelTest {
  protected:
    // A loan as a blocked taker of `lent` priority makes it.
    void lend(TaskHandle holder, uint16_t lent) {
        TaskHandle taker = make_task("taker", lent);
        // The raise is handed only the holder and takes the lent priority from the running task,
        // so the taker has to be current for the call.
        as_running(taker, [&] {
            with_interrupts_disabled([&] { return mutex_raise_holder_irqoff(holder); });
        });
        // The taker would block now; here it just waits without a limit, in
        // the suspended list (there is no wait list to join).
        list_unlink(&taker->state_item);
        list_append(&suspended_list, &taker->state_item);
    }
};

struct ClampCase {
    uint16_t requested;
    uint16_t expected;
};

std::ostream& operator<<(std::ostream& out, const ClampCase& c) {
    return out << "set " << c.requested;
}

class PriorityClamp : public Priority, public ::testing::WithParamInterface<ClampCase> {};

// Without a loan, priority, base priority and wait key move together. A request of 65535 is stored
// as 9 in both priorities, and the key becomes 10 - 9 = 1.
TEST_P(PriorityClamp, ValuesAboveTheTopAreTakenAsNine) {
    TaskHandle task = make_task("t", 1);
    task_set_priority(task, GetParam().requested);
    EXPECT_EQ(task->priority, GetParam().expected);
    EXPECT_EQ(task->base_priority, GetParam().expected);
    // The key runs against the priority, so a more urgent task has the smaller key: priority 9
    // gives 1 and priority 0 gives 10.
    EXPECT_EQ(task->wait_item.key, PRIORITY_LEVELS - GetParam().expected);
    EXPECT_EQ(task_get_priority(task), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, PriorityClamp,
                         ::testing::Values(ClampCase{0, 0}, ClampCase{8, 8}, ClampCase{9, 9},
                                           ClampCase{10, 9}, ClampCase{65535, 9}));

TEST_F(Priority, ARaisedReadyTaskIsTheLastOfItsNewPriorityToBeSelected) {
    TaskHandle peer = make_task("peer", 6);
    TaskHandle task = make_task("task", 3);
    task_set_priority(task, 6);
    EXPECT_EQ(task->state_item.home_list, &ready_lists[6]);
    // The cursor rests on the task just added, and a selection steps before it takes. From here
    // the first step reaches the peer and the second comes round to the raised task.
    EXPECT_EQ(ready_lists[6].cursor, &task->state_item);
    EXPECT_TRUE(list_is_empty(&ready_lists[3]));
    EXPECT_GE(ready_priority_ceiling, 6);
    // The next two selections give the peer first, then the raised task.
    EXPECT_EQ(list_step_owner(&ready_lists[6]), peer);
    EXPECT_EQ(list_step_owner(&ready_lists[6]), task);
}

// The first task created is already current before the scheduler starts, which is what gives a
// null handle a caller to stand for.
TEST_F(Priority, ANullHandleAndTheCallersOwnHandleBothMeanTheCaller) {
    TaskHandle task = make_task("task", 3);
    ASSERT_EQ(current_task, task);
    task_set_priority(nullptr, 5);
    EXPECT_EQ(task_get_priority(nullptr), 5);
    task_set_priority(task, 4);
    EXPECT_EQ(task_get_priority(task), 4);
    EXPECT_EQ(task->state_item.home_list, &ready_lists[4]);
}

TEST_F(Priority, SettingTheBaseValueAgainChangesNothingEvenDuringALoan) {
    TaskHandle holder = make_task("holder", 2);
    lend(holder, 7);
    // The loan has already changed the key to 10 - 7 = 3. Working it out again from the base of 2
    // would give 8, so an unchanged key shows that the call left the loan's value alone.
    const uint16_t key = holder->wait_item.key;
    task_set_priority(holder, 2);
    EXPECT_EQ(holder->priority, 7);
    EXPECT_EQ(holder->base_priority, 2);
    EXPECT_EQ(holder->wait_item.key, key);
    EXPECT_EQ(holder->state_item.home_list, &ready_lists[7]);
}

// While a loan is in force, a set changes the base and the key but neither the effective priority
// nor the ready list. In the first case the holder stays at 7 with base 4 and key 6, then drops to
// 4. In the second it stays at 5 although the new base is 8, and the end of the loan moves it up,
// not down.
TEST_F(Priority, ALoanStaysInForceAndTheNewBaseIsTakenUpWhenItEnds) {
    struct Case {
        uint16_t base;
        uint16_t lent;
        uint16_t set_to;
    };
    for (const Case c : {Case{2, 7, 4}, Case{2, 5, 8}}) {
        SCOPED_TRACE(::testing::Message()
                     << "base " << c.base << " lent " << c.lent << " set " << c.set_to);
        // Each case needs a fresh kernel, since the holder and taker of the case before would
        // still be sitting in the lists.
        kernel_test_reset();
        TaskHandle holder = make_task("holder", c.base);
        lend(holder, c.lent);
        task_set_priority(holder, c.set_to);
        EXPECT_EQ(holder->priority, c.lent);
        EXPECT_EQ(task_get_priority(holder), c.lent);
        EXPECT_EQ(holder->base_priority, c.set_to);
        // Follows the new base, not the loan.
        EXPECT_EQ(holder->wait_item.key, PRIORITY_LEVELS - c.set_to);
        EXPECT_EQ(holder->state_item.home_list, &ready_lists[c.lent]);

        as_running(holder, [&] {
            with_interrupts_disabled([&] { return mutex_restore_holder_irqoff(holder); });
        });
        // The restore goes to the base as it is now, not to the one the holder had when the loan
        // began.
        EXPECT_EQ(holder->priority, c.set_to);
        EXPECT_EQ(holder->state_item.home_list, &ready_lists[c.set_to]);
    }
}

TEST_F(Priority, ADelayedTaskIsNotMovedAndWakesAtItsNewPriority) {
    TaskHandle task = make_task("task", 3);
    as_running(task, [] {
        // The state item can be in one list at a time, so it leaves the ready list before the
        // delay files it in the delayed list.
        list_unlink(&current_task->state_item);
        delay_current_task_until(2);
    });
    // Only the stored priority changes here, as the task is not ready. Its ready list is chosen
    // when the wake time of 2 is reached, on the second tick, and by then the priority is 8.
    task_set_priority(task, 8);
    EXPECT_EQ(task->state_item.home_list, delayed_list);
    EXPECT_TRUE(list_is_empty(&ready_lists[8]));
    kernel_tick();
    kernel_tick();
    EXPECT_EQ(task->state_item.home_list, &ready_lists[8]);
}

// A wait list is not sorted again when a waiter's key changes. The second task's key falls from 6
// to 1, below the first one's 4, yet it stays behind. Code that takes the first waiter therefore
// goes by the order at the time of waiting.
TEST_F(Priority, AWaitingTaskKeepsItsPlaceThoughItsValueChanges) {
    List waiters;
    list_init(&waiters);
    TaskHandle first = make_task("first", 6);
    TaskHandle second = make_task("second", 4);
    wait_as(first, &waiters, WAIT_FOREVER);
    wait_as(second, &waiters, WAIT_FOREVER);
    task_set_priority(second, 9);
    EXPECT_EQ(second->wait_item.key, 1);
    EXPECT_EQ(list_tasks(&waiters), (std::vector<TaskHandle>{first, second}));
    // A task that waits without a limit is in two lists at once: its wait item in the wait list
    // and its state item in the suspended list.
    EXPECT_EQ(second->state_item.home_list, &suspended_list);
}

}  // namespace
