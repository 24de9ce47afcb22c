// The queue object: creation, reset, deletion and the information calls.
#include <gtest/gtest.h>

#include "kernel/invariants.h"
#include "port/hosted_linux/hosted_heap.h"
#include "queues/queue.h"
#include "tests/kernel/waiting_task.h"
#include "tests/support/interrupts_disabled.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

// Builds queues with different shapes and compares the record's fields, the wait lists and the
// heap's live block count with what each call should leave behind. The scheduler never runs: where
// a test needs a waiting task, wait_as puts it on one of the queue's wait lists directly. Several
// tests compare the block count with an absolute number, so they rely on starting with no live
// heap blocks.
class QueueObject : public KernelTest {};

TEST_F(QueueObject, ANewQueueIsEmptyAndOpen) {
    const uint32_t blocks_before = hosted_heap_live_blocks();
    QueueHandle queue = queue_create(3, 2, 11);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(hosted_heap_live_blocks(), blocks_before + 2) << "the record and its storage";
    EXPECT_NE(queue->storage_start, nullptr);
    // Three slots of 2 bytes make 6. The extra byte that every storage area gets is not counted in
    // storage_end.
    EXPECT_EQ(queue->storage_end, queue->storage_start + 6);
    EXPECT_EQ(queue->write_slot, queue->storage_start);
    // read_slot starts on the last slot, (3 - 1) * 2 = 4 bytes in, because a receive steps it
    // before copying; the first receive therefore wraps to slot 0, where the first back send
    // wrote.
    EXPECT_EQ(queue->read_slot, queue->storage_start + 4);
    EXPECT_EQ(queue->items_held, 0);
    EXPECT_EQ(queue->capacity, 3);
    EXPECT_EQ(queue->item_bytes, 2);
    EXPECT_EQ(queue->receive_lock, LOCK_OPEN);
    EXPECT_EQ(queue->send_lock, LOCK_OPEN);
    EXPECT_TRUE(list_is_empty(&queue->senders_waiting));
    EXPECT_TRUE(list_is_empty(&queue->receivers_waiting));
    EXPECT_EQ(queue_get_kind(queue), 11);
    EXPECT_EQ(queue_get_trace_number(queue), 0);
    EXPECT_EQ(queue_item_count(queue), 0);
}

TEST_F(QueueObject, ItemsOfSizeZeroStillGetAStorageByte) {
    QueueHandle queue = queue_create(1, 0, 0);
    ASSERT_NE(queue, nullptr);
    EXPECT_NE(queue->storage_start, nullptr);
    // With no item bytes the end and both positions coincide with the start, so the positions say
    // nothing about how full the queue is; items_held alone does.
    EXPECT_EQ(queue->storage_end, queue->storage_start);
    EXPECT_EQ(queue->write_slot, queue->storage_start);
    EXPECT_EQ(queue->read_slot, queue->storage_start);
}

TEST_F(QueueObject, RefusedSizesAllocateNothing) {
    struct Case {
        uint16_t capacity;
        uint16_t item_bytes;
    };
    // Capacity 0; and storage areas whose size (slots plus one byte) does
    // not fit in 16 bits, which a 16-bit computation would cut short.
    for (const Case c : {Case{0, 4}, Case{0, 0}, Case{256, 256}, Case{2, 0x8000}, Case{0xFFFF, 1},
                         Case{0xFFFF, 0xFFFF}}) {
        SCOPED_TRACE(::testing::Message() << c.capacity << " x " << c.item_bytes);
        // 256 x 256 and 2 x 0x8000 both need 65536 slot bytes plus one, which 16 bits would cut to
        // 1; 0xFFFF x 1 plus one would become 0. Capacity 0 is refused even with items of size
        // zero, although capacity 1 with such items is accepted.
        EXPECT_EQ(queue_create(c.capacity, c.item_bytes, 0), nullptr);
        EXPECT_EQ(hosted_heap_live_blocks(), 0u);
    }
    // The largest area that fits: 65535 bytes.
    QueueHandle largest = queue_create(0xFFFE, 1, 0);
    ASSERT_NE(largest, nullptr);
    // 0xFFFE one-byte slots and the extra byte make 65535, the last size that fits in 16 bits.
    EXPECT_EQ(largest->storage_end - largest->storage_start, 0xFFFE);
    EXPECT_EQ(queue_delete(largest), 1);
}

