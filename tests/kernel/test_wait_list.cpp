// Wait lists: the order of waiters, where waiting and woken tasks are kept,
// and the result that tells the waker whether to yield.
#include <gtest/gtest.h>

#include <ostream>

#include "kernel/wait_list.h"
#include "tests/kernel/waiting_task.h"
#include "tests/support/interrupts_disabled.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

// Gives each test its own wait list beside the kernel's lists. The list has to be initialised
// before a task is inserted, which SetUp does after the base fixture has run.
class WaitList : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        list_init(&waiters);
    }
    List waiters;
};

// Arrival order is a3, b5, c3, d5, and the list becomes b5, d5, a3, c3: higher priority first, and
// arrival order among equals.
TEST_F(WaitList, WaitersAreOrderedByPriorityThenByArrival) {
    TaskHandle a3 = make_task("a3", 3);
    TaskHandle b5 = make_task("b5", 5);
    TaskHandle c3 = make_task("c3", 3);
    TaskHandle d5 = make_task("d5", 5);
    // Takes no part in the waiting. It serves as the running task during the wake-ups, with a
    // priority above the waiters'.
    TaskHandle e9 = make_task("e9", 9);
    for (TaskHandle task : {a3, b5, c3, d5}) {
        wait_as(task, &waiters, WAIT_FOREVER);
    }
    EXPECT_EQ(list_tasks(&waiters), (std::vector<TaskHandle>{b5, d5, a3, c3}));

    // Woken in that order: the most urgent first, the longest waiting among
    // equals first.
    current_task = e9;
    std::vector<TaskHandle> woken;
    while (!list_is_empty(&waiters)) {
        // Read before the wake-up, which unlinks this task; afterwards the head of the list would
        // be the next waiter.
        TaskHandle next = static_cast<TaskHandle>(list_first_owner(&waiters));
        (void)with_interrupts_disabled([&] { return task_wake_first_waiter_irqoff(&waiters); });
        woken.push_back(next);
        EXPECT_TRUE(holds(&ready_lists[next->priority], next)) << next->name;
        EXPECT_EQ(next->wait_item.home_list, nullptr) << next->name;
    }
    EXPECT_EQ(woken, (std::vector<TaskHandle>{b5, d5, a3, c3}));
}

// A wait without limit has no wake tick to sort by, so the state item goes to suspended_list while
// the wait item queues in the wait list. The task must not remain in its ready list.
TEST_F(WaitList, WaitingWithoutLimitKeepsTheTaskInSuspendedList) {
    TaskHandle task = make_task("w", 4);
    wait_as(task, &waiters, WAIT_FOREVER);
    EXPECT_EQ(task->state_item.home_list, &suspended_list);
    EXPECT_EQ(task->wait_item.home_list, &waiters);
    EXPECT_TRUE(list_is_empty(&ready_lists[4]));
}

// The key is the absolute wake tick: 100 plus a limit of 50 gives 150. As the only delayed task it
// also sets earliest_wake_time, without which the tick would skip the list at 150.
TEST_F(WaitList, WaitingWithALimitFilesTheTaskByItsWakeTime) {
    TaskHandle task = make_task("w", 4);
    tick_count = 100;
    wait_as(task, &waiters, 50);
    EXPECT_EQ(task->state_item.home_list, delayed_list);
    EXPECT_EQ(task->state_item.key, 150);
    EXPECT_EQ(earliest_wake_time, 150);
    EXPECT_EQ(task->wait_item.home_list, &waiters);
}

// 65530 plus 20 is 65550, which in 16 bits is 14. A sum below the current count means the wake-up
// belongs to the next cycle, so the task goes to the wrapped list. The shortcut covers only the
// current cycle and stays at 0xFFFF.
TEST_F(WaitList, AWaitThatEndsAfterTheWrapGoesToTheWrappedList) {
    TaskHandle task = make_task("w", 4);
    tick_count = 65530;
    wait_as(task, &waiters, 20);
    EXPECT_EQ(task->state_item.home_list, wrapped_delayed_list);
    EXPECT_EQ(task->state_item.key, 14);
    EXPECT_EQ(earliest_wake_time, 0xFFFF);
}

// With a limit of 3, two ticks leave the task waiting and the third ends the wait. Its wait item
// must leave the list as well, or a later wake-up would find a task that is already ready.
TEST_F(WaitList, TheTickEndsAWaitAtItsLimitAndTakesTheTaskOffTheWaitList) {
    TaskHandle task = make_task("w", 4);
    wait_as(task, &waiters, 3);
    for (int tick = 0; tick < 2; ++tick) {
        with_interrupts_disabled(kernel_tick);  // as the port's tick runs it
    }
    EXPECT_EQ(task->wait_item.home_list, &waiters);
    with_interrupts_disabled(kernel_tick);  // as the port's tick runs it
    EXPECT_TRUE(holds(&ready_lists[4], task));
    EXPECT_TRUE(list_is_empty(&waiters));
}

