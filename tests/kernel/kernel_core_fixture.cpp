// Helpers of the kernel core tests.
#include "tests/kernel/kernel_core_fixture.h"

#include "kernel/fault.h"

#include "tests/lists/ring_check.h"

using namespace tick86::kernel;

void KernelCore::file_delayed(List* list, TaskHandle task, TickType wake) {
    // A task may arrive here in no list at all, and unlinking is only for an item that has a home
    // list.
    if (task->state_item.home_list != nullptr) {
        list_unlink(&task->state_item);
    }
    // The key goes in before the insertion, because the sorted insert finds the place by it.
    task->state_item.key = wake;
    list_insert_sorted(list, &task->state_item);
}

void KernelCore::file_suspended(TaskHandle task) {
    if (task->state_item.home_list != nullptr) {
        list_unlink(&task->state_item);
    }
    list_append(&suspended_list, &task->state_item);
}

// A task already in suspended_list keeps its place there. The two items are independent links, so
// the task sits in both lists at once. The wait_item is appended without an unlink, so it must be
// in no list on entry.
void KernelCore::ready_while_locked(TaskHandle task) {
    if (task->state_item.home_list != &suspended_list) {
        file_suspended(task);
    }
    list_append(&deferred_ready_list, &task->wait_item);
}

void KernelCore::make_current(TaskHandle task) {
    current_task = task;
    // Nothing here checks that the task is in the ready list of its priority; the caller must see
    // to that, or the cursor points into another list.
    ready_lists[task->priority].cursor = &task->state_item;
}

void KernelCore::tick_times(int ticks) {
    for (int tick = 0; tick < ticks; ++tick) {
        kernel_tick();
    }
}

::testing::AssertionResult KernelCore::kernel_lists_sound() {
    for (uint16_t priority = 0; priority < PRIORITY_LEVELS; ++priority) {
        ::testing::AssertionResult sound = ring_is_sound(&ready_lists[priority]);
        if (!sound) {
            return sound << " (ready list " << priority << ")";
        }
    }
    struct Named {
        List* list;
        const char* name;
        bool sorted;
    };
    // Only the two delayed lists are ordered by key, so only they get the check for order as well.
    const Named others[] = {{&delayed_list_a, "delayed_list_a", true},
                            {&delayed_list_b, "delayed_list_b", true},
                            {&deferred_ready_list, "deferred_ready_list", false},
                            {&deleted_task_list, "deleted_task_list", false},
                            {&suspended_list, "suspended_list", false}};
    for (const Named& other : others) {
        ::testing::AssertionResult sound =
            other.sorted ? sorted_ring_is_sound(other.list) : ring_is_sound(other.list);
        if (!sound) {
            return sound << " (" << other.name << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

namespace {

// Returning lets the reported operation carry on; any other reason still ends in the default
// handler.
void pass_steps_before_the_start(const KernelFault* fault) {
    switch (fault->reason) {
        case FaultReason::blocking_before_start:
        case FaultReason::blocking_while_locked:
        case FaultReason::blocking_in_critical_section:
            return;
        default:
            kernel_fault_default(fault);
    }
}

}  // namespace

void KernelCore::SetUp() {
    KernelTest::SetUp();
    // Set after the base set-up, so this handler is the one in force when the test body starts.
    kernel_set_fault_handler(pass_steps_before_the_start);
}

void KernelCore::watch_for_yields() {
    ASSERT_NE(current_task, nullptr);
    // At the top priority a selection would leave the ceiling where it was set, and a yield would
    // look like none. With the task at 3, a yield takes the ceiling from 9 down to 3. A failed
    // assertion leaves this helper before the globals change, so the watch is then not on.
    ASSERT_LT(current_task->priority, PRIORITY_LEVELS - 1);
    for (uint16_t priority = current_task->priority + 1; priority < PRIORITY_LEVELS; ++priority) {
        ASSERT_TRUE(list_is_empty(&ready_lists[priority])) << "ready task above the current one";
    }
    ASSERT_EQ(ready_lists[current_task->priority].member_count, 1)
        << "a yield could switch to another task of the current priority";
    ready_priority_ceiling = PRIORITY_LEVELS - 1;
    scheduler_running = 1;
}

bool KernelCore::yield_seen() {
    scheduler_running = 0;
    return ready_priority_ceiling != PRIORITY_LEVELS - 1;
}
