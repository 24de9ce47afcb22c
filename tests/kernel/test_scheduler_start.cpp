// Scheduler start when the heap cannot hold the idle task: it returns at
// once and the kernel is left as the application had made it.
#include "port/hosted_linux/hosted_heap.h"
#include "tests/kernel/kernel_core_fixture.h"

using namespace tick86::kernel;

namespace {

class StartWithoutRoom : public KernelCore, public ::testing::WithParamInterface<int32_t> {};

TEST_P(StartWithoutRoom, ReturnsWithoutStartingAndChangesNothing) {
    TaskHandle app = make_task("app", 3);
    tick_count = 123;
    const uint32_t live_before = hosted_heap_live_blocks();
    hosted_heap_fail_after(GetParam());

    scheduler_start();

    EXPECT_EQ(scheduler_running, 0);
    EXPECT_EQ(tick_count, 123);
    EXPECT_EQ(task_count, 1);
    EXPECT_EQ(current_task, app);
    EXPECT_EQ(next_creation_number, 1);
    EXPECT_EQ(hosted_heap_live_blocks(), live_before);
    EXPECT_TRUE(list_is_empty(&ready_lists[0])) << "no idle task";
    EXPECT_TRUE(kernel_lists_sound());
}

// 0: no room for the idle task's record; 1: the record, but not its stack.
INSTANTIATE_TEST_SUITE_P(Allocations, StartWithoutRoom, ::testing::Values(0, 1));

}  // namespace
