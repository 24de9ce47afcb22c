// Task creation before the scheduler starts: the record, the painted stack,
// the choice of the first task, the first creation bringing up the lists,
// and failures that leave everything as it was.
#include <string.h>

#include <string>

#include "port/hosted_linux/hosted_heap.h"
#include "port/port.h"
#include "tests/kernel/kernel_core_fixture.h"

using namespace tick86::kernel;

namespace {

using TaskCreate = KernelCore;
using Tasks = std::vector<TaskHandle>;

// The area's size in bytes must fit in 16 bits. With two-byte words, for example, this gives 32767
// words or 65534 bytes; one word more would make 65536, which wraps to 0.
constexpr uint16_t MAX_STACK_WORDS = 0xFFFF / PORT_STACK_WORD_BYTES;

// Hands back the raw result, 1 or -1, so that failures can be tested too. Without a stack_buffer
// the creation allocates the area itself, after the record.
int16_t create(const char* name, uint16_t priority, TaskHandle* handle,
               uint16_t depth = TEST_STACK_WORDS, void* stack_buffer = nullptr) {
    return task_create(never_runs, name, depth, nullptr, priority, handle, stack_buffer, nullptr);
}

// Leaves a released block of a record's size full of 0x5A. The C library
// hands such a block out again for the next record, so zero bytes found in
// that record were written by creation. (Under AddressSanitizer a fresh
// block is filled with a non-zero byte instead, which serves as well.)
void dirty_next_record() {
    void* block = kernel_alloc(sizeof(TaskControlBlock));
    ASSERT_NE(block, nullptr);
    memset(block, 0x5A, sizeof(TaskControlBlock));
    kernel_free(block);
}

struct NameCase {
    const char* given;
    const char* stored;
};

class TaskName : public KernelCore, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TaskName, IsCutToFifteenCharactersAndZeroFilled) {
    dirty_next_record();
    TaskHandle task = nullptr;
    ASSERT_EQ(create(GetParam().given, 3, &task), 1);

    // strncpy stops one byte short of the field, so the last byte stays zero. The comparison
    // covers the whole field, so old 0x5A bytes behind a short name are found as well.
    char expected[TASK_NAME_SIZE] = {};
    strncpy(expected, GetParam().stored, TASK_NAME_SIZE - 1);
    EXPECT_EQ(memcmp(task->name, expected, TASK_NAME_SIZE), 0)
        << "stored \"" << std::string(task->name, strnlen(task->name, TASK_NAME_SIZE)) << "\"";
}

// Lengths 20 and 16 are cut to 15, a length of 15 just fits, and the empty name must still clear
// the whole field.
INSTANTIATE_TEST_SUITE_P(Lengths, TaskName,
                         ::testing::Values(NameCase{"TwentyCharactersLong", "TwentyCharacter"},
                                           NameCase{"SixteenCharsLong", "SixteenCharsLon"},
                                           NameCase{"FifteenCharsLng", "FifteenCharsLng"},
                                           NameCase{"abc", "abc"}, NameCase{"", ""}));

struct PriorityCase {
    uint16_t requested;
    uint16_t priority;
    // Ten less the clamped priority, so a higher priority has a smaller key: 0 gives 10, 5 gives
    // 5, 9 gives 1. A request of 12 must be clamped first, as 10 - 12 would wrap to 65534 in 16
    // bits.
    uint16_t wait_key;
};

class TaskPriority : public KernelCore, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(TaskPriority, IsClampedToNineAndSetsTheWaitKey) {
    const PriorityCase& c = GetParam();
    TaskHandle task = nullptr;
    ASSERT_EQ(create("task", c.requested, &task), 1);
    EXPECT_EQ(task->priority, c.priority);
    EXPECT_EQ(task->base_priority, c.priority);
    EXPECT_EQ(task->wait_item.key, c.wait_key);
    EXPECT_EQ(task->state_item.home_list, &ready_lists[c.priority]);
    EXPECT_EQ(highest_created_priority, c.priority);
    EXPECT_EQ(ready_priority_ceiling, c.priority);
}

INSTANTIATE_TEST_SUITE_P(Requests, TaskPriority,
                         ::testing::Values(PriorityCase{0, 0, 10}, PriorityCase{5, 5, 5},
                                           PriorityCase{9, 9, 1}, PriorityCase{10, 9, 1},
                                           PriorityCase{12, 9, 1}, PriorityCase{0xFFFF, 9, 1}));