struct WakeCase {
    uint16_t woken_priority;
    uint16_t running_priority;
    uint16_t expected;
};

// GoogleTest uses this operator to print the parameter, so a failing case shows its two
// priorities.
std::ostream& operator<<(std::ostream& out, const WakeCase& c) {
    return out << "woken " << c.woken_priority << ", running " << c.running_priority;
}

class WakeResult : public WaitList, public ::testing::WithParamInterface<WakeCase> {};

// The result is 1 when the woken priority is equal to or above the running one, so 4 against 4
// gives 1 and 3 against 4 gives 0. The same task then waits again so that the locked path can be
// compared under the same priorities.
TEST_P(WakeResult, TellsWhetherTheWokenTaskShouldPreempt) {
    const WakeCase c = GetParam();
    TaskHandle woken = make_task("woken", c.woken_priority);
    TaskHandle running = make_task("running", c.running_priority);
    wait_as(woken, &waiters, WAIT_FOREVER);
    current_task = running;
    EXPECT_EQ(with_interrupts_disabled([&] { return task_wake_first_waiter_irqoff(&waiters); }),
              c.expected);

    // The same rule holds while the scheduler is locked.
    wait_as(woken, &waiters, WAIT_FOREVER);
    scheduler_lock_depth = 1;
    EXPECT_EQ(with_interrupts_disabled([&] { return task_wake_first_waiter_irqoff(&waiters); }),
              c.expected);
    // Put back by hand rather than through scheduler_unlock, so the woken task is not moved to its
    // ready list; only the returned value is tested here.
    scheduler_lock_depth = 0;
}

INSTANTIATE_TEST_SUITE_P(Priorities, WakeResult,
                         ::testing::Values(WakeCase{4, 4, 1}, WakeCase{6, 4, 1}, WakeCase{3, 4, 0},
                                           WakeCase{0, 9, 0}, WakeCase{9, 0, 1}));

// Under the lock a wake-up moves the task from the wait list to deferred_ready_list but leaves its
// state item in the delayed or suspended list. The ready lists stay unchanged until the unlock,
// which finishes both moves. The task at priority 6 is woken first even though it began to wait
// second.
TEST_F(WaitList, WakingWhileLockedParksTheTaskInTheDeferredList) {
    TaskHandle forever = make_task("forever", 5);
    TaskHandle limited = make_task("limited", 6);
    TaskHandle running = make_task("running", 2);
    wait_as(forever, &waiters, WAIT_FOREVER);
    wait_as(limited, &waiters, 40);
    current_task = running;
    scheduler_lock_depth = 1;

    EXPECT_EQ(with_interrupts_disabled([&] { return task_wake_first_waiter_irqoff(&waiters); }), 1);
    EXPECT_EQ(with_interrupts_disabled([&] { return task_wake_first_waiter_irqoff(&waiters); }), 1);
    EXPECT_EQ(list_tasks(&deferred_ready_list), (std::vector<TaskHandle>{limited, forever}));
    EXPECT_EQ(limited->state_item.home_list, delayed_list);
    EXPECT_EQ(forever->state_item.home_list, &suspended_list);
    EXPECT_TRUE(list_is_empty(&ready_lists[5]));
    EXPECT_TRUE(list_is_empty(&ready_lists[6]));
    EXPECT_TRUE(list_is_empty(&waiters));

    // The unlock readies both, in the order they were woken.
    EXPECT_EQ(scheduler_unlock(), 1);
    EXPECT_TRUE(list_is_empty(&deferred_ready_list));
    EXPECT_TRUE(holds(&ready_lists[6], limited));
    EXPECT_TRUE(holds(&ready_lists[5], forever));
    EXPECT_TRUE(list_is_empty(delayed_list));
    EXPECT_EQ(ready_priority_ceiling, 6);
}

// No task is readied in this test, so the result of 1 comes from the flag alone. The unlock must
// also clear the flag, or one request would be acted on again at a later unlock.
TEST_F(WaitList, DeferringASwitchSetsTheFlagTheUnlockActsOn) {
    (void)make_task("t", 3);
    scheduler_lock_depth = 1;
    scheduler_defer_switch();
    EXPECT_EQ(switch_deferred, 1);
    EXPECT_EQ(scheduler_unlock(), 1);
    EXPECT_EQ(switch_deferred, 0);
}

}  // namespace
