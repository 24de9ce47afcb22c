// Application interrupt lines of the hosted port on the running scheduler:
// where and how a handler runs, when a request is taken, and the switch a
// handler asks for as it returns.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel/task_control.h"
#include "port/hosted_linux/hosted_heap.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "tests/kernel/running_scenario.h"
#include "tests/support/fault_note.h"

using namespace tick86::kernel;

namespace {

class AppInterrupts : public RunningScenario {};

TaskHandle raiser = nullptr;
TaskHandle sleeper = nullptr;

// --- where the handler runs --------------------------------------------------------------

uint16_t inspecting_handler(void*) {
    int local = 0;
    uint8_t* base = nullptr;
    uint32_t size = 0;
    const bool found = hosted_heap_find_block(&local, &base, &size);
    trace_put_number('s', found && base == current_task->stack_base ? 1 : 0);
    trace_put_number('i', hosted_interrupts_enabled() ? 1 : 0);
    return 0;
}

void raises_with_interrupts_enabled(void*) {
    trace_put('a');
    hosted_raise_interrupt(2);  // taken at once
    trace_put('b');
    trace_put_number('n', hosted_interrupts_taken(2));
    end_scenario();
}

TEST_F(AppInterrupts, AHandlerRunsAtOnceOnTheInterruptedStackWithInterruptsDisabled) {
    ASSERT_TRUE(hosted_attach_interrupt(2, inspecting_handler, nullptr));
    raiser = spawn(raises_with_interrupts_enabled, "raiser", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "as1,i0,bn1,");
}

// --- held while interrupts are disabled -------------------------------------------------------

uint16_t marking_handler(void* context) {
    trace_put(*static_cast<const char*>(context));
    return 0;
}

void raises_inside_a_critical_section(void*) {
    const CriticalState saved = enter_critical();
    hosted_raise_interrupt(4);
    trace_put('c');  // still inside: the request waits
    const CriticalState inner = enter_critical();
    exit_critical(inner);  // not an enable: still waiting
    trace_put('d');
    exit_critical(saved);  // taken here
    trace_put('e');
    end_scenario();
}

TEST_F(AppInterrupts, ARequestRaisedWithInterruptsDisabledIsTakenWhenTheyAreEnabled) {
    static const char mark = 'H';
    ASSERT_TRUE(hosted_attach_interrupt(4, marking_handler, const_cast<char*>(&mark)));
    spawn(raises_inside_a_critical_section, "raiser", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "cdHe");
}

// --- order of several requests ---------------------------------------------------------------

uint16_t tick_noting_handler(void* context) {
    trace_put(*static_cast<const char*>(context));
    trace_put_number('t', tick_count);
    return 0;
}

void raises_three(void*) {
    const CriticalState saved = enter_critical();
    hosted_raise_interrupt(7);
    hosted_raise_interrupt(1);
    hosted_raise_tick();
    exit_critical(saved);
    end_scenario();
}

TEST_F(AppInterrupts, TheTickIsTakenFirstThenTheLinesLowestFirst) {
    static const char one = '1';
    static const char seven = '7';
    ASSERT_TRUE(hosted_attach_interrupt(1, tick_noting_handler, const_cast<char*>(&one)));
    ASSERT_TRUE(hosted_attach_interrupt(7, tick_noting_handler, const_cast<char*>(&seven)));
    spawn(raises_three, "raiser", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "1t1,7t1,");
}

// --- the switch a handler asks for ---------------------------------------------------------------

uint16_t resuming_handler(void* context) {
    const uint16_t due = task_resume_from_interrupt(sleeper);
    trace_put_number('r', due);
    return *static_cast<const uint16_t*>(context) != 0 ? due : 0;
}

void sleeping_task(void*) {
    task_suspend(nullptr);
    trace_put('S');
    task_suspend(nullptr);
}

void raises_for_the_sleeper(void*) {
    hosted_raise_interrupt(3);
    trace_put('a');
    hosted_raise_tick();  // the selection at the tick switches in any case
    trace_put('b');
    end_scenario();
}

TEST_F(AppInterrupts, AHandlerThatReportsASwitchHasItMadeAsItReturns) {
    static const uint16_t report = 1;
    ASSERT_TRUE(hosted_attach_interrupt(3, resuming_handler, const_cast<uint16_t*>(&report)));
    sleeper = spawn(sleeping_task, "sleeper", 6);
    spawn(raises_for_the_sleeper, "raiser", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "r1,Sab");
}

TEST_F(AppInterrupts, AHandlerThatReportsNoSwitchReturnsToTheInterruptedTask) {
    static const uint16_t keep_quiet = 0;
    ASSERT_TRUE(hosted_attach_interrupt(3, resuming_handler, const_cast<uint16_t*>(&keep_quiet)));
    sleeper = spawn(sleeping_task, "sleeper", 6);
    spawn(raises_for_the_sleeper, "raiser", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "r1,aSb");
}

// --- requests without a handler, lines that do not exist ---------------------------------------

void raises_a_detached_line(void*) {
    hosted_raise_interrupt(5);
    hosted_raise_interrupt(HOSTED_INTERRUPT_LINES);  // no such line: ignored
    trace_put_number('n', hosted_interrupts_taken(5));
    trace_put_number('p', hosted_interrupts_taken(HOSTED_INTERRUPT_LINES));
    end_scenario();
}

TEST_F(AppInterrupts, ARequestOnALineWithoutHandlerIsDropped) {
    static const char mark = 'H';
    EXPECT_FALSE(hosted_attach_interrupt(HOSTED_INTERRUPT_LINES, marking_handler, nullptr));
    ASSERT_TRUE(hosted_attach_interrupt(5, marking_handler, const_cast<char*>(&mark)));
    ASSERT_TRUE(hosted_attach_interrupt(5, nullptr, nullptr));
    spawn(raises_a_detached_line, "raiser", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "n0,p0,");
}

// A dropped request is still one taken: the lines after it are taken at
// the same enabling point, in order.
void raises_around_a_detached_line(void*) {
    const CriticalState saved = enter_critical();
    hosted_raise_interrupt(9);
    hosted_raise_interrupt(5);
    hosted_raise_interrupt(2);
    trace_put('d');
    exit_critical(saved);  // 2, then 5 dropped, then 9
    trace_put('e');
    trace_put_number('n', hosted_interrupts_taken(5));
    end_scenario();
}

TEST_F(AppInterrupts, LinesRaisedAfterADroppedRequestAreTakenAtTheSamePoint) {
    static const char two = '2';
    static const char nine = '9';
    ASSERT_TRUE(hosted_attach_interrupt(2, marking_handler, const_cast<char*>(&two)));
    ASSERT_TRUE(hosted_attach_interrupt(9, marking_handler, const_cast<char*>(&nine)));
    spawn(raises_around_a_detached_line, "raiser", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "d29en0,");
}

// --- a request raised before the start ---------------------------------------------------------

void first_task(void*) {
    trace_put('T');
    end_scenario();
}

uint16_t context_naming_handler(void*) {
    trace_put(scheduler_running != 0 ? current_task->name[0] : '-');
    return 0;
}

TEST_F(AppInterrupts, ARequestRaisedBeforeTheStartWaitsForTheFirstTask) {
    ASSERT_TRUE(hosted_attach_interrupt(6, context_naming_handler, nullptr));
    spawn(first_task, "first", 3);
    hosted_raise_interrupt(6);
    // Enabling points before the start (the idle task's creation has some)
    // must not take it either.
    const CriticalState saved = enter_critical();
    exit_critical(saved);
    EXPECT_EQ(trace_text(), "") << "no task to interrupt yet: only latched";
    scheduler_start();
    EXPECT_EQ(trace_text(), "fT") << "taken at the first task's entry";
}

// --- a device thread
// ------------------------------------------------------------------------------

std::atomic<bool> device_go{false};

void device_after_start() {
    hosted_device_thread_init();
    while (!device_go.load()) {
        std::this_thread::yield();
    }
    hosted_raise_interrupt_from_device(8);
}

uint16_t waking_handler(void*) { return task_resume_from_interrupt(sleeper); }

void sleeper_that_stops(void*) {
    device_go.store(true);
    // Only the idle task can run now: the process waits for a signal, and
    // only the device's can come (manual ticks).
    task_suspend(nullptr);
    trace_put_number('w', hosted_interrupts_taken(8));
    end_scenario();
}

TEST_F(AppInterrupts, ADeviceRequestWakesTheIdleWait) {
    device_go.store(false);
    ASSERT_TRUE(hosted_attach_interrupt(8, waking_handler, nullptr));
    sleeper = spawn(sleeper_that_stops, "sleeper", 4);
    std::thread device(device_after_start);
    scheduler_start();
    device.join();
    EXPECT_EQ(trace_text(), "w1,");
}

// --- the handler depth belongs to what was interrupted ---------------------------------------

// A stop made inside a line's handler ends the run there; the next start
// begins at task level, so its tasks' own waiting calls are legal and
// reported as nothing.
uint16_t stopping_handler(void*) { scheduler_stop(); }

void stops_inside_a_handler(void*) {
    hosted_raise_interrupt(6);
    trace_put('X');  // not reached: the run ends inside the handler
    end_scenario();
}

void delays_once(void*) {
    trace_put_number('l', port_in_interrupt() ? 1 : 0);
    task_delay(1);
    trace_put('d');
    end_scenario();
}

TEST_F(AppInterrupts, AStartAfterAStopInsideAHandlerBeginsAtTaskLevel) {
    ASSERT_TRUE(hosted_attach_interrupt(6, stopping_handler, nullptr));
    spawn(stops_inside_a_handler, "stopper", 3);
    scheduler_start();
    EXPECT_FALSE(port_in_interrupt()) << "main, after the end";
    kernel_test_reset();
    spawn(delays_once, "T2", 3);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "l0,d");
}

// A handler that waits (a misuse, reported) switches away inside itself;
// the task switched to runs at its own level, task level, and only the
// handler's own call is reported.
uint16_t waiting_handler(void*) {
    task_delay(2);
    trace_put_number('h', port_in_interrupt() ? 1 : 0);
    return 0;
}

void waits_inside_a_handler(void*) {
    hosted_raise_interrupt(7);
    trace_put('w');
    end_scenario();
}

void runs_meanwhile(void*) {
    trace_put_number('m', port_in_interrupt() ? 1 : 0);
    task_delay(1);
    trace_put_number('m', port_in_interrupt() ? 1 : 0);
    task_suspend(nullptr);
}

TEST_F(AppInterrupts, ATaskSwitchedToFromInsideAHandlerRunsAtItsOwnLevel) {
    const FaultNote note(FaultReason::blocking_at_interrupt_level);
    ASSERT_TRUE(hosted_attach_interrupt(7, waiting_handler, nullptr));
    spawn(waits_inside_a_handler, "waiter", 4);
    spawn(runs_meanwhile, "other", 3);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "m0,m0,h1,w");
    EXPECT_EQ(note.count(), FaultNote::expected(1)) << "the handler's own delay only";
}

}  // namespace
