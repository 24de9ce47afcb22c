// Stack overflow on the hosted port, each case in a child process: a task
// that overflows by deep calls, by one large local array, or that is found
// with its stack pointer in the guard zone at a switch, is reported by name
// and the program ends, before anything outside its stack is written.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kernel/fault.h"
#include "kernel/scheduler.h"
#include "kernel/task_report.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t DEPTH = TEST_STACK_WORDS;

// Memory right below and above the overflowing task's record, checked by the
// handler: the overflow must not have reached it.
TaskHandle victim = nullptr;
char victim_name_copy[TASK_NAME_SIZE];

__attribute__((noinline)) uint32_t recurse(uint32_t levels) {
    volatile uint8_t frame[200];
    frame[0] = static_cast<uint8_t>(levels);
    if (levels == 0) {
        return frame[0];
    }
    return recurse(levels - 1) + frame[0];
}

void deep_calls(void* parameter) {
    (void)parameter;
    (void)recurse(1000000);
    task_delete(nullptr);
}

__attribute__((noinline)) void large_frame() {
    // Written from its lowest byte up, as an initialisation would: without
    // the page-by-page probing this frame would start 64 KiB below the
    // stack, in whatever memory lies there.
    volatile uint8_t array[64 * 1024];
    // The array's address escapes, so that no compiler may shrink it to the
    // bytes written (clang does for a volatile array that stays local).
    asm volatile("" : : "r"(array) : "memory");
    for (size_t i = 0; i < sizeof array; i += 4096) {
        array[i] = 1;
    }
}

void large_local_array(void* parameter) {
    (void)parameter;
    large_frame();
    task_delete(nullptr);
}

// Yields with its stack pointer inside the guard zone. How deep the yield
// itself goes differs between builds, so the zone is moved up to this frame
// instead of the frame down to the zone: seen from the switch, the stack
// ends half a zone below here, while the report still has room to run.
void switch_low(void* parameter) {
    (void)parameter;
    uint8_t* here = static_cast<uint8_t*>(__builtin_frame_address(0));
    current_task->stack_base = here - PORT_STACK_GUARD_BYTES / 2 - 16;
    port_yield();
    task_delete(nullptr);
}

// Writes over the painted words at the far end of its own stack, as a
// frame that stepped past them without a switch in between would, then
// yields with its stack pointer where it belongs.
void guard_overwritten(void* parameter) {
    (void)parameter;
    memset(current_task->stack_base, 0, 4);
    port_yield();
    task_delete(nullptr);
}

void other_task(void* parameter) {
    (void)parameter;
    for (;;) {
        port_yield();
    }
}

// Checks what an overflow must have left alone, then ends as the default
// does.
void checking_handler(const KernelFault* fault) {
    const bool record_intact = fault->task == victim &&
                               memcmp(victim->name, victim_name_copy, TASK_NAME_SIZE) == 0 &&
                               victim->state_item.owner == victim;
    fprintf(stderr, "record %s\n", record_intact ? "intact" : "damaged");
    kernel_fault_default(fault);
}

void run_overflowing(TaskFunction body, const char* name) {
    kernel_test_reset();
    ASSERT_EQ(task_create(body, name, DEPTH, nullptr, 5, &victim, nullptr, nullptr), 1);
    memcpy(victim_name_copy, victim->name, TASK_NAME_SIZE);
    ASSERT_EQ(task_create(other_task, "Other", DEPTH, nullptr, 5, nullptr, nullptr, nullptr), 1);
    kernel_set_fault_handler(checking_handler);
    scheduler_start();
    fprintf(stderr, "the scheduler returned\n");
    exit(0);
}

struct OverflowCase {
    const char* label;
    TaskFunction body;
    const char* name;
    const char* found_by;
};

class StackOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(StackOverflow, IsReportedByNameBeforeOtherMemoryIsTouched) {
    const OverflowCase& c = GetParam();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected = std::string("record intact\n") +
                                 "tick86: stack overflow in task '" + c.name + "' \\(" +
                                 c.found_by + "\\)";
    EXPECT_DEATH(run_overflowing(c.body, c.name), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StackOverflow,
    ::testing::Values(
        OverflowCase{"deep_calls", deep_calls, "Deep", "stack guard page"},
        OverflowCase{"large_local_array", large_local_array, "Large", "stack guard page"},
        OverflowCase{"pointer_in_guard_zone", switch_low, "Low", "task switch"},
        OverflowCase{"guard_words_overwritten", guard_overwritten, "Painted", "task switch"}),
    [](const ::testing::TestParamInfo<OverflowCase>& case_info) { return case_info.param.label; });

// The default handler alone: the one-line report on standard error, then
// abort (so a debugger or sanitizer stops at the fault).
TEST(StackOverflowDefault, PrintsTheReportAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kernel_test_reset();
            kernel_set_fault_handler(nullptr);
            (void)task_create(deep_calls, "Deep", DEPTH, nullptr, 5, nullptr, nullptr, nullptr);
            scheduler_start();
            exit(0);
        },
        ::testing::KilledBySignal(SIGABRT),
        "^tick86: stack overflow in task 'Deep' \\(stack guard page\\)\n$");
}

}  // namespace

namespace {

// The smallest depth task_create accepts holds a task that only spins while
// the real-time tick's signals land on its stack, one after another.
uint16_t least_unused = 0;

void spin_under_ticks(void*) {
    while (*static_cast<volatile TickType*>(&tick_count) < 200) {
    }
    least_unused = stack_unused_words(current_task->stack_base);
    scheduler_stop();
}

TEST(StackMinimum, TheSmallestAcceptedStackSurvivesTheTicksThatLandOnIt) {
    kernel_test_reset();
    hosted_set_tick_source(HostedTickSource::real_time);
    ASSERT_EQ(task_create(spin_under_ticks, "Least", PORT_MIN_STACK_WORDS, nullptr, 1, nullptr,
                          nullptr, nullptr),
              1);
    EXPECT_EQ(task_create(spin_under_ticks, "Less", PORT_MIN_STACK_WORDS - 1, nullptr, 1, nullptr,
                          nullptr, nullptr),
              -1);
    scheduler_start();
    kernel_test_reset();
    EXPECT_GE(least_unused, PORT_STACK_GUARD_BYTES / PORT_STACK_WORD_BYTES)
        << "the ticks reached into the guard zone";
}

}  // namespace
