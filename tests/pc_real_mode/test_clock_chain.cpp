// The chaining of the old clock handler: each tick owes it the timer's real
// period, and it is raised through vector 0x81 whenever a whole standard
// period is owed; every other tick the interrupt controller gets its
// end-of-interrupt command.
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

}  // namespace
