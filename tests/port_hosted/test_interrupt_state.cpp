// The hosted port's virtual interrupt controller and task frames, outside
// and inside a running scheduler.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include "kernel/fault.h"
#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "tests/scenario/trace.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

class InterruptState : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        trace_clear();
    }
};

TEST_F(InterruptState, CriticalSectionsNestAndRestoreTheStateTheyFound) {
    ASSERT_TRUE(hosted_interrupts_enabled());
    const CriticalState outer = enter_critical();
    EXPECT_FALSE(hosted_interrupts_enabled());
    const CriticalState inner = enter_critical();
    exit_critical(inner);
    EXPECT_FALSE(hosted_interrupts_enabled()) << "the inner exit keeps the outer section";
    exit_critical(outer);
    EXPECT_TRUE(hosted_interrupts_enabled());
}

TEST_F(InterruptState, InitialFrameLiesInsideTheStackAreaBelowItsTop) {
    TaskHandle task = make_task("frame", 3, PORT_MIN_STACK_WORDS);
    ASSERT_NE(task, nullptr);
    const auto* base = task->stack_base;
    const auto* top_of_stack = static_cast<const uint8_t*>(task->top_of_stack);
    EXPECT_GT(top_of_stack, base);
    EXPECT_LT(top_of_stack, base + PORT_MIN_STACK_WORDS * PORT_STACK_WORD_BYTES);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(top_of_stack) % 16, 0U) << "aligned for the switch";
    // Everything below the frame is still paint.
    for (const uint8_t* byte = base; byte < top_of_stack; ++byte) {
        ASSERT_EQ(*byte, STACK_PAINT_BYTE) << "at offset " << (byte - base);
    }
}

void errno_keeper(void* parameter) {
    const int mine = *static_cast<const int*>(parameter);
    errno = mine;
    port_yield();
    trace_put_number('e', static_cast<unsigned>(errno));
    errno = mine;
    hosted_raise_tick();  // a switch inside the interrupt, not a yield
    trace_put_number('e', static_cast<unsigned>(errno));
    if (mine == 7) {
        scheduler_stop();
    }
    for (;;) {
        port_yield();
    }
}

TEST_F(InterruptState, EachTaskKeepsItsOwnErrnoAcrossSwitches) {
    static const int five = 5;
    static const int seven = 7;
    ASSERT_EQ(task_create(errno_keeper, "five", TEST_STACK_WORDS, const_cast<int*>(&five), 4,
                          nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(task_create(errno_keeper, "seven", TEST_STACK_WORDS, const_cast<int*>(&seven), 4,
                          nullptr, nullptr, nullptr),
              1);
    scheduler_start();
    EXPECT_EQ(trace_text(), "e7,e5,e7,");
}

// A task made while the scheduler runs starts with errno 0, not with the
// value of whichever task ran before its first switch.
void newborn(void*) {
    trace_put_number('n', static_cast<unsigned>(errno));
    scheduler_stop();
}

void errno_setter(void*) {
    errno = 9;
    if (task_create(newborn, "newborn", TEST_STACK_WORDS, nullptr, 4, nullptr, nullptr, nullptr) !=
        1) {
        trace_put('!');
    }
    for (;;) {
        errno = 9;
        port_yield();
    }
}

TEST_F(InterruptState, ANewTaskStartsWithErrnoZero) {
    ASSERT_EQ(task_create(errno_setter, "setter", TEST_STACK_WORDS, nullptr, 4, nullptr, nullptr,
                          nullptr),
              1);
    scheduler_start();
    EXPECT_EQ(trace_text(), "n0,");
}

void returning_body(void*) { trace_put('r'); }

// The checked build reports the return first; a handler that returns lets
// the task end as it does without the checks.
void note_return(const KernelFault* fault) {
    if (fault->reason != FaultReason::task_returned || fault->task == nullptr ||
        strcmp(fault->task->name, "returns") != 0) {
        kernel_fault_default(fault);
    }
    trace_put('F');
}

void watcher(void*) {
    // Lets the returning task run, then checks that it ended as a deleted
    // task instead of running off its stack.
    task_delay(1);
    trace_put_number('d', deleted_tasks_pending + (deleted_task_list.member_count << 4));
    scheduler_stop();
}

void tick_driver(void*) {
    for (;;) {
        hosted_raise_tick();
    }
}

TEST_F(InterruptState, TaskFunctionThatReturnsEndsItsTask) {
    ASSERT_EQ(
        task_create(tick_driver, "driver", TEST_STACK_WORDS, nullptr, 1, nullptr, nullptr, nullptr),
        1);
    ASSERT_EQ(task_create(returning_body, "returns", TEST_STACK_WORDS, nullptr, 3, nullptr, nullptr,
                          nullptr),
              1);
    ASSERT_EQ(
        task_create(watcher, "watcher", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr, nullptr),
        1);
    kernel_set_fault_handler(note_return);
    scheduler_start();
    // Parked on the deleted list (the driver keeps the idle task from
    // reclaiming it), after running exactly once.
    EXPECT_EQ(trace_text(), KERNEL_CHECKED ? "rFd17," : "rd17,");
}

}  // namespace
