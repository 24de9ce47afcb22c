// Misuse that must fail harmlessly instead of corrupting the kernel: calls
// made where they cannot work (blocking before the start, an unlock without
// a lock), stacks too small to run on, and what a stopped run leaves behind
// for the next start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "kernel/task_report.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"
#include "tests/support/fault_note.h"
#include "tests/support/interrupts_disabled.h"

using namespace tick86::kernel;

namespace {

class HarmlessMisuse : public RunningScenario {};

// --- unusable stacks ---------------------------------------------------------------------------

void busy_small_task(void*) {
    // A little work of its own on the stack, then switches and interrupts
    // landing on it.
    volatile char scratch[256];
    for (char& c : const_cast<char(&)[256]>(scratch)) {
        c = 1;
    }
    // Each round takes a tick on this small stack and then gives up the processor, so both kinds
    // of saved state land on it 20 times before the depth is measured.
    for (int i = 0; i < 20; ++i) {
        hosted_raise_tick();
        task_delay(0);
    }
    end_scenario();
}

TEST_F(HarmlessMisuse, TheSmallestDepthAcceptedRunsWithoutOverrunningItsStack) {
    TaskHandle small = nullptr;
    ASSERT_EQ(task_create(busy_small_task, "small", PORT_MIN_STACK_WORDS, nullptr, 3, &small,
                          nullptr, nullptr),
              1);
    spawn_driver(3);
    scheduler_start();
    // Measured once the run is over, so it reflects the deepest use. A result of 0 would mean that
    // no untouched word is left at the end of the stack.
    EXPECT_GT(stack_unused_words(small->stack_base), 0) << "ran out of its stack";
}

// --- the scheduler lock ----------------------------------------------------------------------

TEST_F(HarmlessMisuse, AnUnlockWithoutALockIsRefusedAndLeavesTheSchedulerUnlocked) {
    (void)make_task("app", 3);
    const FaultNote note(FaultReason::unlock_without_lock);
    // The refused unlock must leave the depth at 0. The lock and unlock that follow show it: they
    // go 0, 1, 0, which they could not do if the refusal had changed the count.
    EXPECT_EQ(scheduler_unlock(), 0);
    EXPECT_EQ(scheduler_lock_depth, 0);
    scheduler_lock();
    EXPECT_EQ(scheduler_lock_depth, 1);
    EXPECT_EQ(scheduler_unlock(), 0);
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_EQ(note.count(), FaultNote::expected(1));
}

// --- recursive mutex -------------------------------------------------------------------------

TEST_F(HarmlessMisuse, ANestedReleaseOfAPlainTakeIsRefusedAndTheMutexStaysUsable) {
    (void)make_task("app", 3);
    QueueHandle mutex = mutex_create(0);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(queue_receive(mutex, nullptr, 0, 0), 1);
    const FaultNote note(FaultReason::release_without_take);
    // The plain take left the nesting count at 0, so there is no nested take to undo. The refusal
    // must change neither that count nor items_held, which stays 0 while the mutex is taken.
    EXPECT_EQ(mutex_release_nested(mutex), 0);
    EXPECT_EQ(note.count(), FaultNote::expected(1));
    EXPECT_EQ(mutex->nesting, 0);
    EXPECT_EQ(mutex->items_held, 0) << "still held";
    // Taken in main, which is no task: no holder is recorded.
    EXPECT_EQ(mutex_current_holder(mutex), nullptr);
    // The plain give still frees it.
    EXPECT_EQ(queue_send(mutex, nullptr, 0, SEND_AT_BACK), 1);
    EXPECT_EQ(mutex_current_holder(mutex), nullptr);
    // After the refusal and the plain give, a nested take must still succeed without waiting, and
    // a single nested release must match it and leave no holder.
    EXPECT_EQ(mutex_acquire_nested(mutex, 0), 1);
    EXPECT_EQ(mutex_release_nested(mutex), 1);
    EXPECT_EQ(mutex_current_holder(mutex), nullptr);
}

// --- blocking calls before the start -----------------------------------------------------------

struct BlockingCall {
    // Also used as the test's name suffix, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Gives the call's result; returns at once unless it blocked.
    uint16_t (*call)(QueueHandle empty, QueueHandle full, QueueHandle held);
};

// Each entry uses the one handle its call would have to wait on and ignores the others. Finite
// limits and WAIT_FOREVER both appear, as neither may lead to a wait.
const BlockingCall blocking_calls[] = {
    {"task_delay",
     [](QueueHandle, QueueHandle, QueueHandle) -> uint16_t {
         // The delay has no result to pass on, so the fixed 0 only satisfies the common check; the
         // fault count and the list checks are what test this entry.
         task_delay(100);
         return 0;
     }},
    {"task_delay_periodic",
     [](QueueHandle, QueueHandle, QueueHandle) -> uint16_t {
         TickType previous = 0;
         task_delay_periodic(&previous, 100);
         // The call's effect is read from previous instead of a result: 0 means it was left alone,
         // 1 that the refused delay still moved it.
         return previous == 0 ? 0 : 1;
     }},
    {"queue_receive",
     [](QueueHandle empty, QueueHandle, QueueHandle) -> uint16_t {
         uint32_t item = 0;
         return queue_receive(empty, &item, 100, 0);
     }},
    {"queue_send",
     [](QueueHandle, QueueHandle full, QueueHandle) -> uint16_t {
         const uint32_t item = 7;
         return queue_send(full, &item, WAIT_FOREVER, SEND_AT_BACK);
     }},
    {"queue_receive_critical",
     [](QueueHandle empty, QueueHandle, QueueHandle) -> uint16_t {
         uint32_t item = 0;
         return queue_receive_critical(empty, &item, WAIT_FOREVER, 0);
     }},
    {"queue_send_critical",
     [](QueueHandle, QueueHandle full, QueueHandle) -> uint16_t {
         const uint32_t item = 7;
         return queue_send_critical(full, &item, 100, SEND_AT_BACK);
     }},
    {"mutex_acquire_nested",
     [](QueueHandle, QueueHandle, QueueHandle held) -> uint16_t {
         return mutex_acquire_nested(held, 100);
     }},
};

class BlockingBeforeTheStart : public KernelTest,
                               public ::testing::WithParamInterface<BlockingCall> {};

// Sets up one object of each kind on which the call cannot succeed at once, makes the call with
// the scheduler not yet started, then checks that no task changed lists.
TEST_P(BlockingBeforeTheStart, DoesNotWaitAndLeavesEveryTaskWhereItWas) {
    const TaskHandle first = make_task("first", 4);
    const TaskHandle other = make_task("other", 2);
    QueueHandle empty = queue_create(1, sizeof(uint32_t), 0);
    QueueHandle full = queue_create(1, sizeof(uint32_t), 0);
    QueueHandle held = mutex_create(0);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(held, nullptr);
    const uint32_t item = 1;
    ASSERT_EQ(queue_send(full, &item, 0, SEND_AT_BACK), 1);
    uint16_t switch_wanted = 0;
    // Takes the mutex through the interrupt-level call, made with interrupts disabled, so that a
    // later take finds nothing to receive.
    ASSERT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(held, nullptr, &switch_wanted); }),
              1);

    const FaultNote note(FaultReason::blocking_before_start);
    EXPECT_EQ(GetParam().call(empty, full, held), 0) << GetParam().name;
    EXPECT_EQ(note.count(), FaultNote::expected(1));
    EXPECT_EQ(current_task, first);
    // The whole list is compared, so a task that was removed, moved or linked twice would show up
    // here.
    EXPECT_EQ(list_tasks(&ready_lists[4]), std::vector<TaskHandle>{first});
    EXPECT_EQ(list_tasks(&ready_lists[2]), std::vector<TaskHandle>{other});
    EXPECT_TRUE(list_is_empty(delayed_list));
    EXPECT_TRUE(list_is_empty(&suspended_list));
    for (QueueHandle queue : {empty, full, held}) {
        EXPECT_TRUE(list_is_empty(&queue->receivers_waiting));
        EXPECT_TRUE(list_is_empty(&queue->senders_waiting));
    }
    // A call that gives up must also undo what it took on the way: a lock depth above 0 or
    // interrupts left off would outlast it.
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_TRUE(hosted_interrupts_enabled());
}

