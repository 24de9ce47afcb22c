// The kernel's globals as the program starts, before any kernel code has
// run. A binary of its own, so that no other test has touched them first.
#include <gtest/gtest.h>

#include "kernel/kernel_state.h"

using namespace tick86::kernel;

namespace {

// Compares raw bytes, so padding counts as well as fields and one helper serves a single list and
// an array of them. It stops at the first byte that is not zero; a size of 0 gives true.
bool all_zero_bytes(const void* start, size_t size) {
    const auto* byte = static_cast<const unsigned char*>(start);
    for (size_t index = 0; index < size; ++index) {
        if (byte[index] != 0) {
            return false;
        }
    }
    return true;
}

TEST(ProgramStart, GlobalsHoldTheirStartingValues) {
    EXPECT_EQ(current_task, nullptr);
    EXPECT_EQ(deleted_tasks_pending, 0);
    EXPECT_EQ(task_count, 0);
    EXPECT_EQ(tick_count, 0);
    EXPECT_EQ(highest_created_priority, 0);
    EXPECT_EQ(ready_priority_ceiling, 0);
    EXPECT_EQ(scheduler_running, 0);
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_EQ(ticks_while_locked, 0);
    EXPECT_EQ(switch_deferred, 0);
    EXPECT_EQ(tick_wrap_count, 0);
    EXPECT_EQ(next_creation_number, 0);
    // The one number here that does not start at zero: 0xFFFF is the largest 16-bit tick, so no
    // tick count lies above it.
    EXPECT_EQ(earliest_wake_time, 0xFFFF);
}

// All zeros is not yet an empty list, whose cursor and links point at its own sentinel. The null
// delayed pointers likewise mark lists still to be initialised.
TEST(ProgramStart, ListsAreAllZerosAndTheDelayedPointersNull) {
    EXPECT_TRUE(all_zero_bytes(ready_lists, sizeof ready_lists));
    EXPECT_TRUE(all_zero_bytes(&delayed_list_a, sizeof delayed_list_a));
    EXPECT_TRUE(all_zero_bytes(&delayed_list_b, sizeof delayed_list_b));
    EXPECT_TRUE(all_zero_bytes(&deferred_ready_list, sizeof deferred_ready_list));
    EXPECT_TRUE(all_zero_bytes(&deleted_task_list, sizeof deleted_task_list));
    EXPECT_TRUE(all_zero_bytes(&suspended_list, sizeof suspended_list));
    EXPECT_EQ(delayed_list, nullptr);
    EXPECT_EQ(wrapped_delayed_list, nullptr);
}

}  // namespace
