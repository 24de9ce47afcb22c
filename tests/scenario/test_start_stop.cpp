// Scheduler start and end on the hosted port: the caller of scheduler_start
// gets control back with the process as it was, and can start again.
#include <gtest/gtest.h>
#include <signal.h>

#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_heap.h"
#include "port/hosted_linux/hosted_port.h"
#include "tests/scenario/trace.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

// The C library adds flags of its own to every disposition it installs.
constexpr int kFlagsWeSet = SA_SIGINFO | SA_RESTART | SA_NODEFER;

class StartStop : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        trace_clear();
    }
};

TaskHandle stopper_handle = nullptr;

void stopper(void* parameter) {
    trace_put(*static_cast<const char*>(parameter));
    trace_put(scheduler_is_running() == 1 ? 'R' : '-');
    hosted_raise_tick();
    scheduler_stop();
}

struct sigaction current_tick_action() {
    struct sigaction action;
    sigaction(SIGRTMIN, nullptr, &action);
    return action;
}

TEST_F(StartStop, StopReturnsToTheStarterAndAStartAfterwardsWorks) {
    const struct sigaction before = current_tick_action();
    static const char first = 'x';
    ASSERT_EQ(task_create(stopper, "stop1", TEST_STACK_WORDS, const_cast<char*>(&first), 5,
                          &stopper_handle, nullptr, nullptr),
              1);
    EXPECT_EQ(scheduler_is_running(), 0);
    scheduler_start();
    EXPECT_EQ(trace_text(), "xR");
    EXPECT_EQ(scheduler_running, 0);
    EXPECT_EQ(scheduler_is_running(), 0);
    EXPECT_EQ(tick_count, 1);
    EXPECT_TRUE(hosted_interrupts_enabled());
    const struct sigaction after = current_tick_action();
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(after.sa_flags & kFlagsWeSet, before.sa_flags & kFlagsWeSet);

    // The task that stopped is never resumed: take it out before starting
    // again. Its memory and the first idle task stay as they were.
    task_delete(stopper_handle);
    static const char second = 'y';
    ASSERT_EQ(task_create(stopper, "stop2", TEST_STACK_WORDS, const_cast<char*>(&second), 5,
                          nullptr, nullptr, nullptr),
              1);
    scheduler_start();
    EXPECT_EQ(trace_text(), "xRyR");
    EXPECT_EQ(tick_count, 1) << "the count starts again from 0";
    EXPECT_EQ(scheduler_running, 0);
}

TEST_F(StartStop, StartWithoutRoomForTheIdleTaskReturnsAtOnce) {
    (void)make_task("app", 3);
    hosted_heap_fail_after(0);
    tick_count = 77;
    scheduler_start();
    EXPECT_EQ(scheduler_running, 0);
    EXPECT_EQ(tick_count, 77);
    EXPECT_EQ(task_count, 1);
}

}  // namespace