INSTANTIATE_TEST_SUITE_P(Calls, BlockingBeforeTheStart, ::testing::ValuesIn(blocking_calls),
                         [](const ::testing::TestParamInfo<BlockingCall>& param_info) {
                             return std::string(param_info.param.name);
                         });

// With no task there is no current task to put in a list, so the delay has to return before it
// uses current_task.
TEST_F(HarmlessMisuse, ADelayBeforeAnyTaskExistsReturnsAtOnce) {
    const FaultNote note(FaultReason::blocking_before_start);
    task_delay(100);
    EXPECT_EQ(note.count(), FaultNote::expected(1));
    EXPECT_EQ(current_task, nullptr);
    EXPECT_EQ(task_count, 0);
}

// --- a tick before the start -------------------------------------------------------------------

void records_and_stops(void*) {
    // Gives "t0," if the tick raised before the start was not carried into the run.
    trace_put_number('t', tick_count);
    end_scenario();
}

TEST_F(HarmlessMisuse, ATickRaisedBeforeTheStartIsDroppedAndMainGoesOn) {
    // In a child process: today's fault leaves main's stack for good.
    EXPECT_EXIT(
        {
            alarm(10);
            spawn(records_and_stops, "task", 3);
            hosted_raise_tick();
            if (tick_count != 0 || scheduler_running != 0 || hosted_ticks_pending() != 0) {
                // Exit code 2 means the early tick was counted, left pending or started the
                // scheduler; 3 means the run itself gave the wrong trace.
                _exit(2);
            }
            scheduler_start();
            _exit(trace_text() == "t0," ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- what a stopped run leaves behind ----------------------------------------------------------

TaskHandle stopper = nullptr;
// Set before the start, because the stopper's body resumes this task through it.
TaskHandle resumed_late = nullptr;

// Stops with several things unfinished at once: a lock depth of 2, a parked task, a tick held back
// by the lock and an open critical section. The next start has to clear them all.
void stops_holding_the_lock(void*) {
    scheduler_lock();
    scheduler_lock();
    // Readied at interrupt level while the lock is held: parked until the
    // unlock that never comes in this run.
    (void)task_resume_from_interrupt(resumed_late);
    hosted_raise_tick();  // counted only
    (void)enter_critical();
    scheduler_stop();
}

// At priority 6 it runs before the stopper and suspends itself. Its 'r' appears only once the
// resume made under the lock takes effect.
void suspended_then_resumed(void*) {
    task_suspend(nullptr);
    trace_put('r');
    task_suspend(nullptr);
}

void delays_in_the_second_run(void*) {
    trace_put_number('d', tick_count);
    task_delay(5);
    trace_put_number('d', tick_count);
    trace_put_number('l', scheduler_lock_depth);
    end_scenario();
}

TEST_F(HarmlessMisuse, AStopWithTheLockHeldLeavesTheNextRunClean) {
    resumed_late = spawn(suspended_then_resumed, "late", 6);
    stopper = spawn(stops_holding_the_lock, "stopper", 5);
    scheduler_start();
    // Still empty: the resumed task outranks the stopper, but the lock kept it from running.
    EXPECT_EQ(trace_text(), "");

    // The stopper still exists after its run ended; deleting it keeps it out of the second one.
    task_delete(stopper);
    spawn(delays_in_the_second_run, "delayer", 5);
    spawn_driver(1);
    scheduler_start();
    // The late task comes first, as 6 outranks 5. Then d0 shows that the tick count starts again
    // without the held-back tick, d5 that a delay of 5 ends on time, and l0 that the depth of 2 is
    // gone.
    EXPECT_EQ(trace_text(), "rd0,d5,l0,");
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_EQ(ticks_while_locked, 0);
    EXPECT_TRUE(list_is_empty(&deferred_ready_list));
}

// --- the idle task of a second run ----------------------------------------------------------

uint16_t priority_zero_ready = 0;

void stops_at_once(void*) { scheduler_stop(); }

void counts_priority_zero(void*) {
    // Read by a task of priority 5 while the idle task waits at priority 0. No other task is
    // spawned there, so 2 would mean that the second start added another idle task.
    priority_zero_ready = ready_lists[0].member_count;
    end_scenario();
}

TEST_F(HarmlessMisuse, ASecondRunHasOneIdleTask) {
    stopper = spawn(stops_at_once, "stopper", 5);
    scheduler_start();
    task_delete(stopper);
    spawn(counts_priority_zero, "counter", 5);
    scheduler_start();
    EXPECT_EQ(priority_zero_ready, 1) << "only one idle task is ready";
    char report[512];
    kernel_task_table(report);
    uint16_t idle_rows = 0;
    // Stepping one character past each match keeps the search from finding the same one again.
    for (const char* p = report; (p = strstr(p, "IDLE")) != nullptr; ++p) {
        ++idle_rows;
    }
    EXPECT_EQ(idle_rows, 1) << report;
}

}  // namespace
