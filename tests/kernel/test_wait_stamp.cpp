// Time limits across the retries of one call and across the wrap of the
// tick count: a table of stamps, checks and what each check gives.
#include <gtest/gtest.h>

#include <ostream>

#include "kernel/wait_list.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "tests/support/interrupts_disabled.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

// A point in time needs both numbers, as the 16-bit tick count repeats after 65536 ticks and the
// wrap count tells the cycles apart.
struct Moment {
    uint16_t wraps;
    TickType ticks;
};

// One row holds the stamp, the limit, the time of the check and the state expected afterwards. A
// check that has not expired lowers the remainder and moves the stamp to the time of the check. An
// expired check leaves both as they were, and so does a wait without limit.
struct StampCase {
    const char* what;
    Moment stamped;
    TickType remaining;
    Moment checked;
    uint16_t expired;
    TickType remaining_after;
    Moment stamp_after;
};

std::ostream& operator<<(std::ostream& out, const StampCase& c) { return out << c.what; }

class StampChecks : public KernelTest, public ::testing::WithParamInterface<StampCase> {};

// Writes the counters directly and runs no tick, so wake-ups and the exchange of the delayed lists
// play no part in these tests.
void set_time(Moment moment) {
    tick_wrap_count = moment.wraps;
    tick_count = moment.ticks;
}

TEST_P(StampChecks, CheckGivesTheExpectedResultAndRemainder) {
    const StampCase c = GetParam();
    set_time(c.stamped);
    WaitStamp stamp;
    with_interrupts_disabled([&] { return wait_stamp_start_irqoff(&stamp); });
    EXPECT_EQ(stamp.wrap_count_at_start, c.stamped.wraps);
    EXPECT_EQ(stamp.tick_at_start, c.stamped.ticks);

    set_time(c.checked);
    // A local copy, because the check writes the reduced limit back through the pointer.
    TickType remaining = c.remaining;
    EXPECT_EQ(wait_stamp_expired(&stamp, &remaining), c.expired) << c.what;
    EXPECT_EQ(remaining, c.remaining_after) << c.what;
    EXPECT_EQ(stamp.wrap_count_at_start, c.stamp_after.wraps) << c.what;
    EXPECT_EQ(stamp.tick_at_start, c.stamp_after.ticks) << c.what;
}

// From 65530 to tick 4 after a wrap, 16-bit subtraction gives 10 elapsed, so 10 of 20 remain. Back
// at tick 100 one wrap later the same subtraction would give 0, so a changed wrap count with a
// tick at or past the stamp counts as expired by itself. After two wraps and below the stamp, only
// the subtraction applies: 50 minus 100 gives 65486, which leaves 14 of 65500 but exceeds 60000.
INSTANTIATE_TEST_SUITE_P(
    Cases, StampChecks,
    ::testing::Values(
        StampCase{"part of the time passed", {0, 10}, 10, {0, 15}, 0, 5, {0, 15}},
        StampCase{"elapsed equal to the remainder", {0, 10}, 10, {0, 20}, 1, 10, {0, 10}},
        StampCase{"nothing passed", {3, 500}, 7, {3, 500}, 0, 7, {3, 500}},
        StampCase{"one wrap, count still below the stamp", {0, 65530}, 20, {1, 4}, 0, 10, {1, 4}},
        StampCase{"wrapped and back at the stamp", {0, 100}, 60000, {1, 100}, 1, 60000, {0, 100}},
        StampCase{"wrapped and past the stamp", {0, 100}, 65534, {1, 150}, 1, 65534, {0, 100}},
        StampCase{"two wraps, below the stamp, measured modulo",
                  {0, 100},
                  65500,
                  {2, 50},
                  0,
                  14,
                  {2, 50}},
        StampCase{"two wraps, below the stamp, run out modulo",
                  {0, 100},
                  60000,
                  {2, 50},
                  1,
                  60000,
                  {0, 100}},
        StampCase{"no limit never runs out",
                  {0, 100},
                  WAIT_FOREVER,
                  {5, 200},
                  0,
                  WAIT_FOREVER,
                  {0, 100}}));

// A stamp and its checks over several calls, with the tick count moved by
// hand between them.
class StampAcrossChecks : public KernelTest {};

TEST_F(StampAcrossChecks, ALimitAcrossTheWrapIsUsedUpInSteps) {
    // Stamped at 65530 with 20 to wait: at tick 4 after the wrap 10 are
    // left; at tick 14 they are used up.
    set_time({0, 65530});
    WaitStamp stamp;
    with_interrupts_disabled([&] { return wait_stamp_start_irqoff(&stamp); });
    TickType remaining = 20;
    set_time({1, 4});
    EXPECT_EQ(wait_stamp_expired(&stamp, &remaining), 0);
    EXPECT_EQ(remaining, 10);
    set_time({1, 13});
    // The previous check moved the stamp to tick 4, so 9 ticks count here and 10 becomes 1.
    // Without that move, the ticks before the wrap would be charged twice.
    EXPECT_EQ(wait_stamp_expired(&stamp, &remaining), 0);
    EXPECT_EQ(remaining, 1);
    set_time({1, 14});
    EXPECT_EQ(wait_stamp_expired(&stamp, &remaining), 1);
    // One tick has passed against a remainder of one, and equality already counts as expired. The
    // remainder is then left at 1 instead of being lowered to 0.
    EXPECT_EQ(remaining, 1);
}

TEST_F(StampAcrossChecks, ACheckPutsBackTheCallersInterruptState) {
    WaitStamp stamp;
    with_interrupts_disabled([&] { return wait_stamp_start_irqoff(&stamp); });
    TickType remaining = 5;
    // The first check runs with interrupts already off and must leave them off; the second runs
    // after the exit and must leave them on. Together they rule out a check that ends by forcing
    // either state.
    const CriticalState outer = enter_critical();
    (void)wait_stamp_expired(&stamp, &remaining);
    EXPECT_FALSE(hosted_interrupts_enabled());
    exit_critical(outer);
    (void)wait_stamp_expired(&stamp, &remaining);
    EXPECT_TRUE(hosted_interrupts_enabled());
}

}  // namespace
