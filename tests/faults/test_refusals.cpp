// What every build refuses or clamps, with or without the checks: the
// defined results of calls given arguments at their edges. The same cases
// run against the checked build and against a build without the checks,
// where nothing is reported and the results must be the same.
#include <gtest/gtest.h>

#include "kernel/fault.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_heap.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

class Refusals : public KernelTest {
  protected:
    static inline int faults = 0;
    static void count(const KernelFault*) { ++faults; }
    void SetUp() override {
        KernelTest::SetUp();
        faults = 0;
        kernel_set_fault_handler(count);
    }
};

TEST_F(Refusals, TaskCreationRefusesUnusableArgumentsAndChangesNothing) {
    struct Case {
        const char* label;
        TaskFunction function;
        uint16_t depth;
    };
    const uint16_t max_depth = 0xFFFF / PORT_STACK_WORD_BYTES;
    for (const Case c :
         {Case{"depth 0", never_runs, 0},
          Case{"depth below the minimum", never_runs,
               static_cast<uint16_t>(PORT_MIN_STACK_WORDS - 1)},
          Case{"depth beyond 16 bits of bytes", never_runs, static_cast<uint16_t>(max_depth + 1)},
          Case{"depth 0xFFFF", never_runs, 0xFFFF},
          Case{"null task function", nullptr, TEST_STACK_WORDS}}) {
        SCOPED_TRACE(c.label);
        TaskHandle handle = nullptr;
        const uint32_t blocks = hosted_heap_live_blocks();
        EXPECT_EQ(task_create(c.function, "x", c.depth, nullptr, 3, &handle, nullptr, nullptr), -1);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(task_count, 0);
        EXPECT_EQ(hosted_heap_live_blocks(), blocks);
    }
    EXPECT_EQ(faults, 0) << "refusals, not faults";
}

TEST_F(Refusals, TaskCreationClampsPriorityAndTakesANullName) {
    TaskHandle handle = nullptr;
    ASSERT_EQ(task_create(never_runs, nullptr, TEST_STACK_WORDS, nullptr, 0xFFFF, &handle, nullptr,
                          nullptr),
              1);
    EXPECT_STREQ(handle->name, "");
    EXPECT_EQ(handle->priority, PRIORITY_LEVELS - 1);
    task_set_priority(handle, 200);
    EXPECT_EQ(handle->base_priority, PRIORITY_LEVELS - 1);
    const uint16_t max_depth = 0xFFFF / PORT_STACK_WORD_BYTES;
    EXPECT_EQ(task_create(never_runs, "largest", max_depth, nullptr, 1, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(task_create(never_runs, "least", PORT_MIN_STACK_WORDS, nullptr, 1, nullptr, nullptr,
                          nullptr),
              1);
    EXPECT_EQ(faults, 0);
}

TEST_F(Refusals, QueueCreatorsRefuseWhatCannotBeMade) {
    EXPECT_EQ(queue_create(0, 4, 0), nullptr);
    EXPECT_EQ(queue_create(0xFFFF, 2, 0), nullptr) << "storage beyond 16 bits";
    EXPECT_EQ(queue_create(1, 0xFFFF, 0), nullptr) << "storage beyond 16 bits";
    EXPECT_EQ(semaphore_create(0, 0), nullptr);
    EXPECT_EQ(semaphore_create(3, 4), nullptr);
    EXPECT_EQ(hosted_heap_live_blocks(), 0u);
    QueueHandle zero_sized = queue_create(3, 0, 0);
    ASSERT_NE(zero_sized, nullptr) << "items of size 0 count";
    EXPECT_EQ(queue_delete(zero_sized), 1);
    EXPECT_EQ(faults, 0);
}

TEST_F(Refusals, NullArgumentsThatMeanNothingAreIgnored) {
    TaskHandle task = make_task("t", 3);
    const uint32_t blocks = hosted_heap_live_blocks();
    EXPECT_EQ(task_resume_from_interrupt(nullptr), 0);
    task_resume(nullptr);
    task_delay_periodic(nullptr, 5);
    kernel_free(nullptr);
    kernel_task_table(nullptr);
    EXPECT_EQ(kernel_task_table_bounded(nullptr, 100), 0);
    char small[4] = "abc";
    EXPECT_EQ(kernel_task_table_bounded(small, 0), 0);
    EXPECT_STREQ(small, "abc") << "a buffer of size 0 is not written";
    EXPECT_EQ(task_get_trace_number(nullptr), 0);
    task_set_trace_number(nullptr, 9);
    EXPECT_EQ(task->state_item.home_list, &ready_lists[3]);
    EXPECT_EQ(hosted_heap_live_blocks(), blocks);
    EXPECT_EQ(faults, 0);
}

}  // namespace

namespace {

// A misuse the kernel survives goes the same way in both builds; only the
// checked build reports it.
TEST_F(Refusals, ADelayBeforeTheStartIsRefusedInBothBuildsAndOnlyTheCheckedOneReports) {
    TaskHandle task = make_task("t", 3);
    task_delay(7);
    EXPECT_EQ(task->state_item.home_list, &ready_lists[3]);
    EXPECT_EQ(faults, KERNEL_CHECKED ? 1 : 0);
}

}  // namespace

namespace {

// Giving a mutex that another task holds: the give goes through, whoever
// calls it, and the holder is cleared; only the checked build reports it.
TEST_F(Refusals, AMutexGivenByATaskThatDoesNotHoldItIsGivenAndOnlyTheCheckedBuildReports) {
    TaskHandle holder = make_task("holder", 3);
    TaskHandle other = make_task("other", 5);
    QueueHandle mutex = mutex_create(0);
    ASSERT_NE(mutex, nullptr);
    // Each call as made by the task named running; nothing here switches.
    scheduler_running = 1;
    current_task = holder;
    ASSERT_EQ(queue_receive(mutex, nullptr, 0, 0), 1);
    current_task = other;
    EXPECT_EQ(queue_send(mutex, nullptr, 0, SEND_AT_BACK), 1);
    EXPECT_EQ(mutex->holder, nullptr);
    EXPECT_EQ(mutex->items_held, 1);
    EXPECT_EQ(holder->held_mutexes, nullptr);
    EXPECT_EQ(faults, KERNEL_CHECKED ? 1 : 0);
    // The holder's own give, and a give made by the next holder, are no misuse.
    ASSERT_EQ(queue_receive(mutex, nullptr, 0, 0), 1);
    EXPECT_EQ(queue_send(mutex, nullptr, 0, SEND_AT_BACK), 1);
    EXPECT_EQ(faults, KERNEL_CHECKED ? 1 : 0);
    scheduler_running = 0;
}

}  // namespace