TEST_F(TaskCreate, RecordIsFilledInAndTheTaskIsReadyAtTheCursor) {
    dirty_next_record();
    TaskHandle first = make_task("first", 4);
    TaskHandle task = nullptr;
    ASSERT_EQ(create("second", 4, &task), 1);
    ASSERT_NE(task, nullptr);

    EXPECT_EQ(task->state_item.owner, task);
    EXPECT_EQ(task->wait_item.owner, task);
    EXPECT_EQ(task->wait_item.home_list, nullptr);
    EXPECT_EQ(task->hook, nullptr);
    EXPECT_EQ(task->creation_number, 1);
    // The new item goes in behind first and the cursor moves on to it, so the next selection steps
    // past it, round to first.
    EXPECT_EQ(list_tasks(&ready_lists[4]), (Tasks{first, task}));
    EXPECT_EQ(ready_lists[4].cursor, &task->state_item);
    EXPECT_EQ(task_count, 2);
    EXPECT_TRUE(kernel_lists_sound());
}

TEST_F(TaskCreate, HighestCreatedPriorityIsNeverLowered) {
    (void)make_task("seven", 7);
    (void)make_task("three", 3);
    EXPECT_EQ(highest_created_priority, 7);
    (void)make_task("eight", 8);
    EXPECT_EQ(highest_created_priority, 8);
}

// The area below the port's frame holds the paint; the frame itself lies in
// the top bytes of the area.
void expect_painted_below_the_frame(TaskHandle task, uint16_t depth) {
    uint8_t* base = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(hosted_heap_find_block(task->stack_base, &base, &size));
    EXPECT_EQ(base, task->stack_base) << "the area starts a block";
    EXPECT_EQ(size, uint32_t{depth} * PORT_STACK_WORD_BYTES);
    // The stack grows down: the frame runs from top_of_stack up to the end of the area, and
    // everything from base up to it must still be paint.
    const uint8_t* top = static_cast<const uint8_t*>(task->top_of_stack);
    const uint8_t* end = base + size;
    ASSERT_GE(top, end - 80);
    ASSERT_LT(top, end);
    // The bytes are counted, not checked one by one, so that a failure gives a single message with
    // its extent.
    uint32_t unpainted = 0;
    for (const uint8_t* byte = base; byte < top; ++byte) {
        unpainted += *byte != STACK_PAINT_BYTE ? 1 : 0;
    }
    EXPECT_EQ(unpainted, 0u) << "of " << (top - base) << " bytes below the frame";
    // A frame byte may happen to equal the paint, so one byte that differs is enough.
    bool frame_written = false;
    for (const uint8_t* byte = top; byte < end; ++byte) {
        frame_written = frame_written || *byte != STACK_PAINT_BYTE;
    }
    EXPECT_TRUE(frame_written);
}

class StackDepth : public KernelCore, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(StackDepth, AreaIsPaintedExceptThePortsFrameAtTheTop) {
    TaskHandle task = nullptr;
    ASSERT_EQ(create("task", 3, &task, GetParam()), 1);
    expect_painted_below_the_frame(task, GetParam());
}

// These run from the smallest depth accepted to the largest, where the size in bytes nearly fills
// 16 unsigned bits and a signed 16-bit size would turn negative.
INSTANTIATE_TEST_SUITE_P(Depths, StackDepth,
                         ::testing::Values(PORT_MIN_STACK_WORDS, TEST_STACK_WORDS, uint16_t{256},
                                           MAX_STACK_WORDS));

TEST_F(TaskCreate, ACallersStackBufferIsPaintedUsedAndReleasedWithTheTask) {
    (void)make_task("first", 5);
    // Taken before the buffer is allocated, so the buffer is one of the two new blocks; a stack
    // allocated in spite of it would make three.
    const uint32_t live_before = hosted_heap_live_blocks();
    constexpr uint16_t depth = TEST_STACK_WORDS;
    void* buffer = kernel_alloc(depth * PORT_STACK_WORD_BYTES);
    ASSERT_NE(buffer, nullptr);
    // Zeroed so that any paint found later must have been written by the creation.
    memset(buffer, 0, depth * PORT_STACK_WORD_BYTES);

    TaskHandle task = nullptr;
    ASSERT_EQ(create("buffered", 3, &task, depth, buffer), 1);

    EXPECT_EQ(task->stack_base, buffer);
    EXPECT_EQ(hosted_heap_live_blocks(), live_before + 2) << "the buffer and the record only";
    expect_painted_below_the_frame(task, depth);

    task_delete(task);
    // After a successful creation the buffer belongs to the kernel: delete and reclaim release it
    // together with the record, so the caller must not free it.
    reclaim_deleted_tasks();
    EXPECT_EQ(hosted_heap_live_blocks(), live_before);
}

