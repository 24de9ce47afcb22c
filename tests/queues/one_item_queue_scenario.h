// A running scenario (manual ticks, a driver raising them) around one queue
// of a single 4-byte item, for the tests of the blocking sends and receives:
// with one slot, one put fills the queue and one take empties it, so every
// test reaches the full and the empty case in one step.
#ifndef TICK86_TESTS_QUEUES_ONE_ITEM_QUEUE_SCENARIO_H
#define TICK86_TESTS_QUEUES_ONE_ITEM_QUEUE_SCENARIO_H

#include <gtest/gtest.h>

#include <stdint.h>

#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"

// The scenario's tasks are plain functions, so the queue is a global, one
// per test file (internal linkage), created again for every test.
namespace {

QueueHandle queue = nullptr;

class OneItemQueueScenario : public RunningScenario {
  protected:
    void SetUp() override {
        RunningScenario::SetUp();
        queue = queue_create(1, sizeof(uint32_t), 0);
        ASSERT_NE(queue, nullptr);
    }
};

// Sends without waiting: fills the empty queue.
inline void put(uint32_t value) { (void)queue_send(queue, &value, 0, SEND_AT_BACK); }

}  // namespace

#endif
