// The trace's clock within a tick on the PC, from the interval timer's
// read-back: counter 0 runs down twice per tick in mode 3, and the output
// bit says which half of the tick it is in.
#include <gtest/gtest.h>

#include "kernel/trace.h"
#include "pc_port.h"
#include "port/port.h"

#if TICK86_TRACE

namespace {

struct ClockCase {
    uint8_t status;
    uint16_t count;
    uint16_t clocks;
};

TEST(PcTraceClock, CountsTimerClocksFromTheStartOfTheTick) {
    const ClockCase cases[] = {
        {0x80, 1192, 0},    // just after the rising edge that raised the tick
        {0x80, 1000, 96},   // high half: two counts a clock
        {0x80, 0, 596},     // end of the high half
        {0x00, 1192, 597},  // low half begins after the high half's 597 clocks
        {0x00, 2, 1192},    // the last clock of the tick
        {0x36, 500, 943},   // other status bits do not matter
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(pc_trace_clock_from(TimerReading{c.status, c.count}), c.clocks);
    }
}

TEST(PcTraceClock, ACountOutsideTheDivisorStaysWithinTheTick) {
    // Read just as the counter reloads: the full divisor or a divisor of 0.
    EXPECT_EQ(pc_trace_clock_from(TimerReading{0x80, 1193}), 0);
    EXPECT_EQ(pc_trace_clock_from(TimerReading{0x00, 0xFFFF}), 597);
    EXPECT_LT(pc_trace_clock_from(TimerReading{0x00, 0}), PORT_TRACE_CLOCKS_PER_TICK);
}

}  // namespace

#endif
