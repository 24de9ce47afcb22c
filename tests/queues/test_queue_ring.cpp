// Items in the ring: back and front sends, peeks, and the wrap of
// read_slot and write_slot, on a queue of three 2-byte slots. No task ever
// has to wait here.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "queues/queue.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

// Sends and receives on a small ring, then turns the record's raw pointers into slot numbers to
// see where items landed. write_slot is the slot the next back send fills, and it steps after the
// copy. read_slot lies one slot before the oldest item: a receive steps it and then copies, while
// a front send writes on it and then steps it back. The helpers pass a wait of 0, so a full or
// empty queue answers 0 at once.
class QueueRing : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        (void)make_task("caller", 5);
        queue = queue_create(3, 2, 0);
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use the
        // queue without checking it again.
        ASSERT_NE(queue, nullptr);
    }
    // Byte offset divided by the 2-byte item size: storage_start + 4 is slot 2. The result is a
    // valid slot only for positions before storage_end.
    int slot_of(const uint8_t* position) const {
        return static_cast<int>((position - queue->storage_start) / 2);
    }
    // Reads the slot whether or not it holds an item, without moving any position. The memcpy
    // avoids reading a uint16_t through a byte pointer.
    uint16_t slot_value(int slot) const {
        uint16_t value = 0;
        memcpy(&value, queue->storage_start + 2 * slot, 2);
        return value;
    }
    uint16_t send(uint16_t value, uint16_t position) {
        return queue_send(queue, &value, 0, position);
    }
    // Receives until the queue reports empty, so it consumes the items and moves read_slot; checks
    // on positions or items_held must come before it.
    std::vector<uint16_t> drain() {
        std::vector<uint16_t> values;
        uint16_t value = 0;
        while (queue_receive(queue, &value, 0, 0) == 1) {
            values.push_back(value);
        }
        return values;
    }
    QueueHandle queue = nullptr;
};

TEST_F(QueueRing, ABackSendWritesTheWriteSlotAndStepsIt) {
    ASSERT_EQ(send(0xA1, SEND_AT_BACK), 1);
    EXPECT_EQ(slot_value(0), 0xA1);
    EXPECT_EQ(slot_of(queue->write_slot), 1);
    EXPECT_EQ(slot_of(queue->read_slot), 2);
    EXPECT_EQ(drain(), (std::vector<uint16_t>{0xA1}));
}

TEST_F(QueueRing, AFrontSendWritesTheReadSlotAndStepsItBack) {
    ASSERT_EQ(send(0xB2, SEND_AT_FRONT), 1);
    EXPECT_EQ(slot_value(2), 0xB2);
    // The item went into slot 2, where read_slot started, and read_slot stepped back to 1; the
    // next receive steps forward to 2 and finds it.
    EXPECT_EQ(slot_of(queue->read_slot), 1);
    EXPECT_EQ(slot_of(queue->write_slot), 0);
    EXPECT_EQ(drain(), (std::vector<uint16_t>{0xB2}));
}

TEST_F(QueueRing, AFrontSendIsReadBeforeEverythingHeld) {
    ASSERT_EQ(send(1, SEND_AT_BACK), 1);
    ASSERT_EQ(send(2, SEND_AT_FRONT), 1);
    ASSERT_EQ(send(3, SEND_AT_BACK), 1);
    EXPECT_EQ(send(4, SEND_AT_FRONT), 0) << "full";
    // The values 1, 3 and 2 lie in slots 0, 1 and 2, with read_slot on 1. Receives visit slots 2,
    // 0 and 1, giving 2, 1, 3.
    EXPECT_EQ(drain(), (std::vector<uint16_t>{2, 1, 3}));
}

TEST_F(QueueRing, AFrontSendAtSlotZeroWrapsReadSlotToTheLastSlot) {
    // Bring read_slot to slot 0: one item in and out.
    ASSERT_EQ(send(9, SEND_AT_BACK), 1);
    ASSERT_EQ(drain(), (std::vector<uint16_t>{9}));
    ASSERT_EQ(slot_of(queue->read_slot), 0);
    ASSERT_EQ(send(5, SEND_AT_FRONT), 1);
    EXPECT_EQ(slot_value(0), 5);
    // There is no slot before 0, so the step back goes to slot 2; the next receive wraps forward
    // again to slot 0, where the 5 lies.
    EXPECT_EQ(slot_of(queue->read_slot), 2);
    EXPECT_EQ(drain(), (std::vector<uint16_t>{5}));
}