struct AllocationFailure {
    int32_t allocations_allowed;
    bool caller_buffer;
};

class CreateWithoutRoom : public KernelCore,
                          public ::testing::WithParamInterface<AllocationFailure> {};

TEST_P(CreateWithoutRoom, GivesMinusOneAndChangesNothing) {
    TaskHandle existing = make_task("existing", 5);
    void* buffer = nullptr;
    if (GetParam().caller_buffer) {
        // Allocated before the count is taken and the limit is set: the buffer is part of
        // live_before, so it has to survive the failed creation and stay the caller's.
        buffer = kernel_alloc(TEST_STACK_WORDS * PORT_STACK_WORD_BYTES);
        ASSERT_NE(buffer, nullptr);
    }
    const uint32_t live_before = hosted_heap_live_blocks();
    const std::vector<TaskHandle> ready_before = list_tasks(&ready_lists[7]);
    // It starts as a valid handle, so that even a write of null would show.
    TaskHandle untouched = existing;
    hosted_heap_fail_after(GetParam().allocations_allowed);

    // Priority 7 is above existing's 5, so a creation that got as far as linking the task would
    // change current_task, the ceiling and the highest created priority.
    EXPECT_EQ(create("new", 7, &untouched, TEST_STACK_WORDS, buffer), -1);

    EXPECT_EQ(hosted_heap_live_blocks(), live_before);
    EXPECT_EQ(untouched, existing) << "the handle is written only on success";
    EXPECT_EQ(task_count, 1);
    EXPECT_EQ(current_task, existing);
    EXPECT_EQ(next_creation_number, 1);
    EXPECT_EQ(highest_created_priority, 5);
    EXPECT_EQ(ready_priority_ceiling, 5);
    EXPECT_EQ(list_tasks(&ready_lists[7]), ready_before);
    EXPECT_TRUE(kernel_lists_sound());
}

INSTANTIATE_TEST_SUITE_P(Allocations, CreateWithoutRoom,
                         ::testing::Values(AllocationFailure{0, false},  // no record
                                           AllocationFailure{1, false},  // record, no stack
                                           AllocationFailure{0, true}));

TEST_F(TaskCreate, AFailedFirstCreationLeavesTheListsUncreated) {
    // The record is allocated and the stack is not. The null delayed_list below shows that the
    // lists are not brought up before both allocations have succeeded, and the zero live blocks
    // that the record was given back.
    hosted_heap_fail_after(1);
    TaskHandle handle = nullptr;
    EXPECT_EQ(create("first", 3, &handle), -1);
    EXPECT_EQ(hosted_heap_live_blocks(), 0u);
    EXPECT_EQ(task_count, 0);
    EXPECT_EQ(current_task, nullptr);
    EXPECT_EQ(delayed_list, nullptr);
    EXPECT_EQ(handle, nullptr);
}

struct FirstTaskCase {
    std::vector<uint16_t> requested;
    size_t first;
};

class FirstTask : public KernelCore, public ::testing::WithParamInterface<FirstTaskCase> {};

TEST_P(FirstTask, IsTheHighestRequestedPriorityAndTheLatestAmongEquals) {
    std::vector<TaskHandle> created;
    for (uint16_t priority : GetParam().requested) {
        created.push_back(make_task("task", priority));
    }
    EXPECT_EQ(current_task, created[GetParam().first]);
}

