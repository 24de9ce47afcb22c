// The critical-section send and receive on the running scheduler (manual
// ticks, a driver raising them): they wait and time out as queue_send and
// queue_receive do, with interrupts disabled where those lock the queue.
#include <gtest/gtest.h>

#include "kernel/task_control.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/queues/one_item_queue_scenario.h"

using namespace tick86::kernel;

namespace {


class CriticalSendReceive : public OneItemQueueScenario {};

void critical_sender(void*) {
    const uint32_t b = 2;
    const TickType began = tick_count;
    trace_put_number('s', queue_send_critical(queue, &b, 5, SEND_AT_BACK));
    trace_put_number('t', static_cast<TickType>(tick_count - began));
    trace_put_number('l', static_cast<unsigned>(queue->send_lock + 1));
    trace_put_number('l', static_cast<unsigned>(queue->receive_lock + 1));
    end_scenario();
}

TEST_F(CriticalSendReceive, ACriticalSendToAFullQueueFailsAtItsLimitWithoutTheQueueLock) {
    put(1);
    spawn(critical_sender, "sender", 5);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "s0,t5,l0,l0,");
}

void critical_receiver(void*) {
    uint32_t value = 0;
    trace_put_number('r', queue_receive_critical(queue, &value, WAIT_FOREVER, 0));
    trace_put_number('v', value);
    trace_put_number('t', tick_count);
    end_scenario();
}

void sends_at_7(void*) {
    task_delay(7);
    const uint32_t value = 77;
    (void)queue_send_critical(queue, &value, 0, SEND_AT_BACK);
    trace_put('X');
    for (;;) {
        task_delay(1000);
    }
}

TEST_F(CriticalSendReceive, ACriticalReceiveWithoutLimitWaitsForTheItem) {
    spawn(critical_receiver, "receiver", 5);
    spawn(sends_at_7, "sender", 3);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "r1,v77,t7,");
}

}  // namespace
