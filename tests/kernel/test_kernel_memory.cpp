// Kernel memory: the platform heap behind the scheduler lock.
#include "port/hosted_linux/hosted_heap.h"
#include "tests/kernel/kernel_core_fixture.h"

using namespace tick86::kernel;

namespace {

using KernelMemory = KernelCore;

TEST_F(KernelMemory, AllocAndFreeGoThroughThePlatformHeap) {
    (void)make_task("task", 3);
    const uint32_t live_before = hosted_heap_live_blocks();
    void* block = kernel_alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(hosted_heap_live_blocks(), live_before + 1);
    EXPECT_EQ(scheduler_lock_depth, 0);
    kernel_free(block);
    EXPECT_EQ(hosted_heap_live_blocks(), live_before);
    EXPECT_EQ(scheduler_lock_depth, 0);
}

class ExhaustedHeap : public KernelCore, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ExhaustedHeap, AllocGivesNullAndLeavesTheLockAsItWas) {
    (void)make_task("task", 3);
    const uint16_t depth = GetParam();
    scheduler_lock_depth = depth;
    const uint32_t live_before = hosted_heap_live_blocks();
    hosted_heap_fail_after(0);

    EXPECT_EQ(kernel_alloc(16), nullptr);

    EXPECT_EQ(scheduler_lock_depth, depth);
    EXPECT_EQ(hosted_heap_live_blocks(), live_before);
}

INSTANTIATE_TEST_SUITE_P(LockDepths, ExhaustedHeap, ::testing::Values(0, 1, 2));

TEST_F(KernelMemory, FreeOfNullDoesNotTouchTheLock) {
    (void)make_task("task", 3);
    void* block = kernel_alloc(8);
    ASSERT_NE(block, nullptr);
    // A wanted switch that any unlock would settle and clear.
    switch_deferred = 1;

    kernel_free(nullptr);
    EXPECT_EQ(switch_deferred, 1);
    EXPECT_EQ(scheduler_lock_depth, 0);

    // A real release does take and give up the lock, and so settles it.
    kernel_free(block);
    EXPECT_EQ(switch_deferred, 0);
}

}  // namespace
