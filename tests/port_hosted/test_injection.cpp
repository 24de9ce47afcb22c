// Interrupts injected at a chosen enabling point: which points count, and
// that the armed interrupt is taken exactly there.
#include <gtest/gtest.h>

#include <ostream>

#include "kernel/task_control.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "tests/kernel/running_scenario.h"

using namespace tick86::kernel;

namespace {

class Injection : public RunningScenario {};

uint32_t armed_k = 0;

// Three enabling points in a row, each followed by a token with the tick
// count: the armed tick shows where it was taken.
void three_exits(void*) {
    hosted_inject_tick_at(armed_k);
    for (char token : {'a', 'b', 'c'}) {
        const CriticalState saved = enter_critical();
        exit_critical(saved);
        trace_put_number(token, tick_count);
    }
    trace_put_number('r', hosted_injection_armed() ? 1 : 0);
    end_scenario();
}

struct TickCase {
    uint32_t k;
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const TickCase& c) { return out << "k " << c.k; }

class TickAtPoint : public Injection, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickAtPoint, TheTickIsTakenAtTheKthPointAfterArming) {
    armed_k = GetParam().k;
    spawn(three_exits, "exits", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Points, TickAtPoint,
                         ::testing::Values(TickCase{1, "a1,b1,c1,r0,"}, TickCase{2, "a0,b1,c1,r0,"},
                                           TickCase{3, "a0,b0,c1,r0,"}, TickCase{4, "a0,b0,c0,r1,"},
                                           TickCase{0, "a0,b0,c0,r0,"}));

void exits_that_do_not_enable(void*) {
    const CriticalState outer = enter_critical();
    hosted_inject_tick_at(1);
    const CriticalState inner = enter_critical();
    exit_critical(inner);  // keeps them disabled: not a point
    trace_put_number('a', tick_count);
    exit_critical(outer);  // the first point
    trace_put_number('b', tick_count);
    end_scenario();
}

TEST_F(Injection, OnlyExitsThatEnableInterruptsAreCounted) {
    spawn(exits_that_do_not_enable, "exits", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "a0,b1,");
}

uint16_t noting_handler(void*) {
    trace_put('H');
    return 0;
}

void yielder(void*) {
    hosted_inject_interrupt_at(9, 1);
    trace_put('y');
    port_yield();  // the end of the yield is the first point
    trace_put('z');
    end_scenario();
}

TEST_F(Injection, TheEndOfAYieldIsAPointAndLinesCanBeArmedToo) {
    ASSERT_TRUE(hosted_attach_interrupt(9, noting_handler, nullptr));
    spawn(yielder, "yielder", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "yHz");
}

uint32_t points_at_arming = 0;
uint32_t points_at_entry = 0;
uint32_t entry_k = 0;

uint16_t naming_handler(void*) {
    trace_put(current_task->name[0]);
    return 0;
}

void entered_second(void*) {
    points_at_entry = hosted_enable_points();
    trace_put('E');
    end_scenario();
}

void arms_before_a_new_task(void*) {
    hosted_inject_interrupt_at(9, entry_k);
    points_at_arming = hosted_enable_points();
    // The new task outranks this one: it is entered before task_create
    // returns.
    (void)task_create(entered_second, "second", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr,
                      nullptr);
    trace_put('X');
}

TEST_F(Injection, ATasksEntryIsAPoint) {
    ASSERT_TRUE(hosted_attach_interrupt(9, naming_handler, nullptr));
    // First find how many points lie between arming and the entry (the
    // entry's own included), with nothing armed.
    entry_k = 0;
    spawn(arms_before_a_new_task, "creator", 3);
    scheduler_start();
    ASSERT_EQ(trace_text(), "E");
    const uint32_t entry_point = points_at_entry - points_at_arming;
    ASSERT_GE(entry_point, 2u) << "task_create has points of its own";

    // Armed for that point, the handler interrupts the new task; one point
    // earlier, the creator.
    for (const auto& [k, expected] : {std::pair<uint32_t, const char*>{entry_point, "sE"},
                                      std::pair<uint32_t, const char*>{entry_point - 1, "cE"}}) {
        kernel_test_reset();
        trace_clear();
        entry_k = k;
        spawn(arms_before_a_new_task, "creator", 3);
        scheduler_start();
        EXPECT_EQ(trace_text(), expected) << "k " << k;
    }
}

void counts_points(void*) {
    const uint32_t before = hosted_enable_points();
    for (int i = 0; i < 5; ++i) {
        const CriticalState saved = enter_critical();
        exit_critical(saved);
    }
    trace_put_number('p', hosted_enable_points() - before);
    hosted_inject_tick_at(2);
    hosted_cancel_injection();
    trace_put_number('r', hosted_injection_armed() ? 1 : 0);
    for (int i = 0; i < 3; ++i) {
        const CriticalState saved = enter_critical();
        exit_critical(saved);
    }
    trace_put_number('t', tick_count);
    end_scenario();
}

TEST_F(Injection, PointsAreCountedAndACancelledInjectionNeverFires) {
    spawn(counts_points, "counter", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "p5,r0,t0,");
}

}  // namespace
