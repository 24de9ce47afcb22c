// Bringing up the task lists, and the one rule by which a task becomes
// ready.
#include <string.h>

#include "tests/kernel/kernel_core_fixture.h"
#include "tests/lists/ring_check.h"

using namespace tick86::kernel;

namespace {

using KernelState = KernelCore;

// Checks what makes a list empty: no members, the cursor and both sentinel links on the list's own
// end, and the sentinel key at 0xFFFF, which no 16-bit key exceeds. The name goes into the trace
// because one helper serves every list.
void expect_fresh(List* list, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(list->member_count, 0);
    EXPECT_EQ(list->cursor, list_end(list));
    EXPECT_EQ(list->sentinel.next, list_end(list));
    EXPECT_EQ(list->sentinel.previous, list_end(list));
    EXPECT_EQ(list->sentinel.key, 0xFFFF);
}

TEST_F(KernelState, ListsInitMakesEveryListEmptyAndPointsTheDelayedLists) {
    // Stale contents, so every field the initialisation misses shows.
    memset(static_cast<void*>(ready_lists), 0xCD, sizeof ready_lists);
    memset(static_cast<void*>(&delayed_list_a), 0xCD, sizeof delayed_list_a);
    memset(static_cast<void*>(&delayed_list_b), 0xCD, sizeof delayed_list_b);
    memset(static_cast<void*>(&deferred_ready_list), 0xCD, sizeof deferred_ready_list);
    memset(static_cast<void*>(&deleted_task_list), 0xCD, sizeof deleted_task_list);
    memset(static_cast<void*>(&suspended_list), 0xCD, sizeof suspended_list);
    // Pointed the wrong way round on purpose, so the last two checks pass only if the
    // initialisation assigns both pointers.
    delayed_list = &delayed_list_b;
    wrapped_delayed_list = &delayed_list_a;

    kernel_lists_init();

    for (uint16_t priority = 0; priority < PRIORITY_LEVELS; ++priority) {
        SCOPED_TRACE(priority);
        expect_fresh(&ready_lists[priority], "ready list");
    }
    expect_fresh(&delayed_list_a, "delayed_list_a");
    expect_fresh(&delayed_list_b, "delayed_list_b");
    expect_fresh(&deferred_ready_list, "deferred_ready_list");
    expect_fresh(&deleted_task_list, "deleted_task_list");
    expect_fresh(&suspended_list, "suspended_list");
    EXPECT_EQ(delayed_list, &delayed_list_a);
    EXPECT_EQ(wrapped_delayed_list, &delayed_list_b);
}

// The ceiling afterwards is the larger of the two values: 5 with a task of 7 becomes 7, while 5
// with a task of 3 or 5 stays 5.
struct CeilingCase {
    uint16_t ceiling_before;
    uint16_t priority;
    uint16_t ceiling_after;
};

class MakeReady : public KernelCore, public ::testing::WithParamInterface<CeilingCase> {};

TEST_P(MakeReady, RaisesTheCeilingOnlyWhenTheTaskIsAboveIt) {
    const CeilingCase& c = GetParam();
    TaskHandle task = make_task("task", c.priority);
    // Creation has already put the task in its ready list. It has to come out first, or make_ready
    // would link an item that is still linked.
    list_unlink(&task->state_item);
    // Set after make_task, so that the row's value replaces whatever creation left there.
    ready_priority_ceiling = c.ceiling_before;

    make_ready(task);

    EXPECT_EQ(ready_priority_ceiling, c.ceiling_after);
    EXPECT_EQ(task->state_item.home_list, &ready_lists[c.priority]);
    EXPECT_EQ(ready_lists[c.priority].cursor, &task->state_item);
    EXPECT_TRUE(kernel_lists_sound());
}

INSTANTIATE_TEST_SUITE_P(Ceilings, MakeReady,
                         ::testing::Values(CeilingCase{5, 3, 5}, CeilingCase{5, 7, 7},
                                           CeilingCase{5, 5, 5}, CeilingCase{0, 9, 9},
                                           CeilingCase{9, 0, 9}));

// With the cursor on the first task, the third goes in right after it and takes the cursor. A
// selection steps the cursor before it takes a task, so the newcomer is reached last: second,
// first, then third.
TEST_F(KernelState, MakeReadyPutsTheTaskBehindTheCursorOfItsReadyList) {
    TaskHandle first = make_task("first", 4);
    TaskHandle second = make_task("second", 4);
    TaskHandle third = make_task("third", 4);
    make_current(first);
    list_unlink(&third->state_item);

    make_ready(third);

    EXPECT_EQ(list_tasks(&ready_lists[4]), (std::vector<TaskHandle>{first, third, second}));
    EXPECT_EQ(ready_lists[4].cursor, &third->state_item);
    EXPECT_TRUE(kernel_lists_sound());
}

}  // namespace
