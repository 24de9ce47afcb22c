// Priority control, suspension and the report on the running scheduler:
// the yields those operations make, and what the tasks see.
#include <gtest/gtest.h>

#include <string.h>
#include <ostream>

#include <string>

#include "kernel/task_control.h"
#include "kernel/task_report.h"
#include "port/port.h"
#include "tests/kernel/running_scenario.h"

using namespace tick86::kernel;

namespace {

class ControlRunning : public RunningScenario {};

TaskHandle first = nullptr;
TaskHandle second = nullptr;

// --- priority changes ------------------------------------------------------------------------

void lowers_itself(void*) {
    trace_put('a');
    task_set_priority(nullptr, 2);  // below the other task: it runs now
    trace_put('c');
    end_scenario();
}

void runs_when_lowered(void*) {
    trace_put('b');
    task_suspend(nullptr);
}

TEST_F(ControlRunning, LoweringTheCallerYieldsToTheHighestReadyTask) {
    spawn(runs_when_lowered, "other", 4);
    spawn(lowers_itself, "lowering", 5);
    scheduler_start();
    EXPECT_EQ(trace_text(), "abc");
}

void raises_a_lower_task(void*) {
    trace_put('a');
    task_set_priority(second, 3);  // still below: but the yield lets the peer in
    trace_put('c');
    end_scenario();
}

void peer_at_5(void*) {
    trace_put('b');
    task_suspend(nullptr);
}

void never_outranks(void*) {
    trace_put('X');
    task_suspend(nullptr);
}

TEST_F(ControlRunning, RaisingAnotherTaskYieldsEvenIfItStaysBelow) {
    second = spawn(never_outranks, "low", 1);
    spawn(peer_at_5, "peer", 5);
    spawn(raises_a_lower_task, "raiser", 5);
    scheduler_start();
    EXPECT_EQ(trace_text(), "abc");
}

void raises_above_itself(void*) {
    trace_put('a');
    task_set_priority(second, 7);
    trace_put('c');
    end_scenario();
}

void runs_when_raised(void*) {
    trace_put_number('b', task_get_priority(nullptr));
    task_suspend(nullptr);
}

TEST_F(ControlRunning, ATaskRaisedAboveTheCallerRunsAtOnce) {
    second = spawn(runs_when_raised, "low", 1);
    spawn(raises_above_itself, "raiser", 4);
    scheduler_start();
    EXPECT_EQ(trace_text(), "ab7,c");
}

void raises_itself(void*) {
    trace_put('a');
    task_set_priority(nullptr, 6);
    trace_put('c');
    task_set_priority(nullptr, 6);  // the same again: nothing
    trace_put('d');
    end_scenario();
}

TEST_F(ControlRunning, RaisingTheCallerDoesNotYield) {
    spawn(peer_at_5, "peer", 5);
    spawn(raises_itself, "raiser", 5);
    scheduler_start();
    EXPECT_EQ(trace_text(), "acd");
}

// --- suspend and resume ----------------------------------------------------------------------

void suspends_itself(void*) {
    trace_put('s');
    task_suspend(nullptr);  // returns only once resumed
    trace_put('r');
    task_suspend(nullptr);
}

void resumes_under_the_lock(void*) {
    task_delay(1);  // the sleeper suspends itself meanwhile
    // With the lock held a yield can only be noted: switch_deferred shows
    // whether the resume asked for one.
    scheduler_lock();
    task_resume(first);
    trace_put_number('d', switch_deferred);
    (void)scheduler_unlock();
    trace_put('b');
    task_delay(1);
    end_scenario();
}

struct ResumeCase {
    uint16_t sleeper_priority;
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const ResumeCase& c) {
    return out << "sleeper at " << c.sleeper_priority;
}

class ResumeYield : public ControlRunning, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeYield, AResumeYieldsWhenTheResumedTaskRanksAtLeastEqual) {
    first = spawn(suspends_itself, "sleeper", GetParam().sleeper_priority);
    spawn(resumes_under_the_lock, "resumer", 5);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Priorities, ResumeYield,
                         ::testing::Values(ResumeCase{7, "sd1,rb"},
                                           // Equal: the resumed task is readied behind the
                                           // resumer, which the yield chooses again.
                                           ResumeCase{5, "sd1,br"}, ResumeCase{3, "sd0,br"}));

// --- resume from an interrupt while the scheduler is locked -------------------------------

constexpr uint16_t LINE = 5;