// Priorities are compared after clamping: 12 counts as 9, so {12, 9} is a tie and the later task,
// index 1, wins, where the raw requests would give index 0. In {8, 9, 9, 2} the second 9 displaces
// the first and the 2 changes nothing.
INSTANTIATE_TEST_SUITE_P(Orders, FirstTask,
                         ::testing::Values(FirstTaskCase{{9, 8}, 0}, FirstTaskCase{{5, 5}, 1},
                                           FirstTaskCase{{3, 7, 5}, 1}, FirstTaskCase{{9, 10}, 1},
                                           FirstTaskCase{{12, 9}, 1}, FirstTaskCase{{10, 12}, 1},
                                           FirstTaskCase{{0, 0, 0}, 2},
                                           FirstTaskCase{{8, 9, 9, 2}, 2}));

TEST_F(TaskCreate, OnlyTheFirstCreationBringsUpTheLists) {
    ASSERT_EQ(delayed_list, nullptr);
    TaskHandle first = make_task("first", 6);
    EXPECT_EQ(delayed_list, &delayed_list_a);
    EXPECT_EQ(wrapped_delayed_list, &delayed_list_b);
    EXPECT_EQ(list_tasks(&ready_lists[6]), (Tasks{first}));
    EXPECT_TRUE(kernel_lists_sound());

    // As a suspension before the start leaves it when no task is ready.
    file_suspended(first);
    // A null current_task is also the state before any creation, so it cannot serve as the sign of
    // the first one: bringing up the lists again here would lose first from suspended_list.
    current_task = nullptr;
    TaskHandle second = make_task("second", 2);

    EXPECT_EQ(current_task, second);
    EXPECT_EQ(list_tasks(&suspended_list), (Tasks{first})) << "the lists were not brought up again";
    EXPECT_EQ(list_tasks(&ready_lists[2]), (Tasks{second}));
    EXPECT_EQ(task_count, 2);
    EXPECT_TRUE(kernel_lists_sound());
}

// The number follows the order of creation and not the priority: b gets 1 although it is the
// highest.
TEST_F(TaskCreate, CreationNumbersCountFromZero) {
    EXPECT_EQ(make_task("a", 1)->creation_number, 0);
    EXPECT_EQ(make_task("b", 9)->creation_number, 1);
    EXPECT_EQ(make_task("c", 4)->creation_number, 2);
    EXPECT_EQ(next_creation_number, 3);
}

std::vector<uint16_t> unusable_depths() {
    // Zero, the first depth whose size in bytes no longer fits 16 bits, and the largest value the
    // parameter can hold.
    std::vector<uint16_t> depths = {0, MAX_STACK_WORDS + 1, 0xFFFF};
    // With a minimum of 1, one word less is the 0 already listed.
    if (PORT_MIN_STACK_WORDS > 1) {
        depths.push_back(PORT_MIN_STACK_WORDS - 1);
    }
    return depths;
}

class UnusableDepth : public KernelCore, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(UnusableDepth, IsRejectedBeforeAnythingIsAllocated) {
    TaskHandle existing = make_task("existing", 5);
    const uint32_t live_before = hosted_heap_live_blocks();
    TaskHandle untouched = existing;

    // No allocation limit is set here, so the -1 comes from the depth alone.
    EXPECT_EQ(create("new", 7, &untouched, GetParam()), -1);

    EXPECT_EQ(hosted_heap_live_blocks(), live_before);
    EXPECT_EQ(untouched, existing);
    EXPECT_EQ(task_count, 1);
    EXPECT_EQ(current_task, existing);
    EXPECT_EQ(next_creation_number, 1);
    EXPECT_TRUE(list_is_empty(&ready_lists[7]));
}

INSTANTIATE_TEST_SUITE_P(Depths, UnusableDepth, ::testing::ValuesIn(unusable_depths()));

TEST_F(TaskCreate, CreatingAtOrBelowTheRunningPriorityNeitherYieldsNorChangesTheRunningTask) {
    TaskHandle running = make_task("running", 4);
    make_current(running);
    // Called after running has been created, so that only the two creations below are watched.
    watch_for_yields();

    // Before the start a later task of equal priority takes over current_task; here it must only
    // join ready_lists[4] and wait its turn.
    TaskHandle equal = make_task("equal", 4);
    TaskHandle lower = make_task("lower", 2);

    EXPECT_FALSE(yield_seen());
    EXPECT_EQ(current_task, running);
    EXPECT_EQ(equal->state_item.home_list, &ready_lists[4]);
    EXPECT_EQ(lower->state_item.home_list, &ready_lists[2]);
}

}  // namespace