TEST_F(QueueObject, CreationFailsCleanlyWhenTheHeapIsFull) {
    // The argument is the number of allocations that still succeed: with 0 the record itself
    // cannot be had, with 1 the storage fails after the record was obtained, and creation must
    // undo that first step.
    hosted_heap_fail_after(0);
    EXPECT_EQ(queue_create(4, 4, 0), nullptr);
    hosted_heap_fail_after(1);  // the record, not the storage
    EXPECT_EQ(queue_create(4, 4, 0), nullptr);
    EXPECT_EQ(hosted_heap_live_blocks(), 0u) << "the record is given back";
}

TEST_F(QueueObject, ResetEmptiesAQueueWithoutWaiters) {
    QueueHandle queue = queue_create(3, 2, 0);
    const uint16_t item = 0x1234;
    ASSERT_EQ(queue_send(queue, &item, 0, SEND_AT_BACK), 1);
    ASSERT_EQ(queue_send(queue, &item, 0, SEND_AT_BACK), 1);
    queue_set_trace_number(queue, 9);
    // The two sends left write_slot on slot 2, so its return to slot 0 is the work of the reset.
    // The trace number is set beforehand to show that a reset keeps it.
    EXPECT_EQ(queue_reset(queue, 0), 1);
    EXPECT_EQ(queue->items_held, 0);
    EXPECT_EQ(queue->write_slot, queue->storage_start);
    EXPECT_EQ(queue->read_slot, queue->storage_start + 4);
    EXPECT_EQ(queue_get_trace_number(queue), 9);
}

TEST_F(QueueObject, ResetIsRefusedWhileATaskWaitsUnlessTheQueueIsNew) {
    TaskHandle waiter = make_task("waiter", 3);
    (void)make_task("other", 5);
    QueueHandle queue = queue_create(3, 2, 0);
    const uint16_t item = 7;
    ASSERT_EQ(queue_send(queue, &item, 0, SEND_AT_BACK), 1);
    uint16_t out = 0;
    // One item in and out moves write_slot to slot 1 and read_slot to slot 0, away from their
    // starting places, so a refused reset that still touched them would show below.
    ASSERT_EQ(queue_receive(queue, &out, 0, 0), 1);
    wait_as(waiter, &queue->receivers_waiting, WAIT_FOREVER);
    uint8_t* const write_slot = queue->write_slot;
    uint8_t* const read_slot = queue->read_slot;
    // Being nonzero does not make the argument mean a new queue: 2 and 0xFFFF are refused just
    // like 0.
    for (uint16_t is_new : {0, 2, 0xFFFF}) {
        EXPECT_EQ(queue_reset(queue, is_new), 0) << is_new;
        EXPECT_EQ(queue->write_slot, write_slot);
        EXPECT_EQ(queue->read_slot, read_slot);
        EXPECT_EQ(list_tasks(&queue->receivers_waiting), (std::vector<TaskHandle>{waiter}));
    }
}

TEST_F(QueueObject, DeletionFreesTheRecordAndTheStorage) {
    QueueHandle queue = queue_create(2, 8, 0);
    ASSERT_EQ(hosted_heap_live_blocks(), 2u);
    EXPECT_EQ(queue_delete(queue), 1);
    EXPECT_EQ(hosted_heap_live_blocks(), 0u);
    // A mutex goes through the same queue_delete, which must therefore cope with a record that has
    // no storage block.
    QueueHandle mutex = mutex_create(0);
    ASSERT_EQ(hosted_heap_live_blocks(), 1u) << "a mutex has no storage";
    EXPECT_EQ(queue_delete(mutex), 1);
    EXPECT_EQ(hosted_heap_live_blocks(), 0u);
}

