// Task deletion: parking out of every list, the counters, release one task
// per reclaim call, and deleting the task that would run first before the
// scheduler starts (another ready task is chosen; null when none is ready).
#include "port/hosted_linux/hosted_heap.h"
#include "tests/kernel/kernel_core_fixture.h"
#include "tests/lists/ring_check.h"

using namespace tick86::kernel;

namespace {

using TaskDelete = KernelCore;
using Tasks = std::vector<TaskHandle>;

// Names the list that holds the victim's state item when it is deleted. The switch in the test
// files both priority 2 tasks there and points home at that list, so the neighbour shows that only
// the victim was unlinked.
enum class Where { ready, delayed, wrapped, suspended };

class DeleteAnother : public KernelCore, public ::testing::WithParamInterface<Where> {};

TEST_P(DeleteAnother, ParksItWithoutYieldingOrReleasingAnything) {
    TaskHandle running = make_task("running", 4);
    TaskHandle victim = make_task("victim", 2);
    TaskHandle neighbour = make_task("neighbour", 2);
    // Both priority 2 tasks are ready once created, so the ready case needs no filing and this
    // default stands. The other cases move the two together and replace home.
    List* home = &ready_lists[2];
    switch (GetParam()) {
        case Where::ready:
            break;
        case Where::delayed:
            file_delayed(delayed_list, victim, 40);
            file_delayed(delayed_list, neighbour, 50);
            home = delayed_list;
            break;
        case Where::wrapped:
            file_delayed(wrapped_delayed_list, victim, 40);
            file_delayed(wrapped_delayed_list, neighbour, 50);
            home = wrapped_delayed_list;
            break;
        case Where::suspended:
            file_suspended(victim);
            file_suspended(neighbour);
            home = &suspended_list;
            break;
    }
    make_current(running);
    // Taken after the three creations, so their own allocations do not count. An equal figure
    // after the call means deletion gave nothing back to the heap; the record and stack wait for
    // reclaim_deleted_tasks.
    const uint32_t live_before = hosted_heap_live_blocks();
    watch_for_yields();

    task_delete(victim);

    EXPECT_FALSE(yield_seen());
    EXPECT_EQ(current_task, running);
    EXPECT_EQ(list_tasks(home), (Tasks{neighbour}));
    EXPECT_EQ(list_tasks(&deleted_task_list), (Tasks{victim}));
    EXPECT_EQ(victim->wait_item.home_list, nullptr);
    EXPECT_EQ(deleted_tasks_pending, 1);
    // The three creations took the numbers 0, 1 and 2, which leaves 3 as the next. The deletion
    // moves the counter on by one more, to 4.
    EXPECT_EQ(next_creation_number, 4);
    EXPECT_EQ(task_count, 3) << "counted until its memory is released";
    EXPECT_EQ(hosted_heap_live_blocks(), live_before);
    EXPECT_TRUE(kernel_lists_sound());
}

INSTANTIATE_TEST_SUITE_P(Lists, DeleteAnother,
                         ::testing::Values(Where::ready, Where::delayed, Where::wrapped,
                                           Where::suspended));

// A waiting task is linked twice: its state item in the delayed list and its wait item in the list
// it waits on. Deletion has to undo both links, or the wait list would keep pointing into a record
// that is later released. The other task waits without a time-out and must stay behind as the only
// waiter.
TEST_F(TaskDelete, ATaskWaitingWithATimeOutLeavesTheWaitListToo) {
    List waiters;
    list_init(&waiters);
    TaskHandle running = make_task("running", 4);
    TaskHandle victim = make_task("victim", 3);
    TaskHandle other = make_task("other", 2);
    make_current(running);
    file_delayed(delayed_list, victim, 40);
    list_insert_sorted(&waiters, &victim->wait_item);
    file_suspended(other);
    list_insert_sorted(&waiters, &other->wait_item);

    task_delete(victim);

    EXPECT_EQ(list_tasks(&waiters), (Tasks{other}));
    EXPECT_EQ(victim->wait_item.home_list, nullptr);
    EXPECT_TRUE(list_is_empty(delayed_list));
    EXPECT_EQ(list_tasks(&deleted_task_list), (Tasks{victim}));
    EXPECT_TRUE(sorted_ring_is_sound(&waiters));
}

// A task readied under the lock sits in deferred_ready_list until the unlock moves it to its ready
// list. Deletion must take it out of there first, otherwise the unlock would make a deleted task
// ready again. The victim's priority 5 is above the running 4, so a leftover entry would also
// matter to the unlock's result.
TEST_F(TaskDelete, ATaskReadiedDuringALockIsNotReadiedByTheUnlockOnceDeleted) {
    TaskHandle running = make_task("running", 4);
    TaskHandle victim = make_task("victim", 5);
    make_current(running);
    scheduler_lock();
    ready_while_locked(victim);

    task_delete(victim);
    EXPECT_TRUE(list_is_empty(&deferred_ready_list));

    EXPECT_EQ(scheduler_unlock(), 0) << "nothing is left to ready";
    EXPECT_EQ(list_tasks(&deleted_task_list), (Tasks{victim}));
    EXPECT_TRUE(list_is_empty(&ready_lists[5]));
    EXPECT_TRUE(kernel_lists_sound());
}

// Traces the counters through two deletions and three reclaim calls. The pending count goes 2, 1,
// 0 and the task count 3, 2, 1, while the heap falls by two blocks per released task, back to the
// level with only the running task. The third call finds nothing pending and must not push either
// counter lower.
TEST_F(TaskDelete, ReclaimReleasesOneTaskPerCallOldestFirst) {
    const uint32_t live_at_start = hosted_heap_live_blocks();
    TaskHandle running = make_task("running", 4);
    const uint32_t live_with_one = hosted_heap_live_blocks();
    TaskHandle first = make_task("first", 2);
    TaskHandle second = make_task("second", 3);
    make_current(running);
    task_delete(first);
    task_delete(second);
    // Stops the test here if parking failed, since the figures below all start from two parked
    // tasks out of three.
    ASSERT_EQ(deleted_tasks_pending, 2);
    ASSERT_EQ(task_count, 3);

    reclaim_deleted_tasks();
    EXPECT_EQ(deleted_tasks_pending, 1);
    EXPECT_EQ(task_count, 2);
    EXPECT_EQ(list_tasks(&deleted_task_list), (Tasks{second}));
    EXPECT_EQ(hosted_heap_live_blocks(), live_with_one + 2) << "record and stack of one task";

    reclaim_deleted_tasks();
    EXPECT_EQ(deleted_tasks_pending, 0);
    EXPECT_EQ(task_count, 1);
    EXPECT_TRUE(list_is_empty(&deleted_task_list));
    EXPECT_EQ(hosted_heap_live_blocks(), live_with_one);

    reclaim_deleted_tasks();
    EXPECT_EQ(deleted_tasks_pending, 0);
    EXPECT_EQ(task_count, 1);
    EXPECT_EQ(scheduler_lock_depth, 0);
    // Shows that creating a task does raise the block count, so the equalities above compare a
    // figure that moves.
    EXPECT_GT(live_with_one, live_at_start);
}

TEST_F(TaskDelete, ReclaimWithACountButAnEmptyListChangesNothing) {
    (void)make_task("task", 4);
    // Set by hand so that the count and the list disagree. Reclaim must look at the list itself
    // before taking a task from it, and may lower the counters only for a task it has released.
    // The lock depth of 0 at the end shows that this path also leaves the lock balanced.
    deleted_tasks_pending = 1;
    const uint32_t live_before = hosted_heap_live_blocks();

    reclaim_deleted_tasks();

    EXPECT_EQ(deleted_tasks_pending, 1);
    EXPECT_EQ(task_count, 1);
    EXPECT_EQ(hosted_heap_live_blocks(), live_before);
    EXPECT_EQ(scheduler_lock_depth, 0);
}

TEST_F(TaskDelete, ReclaimWithNothingPendingDoesNotEvenTakeTheLock) {
    (void)make_task("task", 4);
    // A wanted switch that any unlock would settle and clear.
    switch_deferred = 1;

    reclaim_deleted_tasks();

    // The flag is the real evidence here. A lock depth of 0 alone could not tell, because a
    // balanced lock and unlock would end at 0 too.
    EXPECT_EQ(switch_deferred, 1);
    EXPECT_EQ(scheduler_lock_depth, 0);
}

// Creation and deletion advance the same counter: a gets 0, b gets 1, deleting b uses up 2, and c
// gets 3. Creation numbers are therefore not a count of the tasks created.
TEST_F(TaskDelete, ACreationAfterADeletionSkipsOneNumber) {
    TaskHandle a = make_task("a", 4);
    TaskHandle b = make_task("b", 3);
    ASSERT_EQ(a->creation_number, 0);
    ASSERT_EQ(b->creation_number, 1);
    task_delete(b);
    EXPECT_EQ(make_task("c", 3)->creation_number, 3);
}

struct FirstTaskDeletion {
    std::vector<uint16_t> priorities;  // created in this order
    // Selects how the first task is named to task_delete: by its handle or by null. Both have to
    // reach the same code for deleting the current task.
    bool by_own_handle;
    int chosen;  // index of the new first task, -1 for none
};

class DeleteFirstTaskBeforeStart : public KernelCore,
                                   public ::testing::WithParamInterface<FirstTaskDeletion> {};

// Before the start, current_task is the task that would run first, and a later creation of equal
// priority takes that place. With priorities 5, 5, 5 the task at index 2 is therefore the one
// deleted.
TEST_P(DeleteFirstTaskBeforeStart, ChoosesTheNextReadyTaskOfTheHighestPriority) {
    const FirstTaskDeletion& c = GetParam();
    std::vector<TaskHandle> created;
    for (uint16_t priority : c.priorities) {
        created.push_back(make_task("task", priority));
    }
    // Saved before the call, because the deletion replaces current_task and the parked task could
    // not be named afterwards.
    TaskHandle first = current_task;

    task_delete(c.by_own_handle ? first : nullptr);  // returns: nothing runs yet

    // The sign is tested before the cast, so -1 stands for null and is not turned into a huge
    // index.
    EXPECT_EQ(current_task, c.chosen < 0 ? nullptr : created[static_cast<size_t>(c.chosen)]);
    EXPECT_EQ(list_tasks(&deleted_task_list), (Tasks{first}));
    EXPECT_EQ(deleted_tasks_pending, 1);
    EXPECT_EQ(scheduler_running, 0);
    EXPECT_TRUE(kernel_lists_sound());
}

// In the first two cases index 1, priority 9, is deleted and index 0 at priority 3 takes over.
// With 3, 5, 5 index 2 goes and index 1 remains at the same level. With 5, 5, 5 index 2 goes
// again, and the step after it wraps round the ring to index 0.
INSTANTIATE_TEST_SUITE_P(Cases, DeleteFirstTaskBeforeStart,
                         ::testing::Values(
                             // Down to the next priority that has a ready task.
                             FirstTaskDeletion{{3, 9}, false, 0},
                             FirstTaskDeletion{{3, 9}, true, 0},
                             // The other task of the same priority.
                             FirstTaskDeletion{{3, 5, 5}, false, 1},
                             // The round-robin successor of the deleted task: the cursor steps
                             // from where the deleted task stood.
                             FirstTaskDeletion{{5, 5, 5}, false, 0},
                             // None left: no first task.
                             FirstTaskDeletion{{6}, false, -1}, FirstTaskDeletion{{6}, true, -1}));

// The lock does not postpone the choice before the start: current_task changes inside task_delete,
// no switch is left marked, and the unlock reports 0 and leaves the choice alone.
TEST_F(TaskDelete, DeletingTheFirstTaskUnderTheLockBeforeStartStillChoosesAnother) {
    TaskHandle second = make_task("second", 4);
    TaskHandle first = make_task("first", 8);
    ASSERT_EQ(current_task, first);
    scheduler_lock();
    task_delete(nullptr);
    EXPECT_EQ(current_task, second) << "no handler exists yet to make up a deferred choice";
    EXPECT_EQ(switch_deferred, 0);
    EXPECT_EQ(scheduler_unlock(), 0);
    EXPECT_EQ(current_task, second);
}

TEST_F(TaskDelete, DeletingAnotherTaskBeforeStartKeepsTheFirstTask) {
    TaskHandle first = make_task("first", 7);
    TaskHandle other = make_task("other", 7);
    ASSERT_EQ(current_task, other);
    task_delete(first);
    EXPECT_EQ(current_task, other);
    // The cursor must stay on the first task's item, because the next round-robin choice at this
    // priority steps on from there.
    EXPECT_EQ(ready_lists[7].cursor, &other->state_item);
}

// The new task has priority 1, lower than the deleted 6, and still becomes first because
// current_task is null. The count of 2 includes the parked task, which has not been reclaimed. Its
// creation number is 2, since the first creation took 0 and the deletion used up 1.
TEST_F(TaskDelete, AfterTheOnlyTaskIsDeletedTheNextCreationBecomesFirstWithoutNewLists) {
    TaskHandle gone = make_task("gone", 6);
    task_delete(nullptr);
    ASSERT_EQ(current_task, nullptr);

    TaskHandle next = make_task("next", 1);

    EXPECT_EQ(current_task, next);
    EXPECT_EQ(list_tasks(&deleted_task_list), (Tasks{gone}))
        << "the lists were not brought up again";
    EXPECT_EQ(task_count, 2);
    EXPECT_EQ(next->creation_number, 2);
}

}  // namespace
