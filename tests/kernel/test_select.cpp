// Task selection: round-robin among the highest ready priority, the
// ceiling walked down and raised again, selection under the lock, and the
// slice of a task readied by the same tick.
#include "tests/kernel/kernel_core_fixture.h"

using namespace tick86::kernel;

namespace {

using Select = KernelCore;

// Creation leaves the cursor on the newest task, here b. A selection first advances the cursor and
// then takes the task under it, so the first step goes round to a and the two alternate from
// there.
TEST_F(Select, TwoTasksOfTheTopPriorityAlternate) {
    TaskHandle a = make_task("a", 4);
    TaskHandle b = make_task("b", 4);
    (void)make_task("low", 2);
    ASSERT_EQ(current_task, b);

    const TaskHandle expected[] = {a, b, a, b, a};
    for (TaskHandle task : expected) {
        task_select_next();
        EXPECT_EQ(current_task, task);
        EXPECT_EQ(ready_lists[4].cursor, &task->state_item);
    }
    EXPECT_TRUE(kernel_lists_sound());
}

TEST_F(Select, TheOnlyTaskOfTheTopPriorityIsChosenEveryTime) {
    TaskHandle top = make_task("top", 5);
    (void)make_task("low", 2);
    for (int round = 0; round < 3; ++round) {
        task_select_next();
        EXPECT_EQ(current_task, top);
        EXPECT_EQ(ready_lists[5].cursor, &top->state_item);
    }
}

TEST_F(Select, CeilingStepsDownPastEmptyListsAndIsRaisedAgainByReadying) {
    TaskHandle high = make_task("high", 5);
    TaskHandle low = make_task("low", 2);
    make_current(high);
    ASSERT_EQ(ready_priority_ceiling, 5);

    file_suspended(high);  // it blocks
    // With list 5 empty the ceiling walks from 5 past the empty lists 4 and 3 and stops at 2, the
    // first list with a member.
    task_select_next();
    EXPECT_EQ(current_task, low);
    EXPECT_EQ(ready_priority_ceiling, 2);

    // file_suspended put the item in another list, which it must leave before make_ready links it
    // into ready_lists[5]. Selection only walks the ceiling down, so make_ready has to raise it
    // from 2 to 5, or high would not be found.
    list_unlink(&high->state_item);
    make_ready(high);
    EXPECT_EQ(ready_priority_ceiling, 5);
    task_select_next();
    EXPECT_EQ(current_task, high);
    EXPECT_EQ(ready_priority_ceiling, 5);
}

TEST_F(Select, ACeilingLeftHighIsWalkedDownToTheHighestReadyList) {
    TaskHandle only = make_task("only", 3);
    ready_priority_ceiling = 9;
    task_select_next();
    EXPECT_EQ(current_task, only);
    EXPECT_EQ(ready_priority_ceiling, 3);
}

TEST_F(Select, WhileLockedSelectionOnlyNotesThatASwitchWasWanted) {
    (void)make_task("a", 4);  // a selection would move on to it
    TaskHandle b = make_task("b", 4);
    make_current(b);
    // Set too high on purpose: a selection that ran despite the lock would lower it to 4 and move
    // the cursor on to a.
    ready_priority_ceiling = 9;
    scheduler_lock_depth = 1;

    task_select_next();

    EXPECT_EQ(switch_deferred, 1);
    EXPECT_EQ(current_task, b);
    EXPECT_EQ(ready_lists[4].cursor, &b->state_item);
    EXPECT_EQ(ready_priority_ceiling, 9);
}

TEST_F(Select, ATaskReadiedByTheTickAtTheRunningPriorityRunsOnlyAtTheNextTick) {
    TaskHandle running = make_task("running", 3);
    TaskHandle sleeper = make_task("sleeper", 3);
    make_current(running);
    file_delayed(delayed_list, sleeper, 10);
    earliest_wake_time = 10;
    tick_count = 9;

    // What the tick interrupt does: process the tick, then select.
    kernel_tick();
    ASSERT_EQ(sleeper->state_item.home_list, &ready_lists[3]);
    // The tick to 10 readied sleeper at the cursor, so this step goes past it, round to running.
    // The step after the next tick then reaches sleeper.
    task_select_next();
    EXPECT_EQ(current_task, running) << "the woken task waits behind the running one";

    kernel_tick();
    task_select_next();
    EXPECT_EQ(current_task, sleeper);

    kernel_tick();
    task_select_next();
    EXPECT_EQ(current_task, running);
}

TEST_F(Select, ATaskReadiedByTheTickAboveTheRunningPriorityRunsAtOnce) {
    TaskHandle running = make_task("running", 3);
    TaskHandle urgent = make_task("urgent", 6);
    make_current(running);
    file_delayed(delayed_list, urgent, 10);
    earliest_wake_time = 10;
    // Creating urgent had raised the ceiling to 6. Put back to 3, it can read 6 at the end only if
    // the readying by the tick raised it.
    ready_priority_ceiling = 3;
    tick_count = 9;

    kernel_tick();
    task_select_next();

    EXPECT_EQ(current_task, urgent);
    EXPECT_EQ(ready_priority_ceiling, 6);
}

}  // namespace
