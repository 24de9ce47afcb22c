// Mutexes driven directly by one task: the records creation leaves, the
// holder, the recursive counts, and takes in main before the start.
#include <gtest/gtest.h>

#include "port/hosted_linux/hosted_heap.h"
#include "queues/queue.h"
#include "tests/kernel/waiting_task.h"
#include "tests/support/fault_note.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

class MutexDirect : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        other = make_task("other", 3);
        self = make_task("self", 5);
        mutex = mutex_create(44);
        ASSERT_NE(mutex, nullptr);
        // The calls are made as by the running task `self` (in main the
        // caller is no task). Nothing here may switch: no task readied or
        // created outranks the one named running.
        scheduler_running = 1;
    }
    TaskHandle other = nullptr;
    TaskHandle self = nullptr;
    QueueHandle mutex = nullptr;
};

TEST_F(MutexDirect, ANewMutexIsFree) {
    EXPECT_EQ(mutex->storage_start, nullptr);
    EXPECT_EQ(mutex->holder, nullptr);
    EXPECT_EQ(mutex->write_slot, nullptr);
    EXPECT_EQ(mutex->nesting, 0);
    EXPECT_EQ(mutex->items_held, 1);
    EXPECT_EQ(mutex->capacity, 1);
    EXPECT_EQ(mutex->item_bytes, 0);
    EXPECT_EQ(mutex->receive_lock, LOCK_OPEN);
    EXPECT_EQ(mutex->send_lock, LOCK_OPEN);
    EXPECT_TRUE(list_is_empty(&mutex->senders_waiting));
    EXPECT_TRUE(list_is_empty(&mutex->receivers_waiting));
    EXPECT_EQ(queue_get_kind(mutex), 44);
}

TEST_F(MutexDirect, CreationFailsWhenTheHeapIsFull) {
    hosted_heap_fail_after(0);
    EXPECT_EQ(mutex_create(0), nullptr);
}

TEST_F(MutexDirect, TheHolderIsTheTaskThatTookIt) {
    EXPECT_EQ(mutex_current_holder(mutex), nullptr);
    ASSERT_EQ(queue_receive(mutex, nullptr, 0, 0), 1);
    EXPECT_EQ(mutex_current_holder(mutex), self);
    EXPECT_EQ(queue_receive(mutex, nullptr, 0, 0), 0) << "not recursive this way";
    ASSERT_EQ(queue_send(mutex, nullptr, 0, SEND_AT_BACK), 1);
    EXPECT_EQ(mutex_current_holder(mutex), nullptr);
    // A give to a free mutex finds it full and changes nothing.
    EXPECT_EQ(queue_send(mutex, nullptr, 0, SEND_AT_BACK), 0);
    EXPECT_EQ(mutex->items_held, 1);
    // Queues and semaphores have no holder.
    EXPECT_EQ(mutex_current_holder(queue_create(2, 2, 0)), nullptr);
    EXPECT_EQ(mutex_current_holder(semaphore_create(2, 1)), nullptr);
}

TEST_F(MutexDirect, RecursiveTakesAreCountedAndGivenBackByTheLast) {
    EXPECT_EQ(mutex_acquire_nested(mutex, 0), 1);
    EXPECT_EQ(mutex->items_held, 0);
    EXPECT_EQ(mutex_acquire_nested(mutex, 0), 1);
    EXPECT_EQ(mutex_acquire_nested(mutex, 0), 1);
    EXPECT_EQ(mutex->nesting, 3);
    EXPECT_EQ(mutex_release_nested(mutex), 1);
    EXPECT_EQ(mutex_release_nested(mutex), 1);
    EXPECT_EQ(mutex->nesting, 1);
    EXPECT_EQ(mutex_current_holder(mutex), self);
    EXPECT_EQ(mutex_release_nested(mutex), 1);
    EXPECT_EQ(mutex->nesting, 0);
    EXPECT_EQ(mutex_current_holder(mutex), nullptr);
    EXPECT_EQ(mutex->items_held, 1);
}

