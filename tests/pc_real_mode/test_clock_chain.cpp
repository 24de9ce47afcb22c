// The chaining of the old clock handler: each tick owes it the timer's real
// period, and it is raised through vector 0x81 whenever a whole standard
// period is owed; every other tick the interrupt controller gets its
// end-of-interrupt command. The start owes it the part of its period
// already gone, and the end pays what is left to the nearest period.
#include <algorithm>

#include "pc_fixture.h"
#include "pc_port.h"
#include "port/port.h"

namespace {

struct ChainCount {
    uint32_t chained_calls;
    uint32_t end_of_interrupts;
    uint32_t other_events;
    uint32_t first_chained_tick;
    uint32_t shortest_gap;
    uint32_t longest_gap;
};

// Plays `ticks` timer interrupts as the tick handler does at task level.
ChainCount run_ticks(uint32_t ticks) {
    ChainCount counted{0, 0, 0, 0, 0xFFFFFFFF, 0};
    uint32_t last_chained_tick = 0;
    for (uint32_t tick = 1; tick <= ticks; ++tick) {
        simulated_pc.log.clear();
        port_chain_system_clock(true);
        for (const PcEvent& event : simulated_pc.log) {
            if (event == op_event(PcOp::chained_clock)) {
                ++counted.chained_calls;
                if (counted.first_chained_tick == 0) {
                    counted.first_chained_tick = tick;
                } else {
                    const uint32_t gap = tick - last_chained_tick;
                    counted.shortest_gap = gap < counted.shortest_gap ? gap : counted.shortest_gap;
                    counted.longest_gap = gap > counted.longest_gap ? gap : counted.longest_gap;
                }
                last_chained_tick = tick;
            } else if (event == out_event(0x20, 0x20)) {
                ++counted.end_of_interrupts;
            } else {
                ++counted.other_events;
            }
        }
    }
    return counted;
}

TEST_F(PcPortTest, InAThousandTicksTheOldClockRuns18TimesFirstAtThe55thTick) {
    const ChainCount counted = run_ticks(1000);
    EXPECT_EQ(counted.chained_calls, 18u);
    EXPECT_EQ(counted.end_of_interrupts, 982u);
    EXPECT_EQ(counted.other_events, 0u);
    EXPECT_EQ(counted.first_chained_tick, 55u);
    // 65536 / 1193 = 54.93: the calls come 54 or 55 ticks apart.
    EXPECT_EQ(counted.shortest_gap, 54u);
    EXPECT_EQ(counted.longest_gap, 55u);
}

TEST_F(PcPortTest, OverAnHourTheOldClockCountsTheTimeThatPassed) {
    // An hour of the timer at divisor 1193: the true input runs at
    // 1193181.67 Hz, so 3600 s are 3600 * 1193181.67 / 1193 ticks.
    const double input_hz = 1193181.6667;
    const uint32_t hour_ticks = static_cast<uint32_t>(3600.0 * input_hz / KERNEL_TICK_DIVISOR);
    const ChainCount counted = run_ticks(hour_ticks);
    // What the BIOS would have counted at its own rate, input_hz / 65536.
    const double standard_counts = 3600.0 * input_hz / STANDARD_TICK_DIVISOR;
    EXPECT_NEAR(static_cast<double>(counted.chained_calls), standard_counts, 1.0);
    EXPECT_EQ(counted.shortest_gap, 54u);
    EXPECT_EQ(counted.longest_gap, 55u);
    // Every 55th tick would have been about 4.3 s (78 counts) short.
    EXPECT_GT(counted.chained_calls, hour_ticks / 55 + 70);
}

TEST_F(PcPortTest, AClockThatMayNotBeRaisedIsOwedAndCaughtUpOnePerTick) {
    // Nested in the old clock itself: no second call, only the
    // end-of-interrupt, however much is owed.
    for (uint32_t tick = 0; tick < 200; ++tick) {
        port_chain_system_clock(false);
    }
    EXPECT_EQ(simulated_pc.chained_clock_calls, 0u);
    EXPECT_EQ(clock_chain_owed, 200 * KERNEL_TICK_DIVISOR);
    EXPECT_EQ(simulated_pc.log.back(), out_event(0x20, 0x20));
    // 200 ticks owe three whole periods: the next three ticks raise it.
    for (uint32_t tick = 0; tick < 3; ++tick) {
        simulated_pc.log.clear();
        port_chain_system_clock(true);
        const std::vector<PcEvent> expected = {op_event(PcOp::chained_clock)};
        EXPECT_EQ(simulated_pc.log, expected);
    }
    simulated_pc.log.clear();
    port_chain_system_clock(true);
    EXPECT_EQ(simulated_pc.log.back(), out_event(0x20, 0x20));
    EXPECT_EQ(simulated_pc.chained_clock_calls, 3u);
    EXPECT_EQ(clock_chain_owed, 204 * KERNEL_TICK_DIVISOR - 3 * STANDARD_TICK_DIVISOR);
}

TEST_F(PcPortTest, TheTickThatCompletesAPeriodRaisesTheClockWithoutAnEndOfInterrupt) {
    clock_chain_owed = STANDARD_TICK_DIVISOR - KERNEL_TICK_DIVISOR - 1;
    port_chain_system_clock(true);
    EXPECT_EQ(simulated_pc.log.back(), out_event(0x20, 0x20));
    simulated_pc.log.clear();
    port_chain_system_clock(true);
    // The old handler acknowledges the controller itself.
    const std::vector<PcEvent> expected = {op_event(PcOp::chained_clock)};
    EXPECT_EQ(simulated_pc.log, expected);
    EXPECT_EQ(clock_chain_owed, KERNEL_TICK_DIVISOR - 1);
}

// --- the start and the end ---------------------------------------------------

uint32_t owed_when_entered = 0;
uint8_t requests_when_entered = 0;

void note_owed_and_stop() {
    owed_when_entered = clock_chain_owed;
    requests_when_entered = simulated_pc.pic1_requests;
    port_stop();
}

struct StartCase {
    const char* name;
    TimerReading reading;
    // A timer request already waits as the start reads the timer (the old
    // clock's period ended while interrupts were disabled).
    bool request_waiting;
    uint32_t owed;
};

class OwedAtStartTest : public PcPortTest, public ::testing::WithParamInterface<StartCase> {};

// The first tick comes a whole kernel period after the rate is written:
// the request that writing it raises (or one already waiting) is ended
// before the first task runs, unserved, and no tick counts it.
TEST_P(OwedAtStartTest, TheOldClocksPeriodAlreadyGoneIsOwedAndNoTickComesAtOnce) {
    const StartCase& c = GetParam();
    simulated_pc.timer = c.reading;
    simulated_pc.pic1_requests = c.request_waiting ? 0x01 : 0x00;
    clock_chain_owed = 12345;  // left over from an earlier run
    simulated_pc.on_first_task = note_owed_and_stop;
    port_disable_interrupts();
    (void)port_start();
    EXPECT_EQ(owed_when_entered, c.owed);
    EXPECT_EQ(requests_when_entered, 0) << "a timer request waits as the first task runs";
    // The rate, then the request ended, then the first task.
    const auto rate =
        std::find(simulated_pc.log.begin(), simulated_pc.log.end(), out_event(0x43, 0x36));
    ASSERT_GE(simulated_pc.log.end() - rate, 4);
    const bool raised = c.request_waiting || (c.reading.status & 0x80) == 0;
    std::vector<PcEvent> expected = {out_event(0x43, 0x36), out_event(0x40, 0xA9),
                                     out_event(0x40, 0x04)};
    if (raised) {
        expected.push_back(op_event(PcOp::absorb_timer_request));
    }
    expected.push_back(op_event(PcOp::first_task));
    EXPECT_EQ(std::vector<PcEvent>(rate, rate + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
}

// Read-back status: bit 7 the counter's output, bits 5-4 the access (3: low
// then high byte), bits 3-1 the mode.
constexpr uint8_t MODE_3_HIGH = 0xB6;
constexpr uint8_t MODE_3_LOW = 0x36;
constexpr uint8_t MODE_7_LOW = 0x3E;  // the 8254's other code for mode 3
constexpr uint8_t MODE_2 = 0xB4;
constexpr uint8_t MODE_0 = 0x30;

INSTANTIATE_TEST_SUITE_P(
    Readings, OwedAtStartTest,
    ::testing::Values(
        // Mode 3 counts 65536 (read as 0) down by two in each half.
        StartCase{"just_raised", TimerReading{MODE_3_HIGH, 0}, false, 0},
        StartCase{"into_the_high_half", TimerReading{MODE_3_HIGH, 40000}, false, 12768},
        StartCase{"end_of_the_high_half", TimerReading{MODE_3_HIGH, 2}, false, 32767},
        // Writing the new rate raises the low output: a request that no
        // tick counts, so the whole part gone is owed.
        StartCase{"low_half_begins", TimerReading{MODE_3_LOW, 0}, false, 32768},
        StartCase{"into_the_low_half", TimerReading{MODE_3_LOW, 40000}, false, 45536},
        StartCase{"last_clock", TimerReading{MODE_3_LOW, 2}, false, 65535},
        StartCase{"mode_3_by_its_other_code", TimerReading{MODE_7_LOW, 40000}, false, 45536},
        // A request waiting is a whole period the old clock never got.
        StartCase{"period_missed", TimerReading{MODE_3_HIGH, 40000}, true, 65536 + 12768},
        StartCase{"period_missed_in_another_mode", TimerReading{MODE_2, 40000}, true, 65536},
        // Nothing is known of another mode.
        StartCase{"rate_generator", TimerReading{MODE_2, 40000}, false, 0},
        StartCase{"another_mode", TimerReading{MODE_0, 40000}, false, 0}),
    [](const ::testing::TestParamInfo<StartCase>& case_info) { return case_info.param.name; });

struct EndCase {
    const char* name;
    uint32_t owed;
    // A timer request waits at the controller when the rate is restored
    // (restoring it raised a low output): it reaches the old clock later.
    bool request_waiting;
    uint8_t pic1_in_service;
    uint32_t old_clock_calls;
};

EndCase end_case;

void owe_and_stop() {
    clock_chain_owed = end_case.owed;
    simulated_pc.pic1_requests = end_case.request_waiting ? 0x01 : 0x00;
    simulated_pc.pic1_in_service = end_case.pic1_in_service;
    simulated_pc.log.clear();
    port_stop();
}

class PaidAtEndTest : public PcPortTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PaidAtEndTest, TheOldClockGetsItsTickWhenHalfAPeriodIsOwed) {
    end_case = GetParam();
    simulated_pc.on_first_task = owe_and_stop;
    port_disable_interrupts();
    (void)port_start();
    EXPECT_EQ(simulated_pc.chained_clock_calls, end_case.old_clock_calls);
    // Raised after the timer is back at its standard rate, which begins a
    // new period, and while 0x81 still leads to the old clock.
    const std::vector<PcEvent>& log = simulated_pc.log;
    const auto rate_restored = std::find(log.begin(), log.end(), out_event(0x43, 0x36));
    const auto first_call = std::find(log.begin(), log.end(), op_event(PcOp::chained_clock));
    const auto chain_restored =
        std::find(log.begin(), log.end(), set_vector_event(0x81, FOUND_AT_81));
    ASSERT_NE(chain_restored, log.end());
    if (end_case.old_clock_calls > 0) {
        EXPECT_LT(rate_restored, first_call);
        EXPECT_LT(first_call, chain_restored);
    }
    EXPECT_EQ(simulated_pc.vectors[0x08], BIOS_CLOCK);
    // A waiting request is taken first by the tick's handler, still in
    // place, which owes it like any tick, so the old clock never counts it
    // as a whole period.
    const auto taken = std::find(log.begin(), log.end(), op_event(PcOp::take_waiting));
    const auto vector_restored =
        std::find(log.begin(), log.end(), set_vector_event(0x08, BIOS_CLOCK));
    EXPECT_EQ(taken != log.end(), end_case.request_waiting);
    if (end_case.request_waiting) {
        EXPECT_LT(rate_restored, taken);
        EXPECT_LT(taken, vector_restored);
    }
    EXPECT_EQ(simulated_pc.pic1_requests, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Owed, PaidAtEndTest,
    ::testing::Values(
        EndCase{"nothing", 0, false, 0, 0},
        EndCase{"just_under_half", STANDARD_TICK_DIVISOR / 2 - 1, false, 0, 0},
        EndCase{"half", STANDARD_TICK_DIVISOR / 2, false, 0, 1},
        EndCase{"all_but_a_clock", STANDARD_TICK_DIVISOR - 1, false, 0, 1},
        EndCase{"one_and_a_half", STANDARD_TICK_DIVISOR * 3 / 2, false, 0, 2},
        EndCase{"just_under_one_and_a_half", STANDARD_TICK_DIVISOR * 3 / 2 - 1, false, 0, 1},
        // The waiting request is one more kernel tick owed.
        EndCase{"a_request_waiting_brings_it_to_half",
                STANDARD_TICK_DIVISOR / 2 - KERNEL_TICK_DIVISOR, true, 0, 1},
        EndCase{"a_request_waiting_under_half", STANDARD_TICK_DIVISOR / 2 - KERNEL_TICK_DIVISOR - 1,
                true, 0, 0},
        // A keyboard handler's request in service: its own end-of-interrupt
        // must not be taken by the old clock.
        EndCase{"another_request_in_service", STANDARD_TICK_DIVISOR - 1, false, 0x02, 0}),
    [](const ::testing::TestParamInfo<EndCase>& case_info) { return case_info.param.name; });

}  // namespace