TEST_F(QueueObject, DeletionIsRefusedWhileATaskWaits) {
    TaskHandle waiter = make_task("waiter", 3);
    (void)make_task("other", 5);
    QueueHandle queue = queue_create(1, 4, 0);
    // A limited wait, so that the clock can end it later. Freeing the queue now would leave the
    // waiter linked into a list inside freed memory.
    wait_as(waiter, &queue->senders_waiting, 50);
    const uint32_t blocks = hosted_heap_live_blocks();
    EXPECT_EQ(queue_delete(queue), 0);
    EXPECT_EQ(hosted_heap_live_blocks(), blocks) << "nothing freed";
    EXPECT_EQ(list_tasks(&queue->senders_waiting), (std::vector<TaskHandle>{waiter}));
    // Still intact: the tick ends the wait and unlinks the waiter from it.
    for (int tick = 0; tick < 50; ++tick) {
        // Fifty ticks use up exactly the limit of 50 given to wait_as; after the last, no waiter
        // is left and deletion is accepted.
        with_interrupts_disabled(kernel_tick);  // as the port's tick runs it
    }
    EXPECT_TRUE(list_is_empty(&queue->senders_waiting));
    EXPECT_EQ(queue_delete(queue), 1);
}

// The queues add their invariant to the kernel's check (checked build).
TEST_F(QueueObject, AQueueHoldingMoreThanItsCapacityBreaksTheInvariants) {
    (void)make_task("self", 5);
    QueueHandle queue = queue_create(2, 1, 0);
    ASSERT_NE(queue, nullptr);
    // A clean result first shows that the later report comes from the changed count and nothing
    // else.
    EXPECT_EQ(kernel_invariant_violation(), nullptr);
    queue->items_held = 3;
    const char* broken = kernel_invariant_violation();
    // Put back before the assertions, because a failing ASSERT_NE leaves the test at once and
    // would otherwise leave the queue broken.
    queue->items_held = 0;
    ASSERT_NE(broken, nullptr);
    EXPECT_STREQ(broken, "a queue holds more items than its capacity");
}

TEST_F(QueueObject, InformationCalls) {
    QueueHandle queue = queue_create(4, 1, 5);
    queue_set_trace_number(queue, 7);
    EXPECT_EQ(queue_get_trace_number(queue), 7);
    EXPECT_EQ(queue_get_kind(queue), 5);
    const uint8_t byte = 1;
    (void)queue_send(queue, &byte, 0, SEND_AT_BACK);
    (void)queue_send(queue, &byte, 0, SEND_AT_BACK);
    EXPECT_EQ(queue_item_count(queue), 2);
    EXPECT_EQ(queue_item_count_from_interrupt(queue), 2);
    // Two items in four slots is neither empty nor full, so both calls must answer 0; the next two
    // sends reach the capacity.
    EXPECT_EQ(queue_is_empty_from_interrupt(queue), 0);
    EXPECT_EQ(queue_is_full_from_interrupt(queue), 0);
    (void)queue_send(queue, &byte, 0, SEND_AT_BACK);
    (void)queue_send(queue, &byte, 0, SEND_AT_BACK);
    EXPECT_EQ(queue_is_full_from_interrupt(queue), 1);
    QueueHandle empty = queue_create(1, 1, 0);
    EXPECT_EQ(queue_is_empty_from_interrupt(empty), 1);
    // The caller passes no kind here: semaphore_create sets it in the record itself.
    EXPECT_EQ(queue_get_kind(semaphore_create(3, 0)), KIND_COUNTING_SEMAPHORE);
}

}  // namespace
