// Task information and application hooks.
#include <gtest/gtest.h>

#include "kernel/kernel_internal.h"
#include "kernel/task_info.h"
#include "port/hosted_linux/hosted_port.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

class TaskInfo : public KernelTest {};

// Lets the test see what a hook received, as the hook is called through a pointer and can return
// only its result. It keeps its value between tests, so read it only after a call to
// doubling_hook.
uint16_t seen_parameter_value = 0;

// Reads through the parameter, so a call that reaches this hook must pass the address of a
// uint16_t. A value of 21 comes back as 42.
uint16_t doubling_hook(void* parameter) {
    seen_parameter_value = *static_cast<uint16_t*>(parameter);
    return static_cast<uint16_t>(seen_parameter_value * 2);
}

uint16_t zero_hook(void*) { return 0; }

// The second task has the higher priority and so becomes the caller. A null handle means that
// caller in the set, get and call functions, while a null hook removes the one installed. Calling
// a task without a hook gives 0.
TEST_F(TaskInfo, HooksOfTheCallerAndOfANamedTask) {
    TaskHandle other = make_task("other", 2);
    TaskHandle self = make_task("self", 5);
    ASSERT_EQ(current_task, self);
    uint16_t value = 21;
    EXPECT_EQ(task_get_hook(other), nullptr) << "a new task has no hook";
    EXPECT_EQ(task_call_hook(other, &value), 0);

    task_set_hook(nullptr, doubling_hook);
    EXPECT_EQ(self->hook, doubling_hook);
    EXPECT_EQ(task_get_hook(nullptr), doubling_hook);
    EXPECT_EQ(task_get_hook(other), nullptr);
    EXPECT_EQ(task_call_hook(nullptr, &value), 42);
    EXPECT_EQ(seen_parameter_value, 21);

    task_set_hook(other, zero_hook);
    EXPECT_EQ(task_get_hook(other), zero_hook);
    EXPECT_EQ(task_call_hook(other, &value), 0) << "a hook giving 0 looks like none";

    task_set_hook(self, nullptr);
    EXPECT_EQ(task_call_hook(nullptr, &value), 0);
}

TEST_F(TaskInfo, HookCallsKeepTheCallersInterruptState) {
    TaskHandle self = make_task("self", 5);
    task_set_hook(self, zero_hook);
    // Interrupts are already off when the hook functions run, so they must put back the state they
    // found. Turning interrupts on at their end would open the caller's critical section early.
    const CriticalState saved = enter_critical();
    task_set_hook(nullptr, doubling_hook);
    EXPECT_EQ(task_get_hook(nullptr), doubling_hook);
    EXPECT_FALSE(hosted_interrupts_enabled());
    exit_critical(saved);
    EXPECT_TRUE(hosted_interrupts_enabled());
}

TEST_F(TaskInfo, TraceNumbersIgnoreANullHandle) {
    TaskHandle self = make_task("self", 5);
    TaskHandle other = make_task("other", 1);
    task_set_trace_number(self, 7);
    task_set_trace_number(other, 300);
    EXPECT_EQ(task_get_trace_number(self), 7);
    EXPECT_EQ(task_get_trace_number(other), 300);
    // The current task is self, so if null were taken as the caller here, as the hook functions
    // do, its 7 would become 99.
    task_set_trace_number(nullptr, 99);
    EXPECT_EQ(task_get_trace_number(self), 7) << "null is no task, not the caller";
    EXPECT_EQ(task_get_trace_number(nullptr), 0);
}

// The count has 16 bits: from 0xFFFE one tick gives 0xFFFF and the next gives 0. The task and
// interrupt readers must agree on both sides of the wrap.
TEST_F(TaskInfo, TicksIncludingTheWrap) {
    (void)make_task("t", 1);
    tick_count = 0xFFFE;
    kernel_tick();
    EXPECT_EQ(kernel_ticks(), 0xFFFF);
    EXPECT_EQ(kernel_ticks_from_interrupt(), 0xFFFF);
    kernel_tick();
    EXPECT_EQ(kernel_ticks(), 0);
    EXPECT_EQ(kernel_ticks_from_interrupt(), 0);
    const CriticalState saved = enter_critical();
    (void)kernel_ticks();
    EXPECT_FALSE(hosted_interrupts_enabled()) << "the caller's state is put back";
    exit_critical(saved);
}

// There is no current task before the first creation, so task_self gives null. Deleting low leaves
// the count at 2, and only the reclaim brings it to 1.
TEST_F(TaskInfo, TaskCountAndSelf) {
    EXPECT_EQ(task_self(), nullptr);
    EXPECT_EQ(kernel_task_count(), 0);
    TaskHandle low = make_task("low", 1);
    EXPECT_EQ(task_self(), low);
    TaskHandle high = make_task("high", 6);
    EXPECT_EQ(task_self(), high);
    task_delete(low);
    EXPECT_EQ(kernel_task_count(), 2) << "a deleted task counts until it is released";
    reclaim_deleted_tasks();
    EXPECT_EQ(kernel_task_count(), 1);
}

}  // namespace
