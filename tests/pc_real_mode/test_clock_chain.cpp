// The chaining of the old clock handler: every 55th tick it is raised
// through vector 0x81, every other tick the interrupt controller gets its
// end-of-interrupt command.
#include "pc_fixture.h"
#include "pc_port.h"
#include "port/port.h"

namespace {

struct ChainCount {
    uint16_t chained_calls;
    uint16_t end_of_interrupts;
    uint16_t other_events;
    uint16_t first_chained_tick;
    uint16_t last_chained_tick;
};

ChainCount counted;
uint16_t ticks_to_run = 0;

// Plays 1000 timer interrupts as the tick handler would, then stops.
void run_ticks_then_stop() {
    counted = ChainCount{0, 0, 0, 0, 0};
    for (uint16_t tick = 1; tick <= ticks_to_run; ++tick) {
        const size_t before = simulated_pc.log.size();
        port_chain_system_clock();
        for (size_t i = before; i < simulated_pc.log.size(); ++i) {
            const PcEvent& event = simulated_pc.log[i];
            if (event == op_event(PcOp::chained_clock)) {
                ++counted.chained_calls;
                if (counted.first_chained_tick == 0) {
                    counted.first_chained_tick = tick;
                }
                counted.last_chained_tick = tick;
            } else if (event == out_event(0x20, 0x20)) {
                ++counted.end_of_interrupts;
            } else {
                ++counted.other_events;
            }
        }
    }
    port_stop();
}

TEST_F(PcPortTest, InAThousandTicksTheOldClockRuns18TimesAndTheOthersGetAnEndOfInterrupt) {
    ticks_to_run = 1000;
    simulated_pc.on_first_task = run_ticks_then_stop;
    port_disable_interrupts();
    (void)port_start();
    EXPECT_EQ(counted.chained_calls, 18);
    EXPECT_EQ(counted.end_of_interrupts, 982);
    EXPECT_EQ(counted.other_events, 0);
    EXPECT_EQ(counted.first_chained_tick, 55);
    EXPECT_EQ(counted.last_chained_tick, 18 * 55);
}

TEST_F(PcPortTest, CountdownRunsFrom55DownTo1ThenReloads) {
    clock_chain_countdown = CLOCK_CHAIN_DIVIDER;
    for (int16_t expected = 54; expected >= 1; --expected) {
        port_chain_system_clock();
        ASSERT_EQ(clock_chain_countdown, expected);
        ASSERT_EQ(simulated_pc.log.back(), out_event(0x20, 0x20));
    }
    simulated_pc.log.clear();
    port_chain_system_clock();
    EXPECT_EQ(clock_chain_countdown, CLOCK_CHAIN_DIVIDER);
    // The old handler acknowledges the controller itself: no end-of-interrupt.
    const std::vector<PcEvent> expected = {op_event(PcOp::chained_clock)};
    EXPECT_EQ(simulated_pc.log, expected);
}

TEST_F(PcPortTest, ACountdownNeverArmedChainsAtTheFirstTick) {
    // Signed comparison: 0 - 1 is not above 0. A tick that comes before the
    // start has armed the countdown keeps the clock rather than skipping it.
    clock_chain_countdown = 0;
    port_chain_system_clock();
    EXPECT_EQ(simulated_pc.log.back(), op_event(PcOp::chained_clock));
    EXPECT_EQ(clock_chain_countdown, CLOCK_CHAIN_DIVIDER);
}

}  // namespace