TEST_F(QueueRing, ABackSendAtTheLastSlotWrapsWriteSlotToSlotZero) {
    ASSERT_EQ(send(1, SEND_AT_BACK), 1);
    ASSERT_EQ(send(2, SEND_AT_BACK), 1);
    ASSERT_EQ(slot_of(queue->write_slot), 2);
    ASSERT_EQ(send(3, SEND_AT_BACK), 1);
    EXPECT_EQ(slot_value(2), 3);
    // With all three slots held, write_slot is back on the oldest item. Only the items_held count
    // keeps a further back send from overwriting it.
    EXPECT_EQ(slot_of(queue->write_slot), 0);
    EXPECT_EQ(drain(), (std::vector<uint16_t>{1, 2, 3}));
}

TEST_F(QueueRing, FirstInFirstOutAcrossManyWraps) {
    // One item stays held; each round adds two and takes two, so both
    // positions move two slots on a ring of three and wrap again and again.
    std::vector<uint16_t> received;
    uint16_t next = 0;
    ASSERT_EQ(send(next++, SEND_AT_BACK), 1);
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(send(next++, SEND_AT_BACK), 1);
        // This send fills the ring, as one item is held over from before the round.
        ASSERT_EQ(send(next++, SEND_AT_BACK), 1);
        for (int take = 0; take < 2; ++take) {
            uint16_t value = 0;
            ASSERT_EQ(queue_receive(queue, &value, 0, 0), 1);
            received.push_back(value);
        }
        EXPECT_GE(queue->write_slot, queue->storage_start);
        EXPECT_LT(queue->write_slot, queue->storage_end);
        EXPECT_GE(queue->read_slot, queue->storage_start);
        EXPECT_LT(queue->read_slot, queue->storage_end);
        // The send before the loop left write_slot on slot 1, and each round adds two: slot 0
        // after the first round, 2 after the second, 1 after the third, then the same again.
        EXPECT_EQ(slot_of(queue->write_slot), (1 + 2 * (round + 1)) % 3);
    }
    std::vector<uint16_t> rest = drain();
    received.insert(received.end(), rest.begin(), rest.end());
    // Of the 21 values sent, the rounds take 20 and the drain the last one.
    ASSERT_EQ(received.size(), next);
    for (uint16_t i = 0; i < next; ++i) {
        EXPECT_EQ(received[i], i);
    }
}

TEST_F(QueueRing, APeekLeavesTheItemFirstInLine) {
    ASSERT_EQ(send(10, SEND_AT_BACK), 1);
    ASSERT_EQ(send(20, SEND_AT_BACK), 1);
    uint8_t* const read_slot = queue->read_slot;
    uint16_t value = 0;
    // The last argument, 1, asks for a peek: the item is copied out, but read_slot and items_held
    // stay as they were.
    EXPECT_EQ(queue_receive(queue, &value, 0, 1), 1);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(queue->items_held, 2);
    EXPECT_EQ(queue->read_slot, read_slot);
    EXPECT_EQ(drain(), (std::vector<uint16_t>{10, 20}));
}

TEST_F(QueueRing, FullAndEmptyWithoutWaitingChangeNothing) {
    uint16_t value = 0xEEEE;
    EXPECT_EQ(queue_receive(queue, &value, 0, 0), 0);
    // A receive that fails must not write to the caller's buffer.
    EXPECT_EQ(value, 0xEEEE);
    for (uint16_t i = 0; i < 3; ++i) {
        ASSERT_EQ(send(i, SEND_AT_BACK), 1);
    }
    uint8_t* const write_slot = queue->write_slot;
    EXPECT_EQ(send(99, SEND_AT_BACK), 0);
    EXPECT_EQ(queue->write_slot, write_slot);
    EXPECT_EQ(queue->items_held, 3);
    // Returning at once: neither lock was touched.
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_EQ(queue->send_lock, LOCK_OPEN);
    EXPECT_EQ(queue->receive_lock, LOCK_OPEN);
}

TEST_F(QueueRing, ASemaphoreOnlyCounts) {
    QueueHandle semaphore = queue_create(2, 0, 0);
    // No bytes are copied for items of size zero, so a null item pointer is accepted here and
    // front and back sends have the same effect. The capacity serves as the highest count.
    EXPECT_EQ(queue_send(semaphore, nullptr, 0, SEND_AT_BACK), 1);
    EXPECT_EQ(queue_send(semaphore, nullptr, 0, SEND_AT_FRONT), 1);
    EXPECT_EQ(queue_send(semaphore, nullptr, 0, SEND_AT_BACK), 0);
    EXPECT_EQ(semaphore->items_held, 2);
    EXPECT_EQ(semaphore->write_slot, semaphore->storage_start);
    EXPECT_EQ(semaphore->read_slot, semaphore->storage_start);
    EXPECT_EQ(queue_receive(semaphore, nullptr, 0, 0), 1);
    EXPECT_EQ(queue_receive(semaphore, nullptr, 0, 0), 1);
    EXPECT_EQ(queue_receive(semaphore, nullptr, 0, 0), 0);
}

}  // namespace