uint16_t resume_handler(void*) {
    const uint16_t due = task_resume_from_interrupt(first);
    trace_put_number('i', due);
    return due;
}

void suspended_high(void*) {
    task_suspend(nullptr);
    trace_put('H');
    task_suspend(nullptr);
}

void locks_and_interrupts(void*) {
    scheduler_lock();
    hosted_raise_interrupt(LINE);
    const CriticalState saved = enter_critical();
    trace_put_number('d', first->wait_item.home_list == &deferred_ready_list ? 1 : 0);
    trace_put_number('s', first->state_item.home_list == &suspended_list ? 1 : 0);
    trace_put_number('q', task_is_suspended(first));
    exit_critical(saved);
    hosted_raise_interrupt(LINE);  // finds it no longer suspended
    trace_put_number('n', deferred_ready_list.member_count);
    trace_put('u');
    trace_put_number('u', scheduler_unlock());  // the resumed task runs first
    end_scenario();
}

TEST_F(ControlRunning, AResumeFromAnInterruptWhileLockedTakesEffectAtTheUnlock) {
    ASSERT_TRUE(hosted_attach_interrupt(LINE, resume_handler, nullptr));
    first = spawn(suspended_high, "high", 7);
    spawn(locks_and_interrupts, "locker", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "i0,d1,s1,q0,i0,n1,uHu1,");
}

void interrupts_unlocked(void*) {
    trace_put('a');
    hosted_raise_interrupt(LINE);  // the handler asks for the switch
    trace_put('b');
    end_scenario();
}

TEST_F(ControlRunning, AResumeFromAnInterruptSwitchesAsTheHandlerReturns) {
    ASSERT_TRUE(hosted_attach_interrupt(LINE, resume_handler, nullptr));
    first = spawn(suspended_high, "high", 7);
    spawn(interrupts_unlocked, "raiser", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "ai1,Hb");
}

// --- the report of the demonstration's three tasks ---------------------------------------------

char report[report_buffer_bytes(3)];
uint16_t task1_free_after_report = 0;

void demo_task_1(void*) {
    task_delay(1);  // "Task 2" prints and delays meanwhile
    kernel_task_table(report);
    task1_free_after_report = stack_unused_words(task_self()->stack_base);
    end_scenario();
}

void demo_task_2(void*) {
    for (;;) {
        task_delay(250);
    }
}

TEST_F(ControlRunning, TheReportOfTheDemonstrationsThreeTasks) {
    hosted_set_tick_source(HostedTickSource::virtual_time);
    TaskHandle task1 = nullptr;
    TaskHandle task2 = nullptr;
    ASSERT_EQ(task_create(demo_task_1, "Task 1", 256, nullptr, 9, &task1, nullptr, nullptr), 1);
    ASSERT_EQ(task_create(demo_task_2, "Task 2", 256, nullptr, 8, &task2, nullptr, nullptr), 1);
    scheduler_start();
    // "IDLE" is the only other task: the one in ready list 0.
    ASSERT_EQ(ready_lists[0].member_count, 1);
    TaskHandle idle = static_cast<TaskHandle>(list_first_owner(&ready_lists[0]));
    auto row = [](const char* name, char letter, unsigned priority, unsigned free_words,
                  unsigned number) {
        char text[64];
        snprintf(text, sizeof text, "%s\t\t%c\t%u\t%u\t%u\r\n", name, letter, priority, free_words,
                 number);
        return std::string(text);
    };
    // The tasks that were not running kept their stacks as the report saw
    // them. "Task 1" was running: the report saw at least as much free
    // stack as is left after it.
    const std::string text = report;
    const std::string head = "\r\nTask 1\t\tR\t9\t";
    ASSERT_EQ(text.substr(0, head.size()), head);
    const size_t end_of_free = text.find('\t', head.size());
    ASSERT_NE(end_of_free, std::string::npos);
    const unsigned task1_free = std::stoul(text.substr(head.size(), end_of_free - head.size()));
    EXPECT_GE(task1_free, task1_free_after_report);
    EXPECT_LT(task1_free, 256u);
    const std::string rest = "\t0\r\n" +
                             row("IDLE", 'R', 0, stack_unused_words(idle->stack_base), 2) +
                             row("Task 2", 'B', 8, stack_unused_words(task2->stack_base), 1);
    EXPECT_EQ(text.substr(end_of_free), rest);
    EXPECT_LE(text.size() + 1, sizeof report);
}

}  // namespace
