// The handler wakes the task that waits on a port, and the port switches
// to it as the interrupt ends when it outranks the interrupted task: a
// reader waiting for bytes, a writer waiting for room.
#include "drivers/serial/serial_port.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/wait_list.h"
#include "serial_fixture.h"

using namespace tick86::kernel;

namespace {

void some_task(void*) {}

// A task above the two running ones blocks on a wait list as a task in
// serial_read or serial_write does (inside queue_receive or queue_send),
// and `first` runs again.
class SerialWakeTest : public SerialTest {
  protected:
    TaskControlBlock* waiter = nullptr;

    void SetUp() override {
        SerialTest::SetUp();
        ASSERT_EQ(task_create(some_task, "Waiter", 128, nullptr, 6, &waiter, nullptr, nullptr), 1);
        // The task's own memory stays with it.
        heap_free_at_start = block_heap_largest_free(&test_platform_heap);
    }

    void waiter_waits_on(List* wait_list) {
        TaskControlBlock* const running = current_task;
        current_task = waiter;
        task_wait_on_list(wait_list, 100);
        current_task = running;
    }
};

TEST_F(SerialWakeTest, ABlockedReaderRunsAsTheReceiveInterruptEnds) {
    SerialHandle port = open_com(1);
    waiter_waits_on(&port->received->receivers_waiting);
    com1.arrive({0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38});
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(current_task, waiter) << "the woken reader waits for the next tick";
    EXPECT_TRUE(list_is_empty(&port->received->receivers_waiting));
}

TEST_F(SerialWakeTest, ABlockedWriterRunsAsTheTransmitterTakesBytes) {
    SerialSettings settings = com_at_115200(1);
    settings.transmit_queue_bytes = 16;
    SerialHandle port = open(settings);
    const std::vector<uint8_t> bytes(16, 'w');
    EXPECT_EQ(serial_write(port, bytes.data(), 16, 0), 16);
    waiter_waits_on(&port->to_send->senders_waiting);
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(current_task, waiter);
    EXPECT_EQ(com1.transmit_fifo.size(), 16u);
}

TEST_F(SerialWakeTest, BytesNobodyWaitsForSwitchNothing) {
    (void)open_com(1);
    com1.arrive(std::vector<uint8_t>(8, 0x20));
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(current_task, first);
}

}  // namespace
