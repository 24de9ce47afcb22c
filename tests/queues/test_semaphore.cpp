// Counting semaphores driven directly by one task: the counts between zero
// and the maximum, and the counts creation refuses.
#include <gtest/gtest.h>

#include "port/hosted_linux/hosted_heap.h"
#include "queues/queue.h"
#include "tests/kernel/waiting_task.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

// The one task made here is the current task of the direct calls below. Its two heap blocks,
// record and stack, are the baseline for the heap count in the refusal test.
class SemaphoreDirect : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        (void)make_task("self", 5);
    }
};

TEST_F(SemaphoreDirect, CountsBetweenZeroAndItsMaximum) {
    QueueHandle semaphore = semaphore_create(5, 2);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(semaphore->capacity, 5);
    EXPECT_EQ(semaphore->item_bytes, 0);
    EXPECT_EQ(semaphore->items_held, 2);
    EXPECT_NE(semaphore->storage_start, nullptr) << "a semaphore is no mutex";
    EXPECT_EQ(queue_get_kind(semaphore), KIND_COUNTING_SEMAPHORE);
    // Starting from 2 of 5, three gives take the count to 3, 4 and 5. The fourth finds it at the
    // maximum and, with no time to wait, gives 0. Two takes then leave 3.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(queue_send(semaphore, nullptr, 0, SEND_AT_BACK), 1) << i;
    }
    EXPECT_EQ(queue_send(semaphore, nullptr, 0, SEND_AT_BACK), 0);
    EXPECT_EQ(queue_receive(semaphore, nullptr, 0, 0), 1);
    EXPECT_EQ(queue_receive(semaphore, nullptr, 0, 0), 1);
    EXPECT_EQ(queue_item_count(semaphore), 3);
}

TEST_F(SemaphoreDirect, ImpossibleCountsAreRefused) {
    EXPECT_EQ(semaphore_create(0, 0), nullptr);
    EXPECT_EQ(semaphore_create(3, 4), nullptr) << "a count above the maximum";
    // A refused creation must keep no memory: a third live block would be one left over from
    // either attempt.
    EXPECT_EQ(hosted_heap_live_blocks(), 2u) << "only the task's record and stack";
    // A start count equal to the maximum is still accepted, so 3 of 3 is full at once and the
    // first give is refused.
    QueueHandle full = semaphore_create(3, 3);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(queue_send(full, nullptr, 0, SEND_AT_BACK), 0);
}

}  // namespace
