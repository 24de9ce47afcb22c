// Tick processing: counting while locked, the earliest-wake-up shortcut,
// wake-ups in filing order, time-outs of waiting tasks and the exchange of
// the delayed lists when the count wraps.
#include "tests/kernel/kernel_core_fixture.h"
#include "tests/support/interrupts_disabled.h"

using namespace tick86::kernel;

namespace {

using Tick = KernelCore;
using Tasks = std::vector<TaskHandle>;

// The sleeper is due at tick 1 and two ticks arrive, yet it stays delayed because tick_count
// itself stands still under the lock. The missed ticks are kept in ticks_while_locked. The depth
// is set directly, so no unlock runs in this test.
TEST_F(Tick, WhileLockedATickIsOnlyCounted) {
    TaskHandle sleeper = make_task("sleeper", 3);
    file_delayed(delayed_list, sleeper, 1);
    earliest_wake_time = 1;
    scheduler_lock_depth = 1;

    tick_times(2);

    EXPECT_EQ(tick_count, 0);
    EXPECT_EQ(ticks_while_locked, 2);
    EXPECT_EQ(sleeper->state_item.home_list, delayed_list);
    EXPECT_EQ(earliest_wake_time, 1);
}

// The tick takes the count from 10 to 11, still below 20, so it ends before looking at the delayed
// list. Had it looked, earliest_wake_time would have been corrected to the head's 30.
TEST_F(Tick, BeforeTheEarliestWakeUpNoListIsTouched) {
    TaskHandle sleeper = make_task("sleeper", 3);
    file_delayed(delayed_list, sleeper, 30);
    // Lower than the head's tick, as after a task left the list early.
    earliest_wake_time = 20;
    tick_count = 10;

    kernel_tick();

    EXPECT_EQ(tick_count, 11);
    EXPECT_EQ(earliest_wake_time, 20);
    EXPECT_EQ(sleeper->state_item.home_list, delayed_list);
}

// The tick reaches 20, the stale value, so the list is examined. Its head is due at 30, nobody
// wakes, and the shortcut is set to 30. A stale value that is too low costs one extra look; one
// that is too high would make a task wake late.
TEST_F(Tick, AStaleEarliestWakeUpIsRaisedToTheHeadsTick) {
    TaskHandle sleeper = make_task("sleeper", 3);
    file_delayed(delayed_list, sleeper, 30);
    earliest_wake_time = 20;
    tick_count = 19;

    kernel_tick();

    EXPECT_EQ(earliest_wake_time, 30);
    EXPECT_EQ(sleeper->state_item.home_list, delayed_list);
}

// With no head to take a tick from, 0xFFFF stands for no known wake-up and keeps the shortcut in
// force for the rest of the cycle.
TEST_F(Tick, AStaleEarliestWakeUpOverAnEmptyListGoesBackToTheLargestTick) {
    (void)make_task("task", 3);
    earliest_wake_time = 20;
    tick_count = 19;

    kernel_tick();

    EXPECT_EQ(earliest_wake_time, 0xFFFF);
}

TEST_F(Tick, TasksDueAtTheSameTickWakeInFilingOrderAndLaterOnesStay) {
    TaskHandle running = make_task("running", 3);
    TaskHandle first = make_task("first", 3);
    TaskHandle second = make_task("second", 3);
    TaskHandle later = make_task("later", 3);
    TaskHandle third = make_task("third", 3);
    make_current(running);
    file_delayed(delayed_list, first, 50);
    file_delayed(delayed_list, second, 50);
    file_delayed(delayed_list, later, 51);
    // Filed after the task due at 51 but placed before it. The list is sorted by wake tick, and
    // equal ticks keep their filing order.
    file_delayed(delayed_list, third, 50);
    ASSERT_EQ(list_tasks(delayed_list), (Tasks{first, second, third, later}));
    earliest_wake_time = 50;
    tick_count = 49;

    kernel_tick();

    EXPECT_EQ(tick_count, 50);
    EXPECT_EQ(list_tasks(&ready_lists[3]), (Tasks{running, first, second, third}));
    // Readying a task leaves the cursor on the item just added, so it ends on the last of the
    // three woken.
    EXPECT_EQ(ready_lists[3].cursor, &third->state_item);
    EXPECT_EQ(list_tasks(delayed_list), (Tasks{later}));
    EXPECT_EQ(earliest_wake_time, 51);
    EXPECT_TRUE(kernel_lists_sound());

    // Tick 51 wakes the remaining task through the shortcut value stored by the previous tick. The
    // list is then empty and the value returns to 0xFFFF.
    kernel_tick();
    EXPECT_EQ(later->state_item.home_list, &ready_lists[3]);
    EXPECT_EQ(earliest_wake_time, 0xFFFF);
    EXPECT_TRUE(list_is_empty(delayed_list));
}

TEST_F(Tick, AWokenTaskRaisesTheCeilingToItsPriority) {
    TaskHandle running = make_task("running", 3);
    TaskHandle urgent = make_task("urgent", 7);
    make_current(running);
    file_delayed(delayed_list, urgent, 5);
    // Starts at the running task's priority so that the rise to 7 is visible. Scheduling relies on
    // the ceiling being no lower than any ready task's priority; left at 3, it would hide the
    // woken task.
    ready_priority_ceiling = 3;
    earliest_wake_time = 5;
    tick_count = 4;

    kernel_tick();

    EXPECT_EQ(urgent->state_item.home_list, &ready_lists[7]);
    EXPECT_EQ(ready_priority_ceiling, 7);
    EXPECT_EQ(current_task, running) << "the tick itself chooses nothing";
}

// The timed task is linked in two lists, and the tick must clear both links: its state item moves
// to the ready list and its wait item leaves the waiters. The other waiter has no time-out, so it
// stays both suspended and queued, although its priority is higher.
TEST_F(Tick, ATimeOutAlsoTakesTheTaskOutOfTheListItWaitsIn) {
    List waiters;
    list_init(&waiters);
    TaskHandle timed = make_task("timed", 4);
    TaskHandle patient = make_task("patient", 6);
    file_delayed(delayed_list, timed, 8);
    list_insert_sorted(&waiters, &timed->wait_item);
    file_suspended(patient);
    list_insert_sorted(&waiters, &patient->wait_item);
    earliest_wake_time = 8;
    tick_count = 7;

    with_interrupts_disabled(kernel_tick);  // as the port's tick runs it

    EXPECT_EQ(timed->state_item.home_list, &ready_lists[4]);
    EXPECT_EQ(timed->wait_item.home_list, nullptr);
    EXPECT_EQ(list_tasks(&waiters), (Tasks{patient}));
    EXPECT_EQ(patient->state_item.home_list, &suspended_list);
    EXPECT_TRUE(kernel_lists_sound());
}

// Tasks due after the wrap are kept apart, as their small wake ticks would otherwise look overdue.
// When the count goes from 0xFFFF to 0 the two list pointers change places and the shortcut is
// taken afresh from the new head. That must happen before the due check: with the old 0xFFFF still
// in place, the task due at tick 0 would be passed over.
TEST_F(Tick, WrapExchangesTheDelayedListsAndWakesTickZeroAtOnce) {
    TaskHandle at_zero = make_task("at_zero", 3);
    TaskHandle at_seven = make_task("at_seven", 3);
    file_delayed(wrapped_delayed_list, at_zero, 0);
    file_delayed(wrapped_delayed_list, at_seven, 7);
    earliest_wake_time = 0xFFFF;
    tick_count = 0xFFFF;

    kernel_tick();

    EXPECT_EQ(tick_count, 0);
    EXPECT_EQ(tick_wrap_count, 1);
    EXPECT_EQ(delayed_list, &delayed_list_b);
    EXPECT_EQ(wrapped_delayed_list, &delayed_list_a);
    EXPECT_EQ(at_zero->state_item.home_list, &ready_lists[3]);
    EXPECT_EQ(list_tasks(delayed_list), (Tasks{at_seven}));
    EXPECT_TRUE(list_is_empty(wrapped_delayed_list));
    EXPECT_EQ(earliest_wake_time, 7);
    EXPECT_TRUE(kernel_lists_sound());

    // Six ticks bring the count to 6, one short of the sleeper's wake tick; the seventh wakes it.
    tick_times(6);
    EXPECT_EQ(at_seven->state_item.home_list, delayed_list) << "not before tick 7";
    kernel_tick();
    EXPECT_EQ(tick_count, 7);
    EXPECT_EQ(at_seven->state_item.home_list, &ready_lists[3]);
}

TEST_F(Tick, WrapWithNothingFiledForTheNewCycleLeavesTheLargestEarliestTick) {
    (void)make_task("task", 3);
    tick_count = 0xFFFF;

    kernel_tick();

    EXPECT_EQ(tick_wrap_count, 1);
    EXPECT_EQ(delayed_list, &delayed_list_b);
    EXPECT_EQ(earliest_wake_time, 0xFFFF);

    // Jumps straight to the end of the cycle to reach a second wrap. The pointers then return to
    // their first arrangement, with delayed_list_a in use.
    tick_count = 0xFFFF;
    kernel_tick();

    EXPECT_EQ(tick_wrap_count, 2);
    EXPECT_EQ(delayed_list, &delayed_list_a) << "every wrap exchanges the pair";
    EXPECT_EQ(wrapped_delayed_list, &delayed_list_b);
}

// Tick 0xFFFF is a valid wake tick of the current cycle, so its task wakes before the wrap and the
// task due at 0 stays in the other list. The shortcut reads 0xFFFF before and after, first as a
// real wake tick and then because the list is empty.
TEST_F(Tick, LargestWakeTickWakesBeforeTheWrap) {
    TaskHandle at_largest = make_task("at_largest", 3);
    TaskHandle after_wrap = make_task("after_wrap", 3);
    file_delayed(delayed_list, at_largest, 0xFFFF);
    file_delayed(wrapped_delayed_list, after_wrap, 0);
    earliest_wake_time = 0xFFFF;
    tick_count = 0xFFFE;

    kernel_tick();

    EXPECT_EQ(tick_count, 0xFFFF);
    EXPECT_EQ(at_largest->state_item.home_list, &ready_lists[3]);
    EXPECT_EQ(after_wrap->state_item.home_list, wrapped_delayed_list);
    EXPECT_EQ(tick_wrap_count, 0);
    EXPECT_EQ(delayed_list, &delayed_list_a);
    EXPECT_EQ(earliest_wake_time, 0xFFFF);
}

// The value that means no wake-up equals the last tick of the cycle. The shortcut therefore stops
// applying at 0xFFFF even with nobody delayed, and the tick must cope with a list that has no
// head.
TEST_F(Tick, ReachingTheLargestTickWithNothingDelayedFindsTheListEmpty) {
    (void)make_task("task", 3);
    earliest_wake_time = 0xFFFF;
    tick_count = 0xFFFE;

    kernel_tick();

    EXPECT_EQ(tick_count, 0xFFFF);
    EXPECT_EQ(earliest_wake_time, 0xFFFF);
    EXPECT_TRUE(list_is_empty(delayed_list));
    EXPECT_TRUE(kernel_lists_sound());
}

}  // namespace