TEST_F(MutexDirect, OnlyTheHolderGivesBack) {
    const FaultNote note(FaultReason::release_without_take);
    EXPECT_EQ(mutex_release_nested(mutex), 0) << "free";
    ASSERT_EQ(mutex_acquire_nested(mutex, 0), 1);
    current_task = other;
    EXPECT_EQ(mutex_release_nested(mutex), 0);
    EXPECT_EQ(mutex->nesting, 1);
    EXPECT_EQ(mutex->holder, self);
    EXPECT_EQ(mutex->items_held, 0);
    EXPECT_EQ(mutex_acquire_nested(mutex, 0), 0) << "held by another task, no wait allowed";
    EXPECT_EQ(mutex->nesting, 1);
    EXPECT_EQ(note.count(), FaultNote::expected(2));
}

TEST_F(MutexDirect, TheLastGiveWakesTheFirstTaker) {
    ASSERT_EQ(mutex_acquire_nested(mutex, 0), 1);
    TaskHandle taker = make_task("taker", 2);
    TaskHandle urgent = make_task("urgent", 4);
    current_task = self;
    wait_as(taker, &mutex->receivers_waiting, WAIT_FOREVER);
    wait_as(urgent, &mutex->receivers_waiting, WAIT_FOREVER);
    EXPECT_EQ(mutex_release_nested(mutex), 1);
    EXPECT_EQ(urgent->state_item.home_list, &ready_lists[4]);
    EXPECT_EQ(list_tasks(&mutex->receivers_waiting), (std::vector<TaskHandle>{taker}));
}

// In main before the start (and after the end) the caller is no task: a
// take succeeds with no holder recorded (so main's takes do not nest), the
// nested release and the give free the mutex, and a task created meanwhile
// is not the holder.
class MutexBeforeTheStart : public KernelTest {};

TEST_F(MutexBeforeTheStart, ATakeInMainRecordsNoHolderWithOrWithoutTasks) {
    for (const bool with_a_task : {false, true}) {
        SCOPED_TRACE(with_a_task ? "a task created" : "no task yet");
        kernel_test_reset();
        const FaultNote note(FaultReason::blocking_before_start);
        if (with_a_task) {
            (void)make_task("first", 4);
        }
        QueueHandle mutex = mutex_create(0);
        ASSERT_NE(mutex, nullptr);
        ASSERT_EQ(queue_receive(mutex, nullptr, 0, 0), 1);
        EXPECT_EQ(mutex->items_held, 0) << "taken";
        EXPECT_EQ(mutex_current_holder(mutex), nullptr);
        EXPECT_EQ(queue_receive(mutex, nullptr, 5, 0), 0) << "held: no wait before the start";
        ASSERT_EQ(queue_send(mutex, nullptr, 0, SEND_AT_BACK), 1);
        EXPECT_EQ(mutex->items_held, 1) << "free again";
        // The recursive pair: main's take records no holder, so a second
        // one finds the mutex held by nobody it can tell apart from main.
        EXPECT_EQ(mutex_acquire_nested(mutex, 0), 1);
        EXPECT_EQ(mutex->nesting, 1);
        EXPECT_EQ(mutex->items_held, 0);
        EXPECT_EQ(mutex_current_holder(mutex), nullptr);
        EXPECT_EQ(mutex_acquire_nested(mutex, 0), 0) << "main's takes do not nest";
        EXPECT_EQ(mutex->nesting, 1);
        EXPECT_EQ(mutex_release_nested(mutex), 1);
        EXPECT_EQ(mutex->items_held, 1);
        EXPECT_EQ(mutex->nesting, 0);
        if (with_a_task) {
            EXPECT_EQ(current_task->held_mutexes, nullptr) << "the task holds nothing";
        }
        EXPECT_EQ(note.count(), FaultNote::expected(1)) << "the take with a time limit";
    }
}

}  // namespace
