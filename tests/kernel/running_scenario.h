// Scenarios on the running hosted port in manual tick mode. Tasks record
// tokens (tests/scenario/trace.h) and never assert or allocate; the test
// compares the whole record after the scheduler has stopped.
//
// The driver, a low-priority task, raises one tick per pass, so time moves
// only when every more urgent task is blocked, and always at the same
// points of the code. It is also the watchdog: after `driver_tick_limit`
// ticks it records "!" and stops the scheduler, so a scenario that goes
// wrong fails on its record instead of hanging.
#ifndef TICK86_TESTS_KERNEL_RUNNING_SCENARIO_H
#define TICK86_TESTS_KERNEL_RUNNING_SCENARIO_H

#include <gtest/gtest.h>

#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"
#include "tests/scenario/trace.h"
#include "tests/support/kernel_fixture.h"

inline uint32_t driver_tick_limit = 1000;

inline void tick_driver(void*) {
    for (uint32_t ticks = 0;; ++ticks) {
        if (ticks == driver_tick_limit) {
            trace_put('!');
            scheduler_stop();
        }
        hosted_raise_tick();
    }
}

// Stops the scheduler from a task, once its part of the record is written.
[[noreturn]] inline void end_scenario() { scheduler_stop(); }

class RunningScenario : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        trace_clear();
        driver_tick_limit = 1000;
        hosted_detach_all_interrupts();
    }
    void TearDown() override {
        hosted_detach_all_interrupts();
        KernelTest::TearDown();
    }
    static TaskHandle spawn(TaskFunction body, const char* name, uint16_t priority,
                            void* parameter = nullptr, uint16_t stack_words = TEST_STACK_WORDS) {
        TaskHandle handle = nullptr;
        EXPECT_EQ(
            task_create(body, name, stack_words, parameter, priority, &handle, nullptr, nullptr),
            1);
        return handle;
    }
    static void spawn_driver(uint16_t priority = 1, uint16_t stack_words = TEST_STACK_WORDS) {
        (void)spawn(tick_driver, "driver", priority, nullptr, stack_words);
    }
};

#endif
