// The real-time tick source: however long the process sleeps while only
// the idle task can run, the ticks slept are taken one by one (each runs the
// tick processing that wakes the tasks due at it), no task wakes before its
// tick, and tick_count keeps pace with the clock.
#include <gtest/gtest.h>
#include <time.h>

#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"
#include "tests/scenario/trace.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

void exact_sleeper(void* parameter) {
    const TickType ticks = *static_cast<const TickType*>(parameter);
    for (int round = 0; round < 2; ++round) {
        task_delay(ticks);
        // The key still holds the tick the task was filed for. On a loaded
        // machine ticks that came while the process waited for a processor
        // are caught up before the task runs, so it may see a later count,
        // but never an earlier one.
        const TickType due = current_task->state_item.key;
        trace_put(static_cast<TickType>(tick_count - due) < 0x8000 ? '=' : '!');
    }
    for (;;) {
        task_delay(0xFFFF);
    }
}

void stop_when_done(void*) {
    task_delay(120);
    scheduler_stop();
}

double monotonic_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class RealTime : public KernelTest {};

TEST_F(RealTime, SleepingIdleDeliversEveryTickSoNoTaskWakesLate) {
    trace_clear();
    hosted_set_tick_source(HostedTickSource::real_time);
    static const TickType seven = 7;
    static const TickType thirty = 30;
    static const TickType fifty = 50;
    ASSERT_EQ(task_create(exact_sleeper, "7", TEST_STACK_WORDS, const_cast<TickType*>(&seven), 3,
                          nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(task_create(exact_sleeper, "30", TEST_STACK_WORDS, const_cast<TickType*>(&thirty), 4,
                          nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(task_create(exact_sleeper, "50", TEST_STACK_WORDS, const_cast<TickType*>(&fifty), 5,
                          nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(task_create(stop_when_done, "stop", TEST_STACK_WORDS, nullptr, 6, nullptr, nullptr,
                          nullptr),
              1);
    const double started = monotonic_seconds();
    scheduler_start();
    const double elapsed = monotonic_seconds() - started;
    EXPECT_EQ(trace_text(), "======");
    EXPECT_GE(tick_count, 120);
    EXPECT_EQ(hosted_ticks_taken(), tick_count) << "every tick was taken, one by one";
    // The count never runs ahead of the clock.
    EXPECT_GE(elapsed, tick_count / 1000.0 - 0.001);
}

}  // namespace
