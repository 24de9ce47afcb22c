// Time control of the hosted port: the catch-up limit after a stop, the
// real-time ratio, the stop-at tick, and the same settings from the
// environment. The real-time cases read a clock the test holds still and
// moves by whole jumps, so every count is exact.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "tests/scenario/trace.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

constexpr int64_t TICK_NS = 1000000;
const char* const VARIABLES[] = {"TICK86_TICK_SOURCE", "TICK86_CATCH_UP", "TICK86_TIME_RATIO",
                                 "TICK86_STOP_AT"};

volatile int64_t frozen_ns = 1000 * TICK_NS;
int64_t frozen_clock() { return frozen_ns; }

int64_t real_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000 + now.tv_nsec;
}

class TimeControl : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        defaults();
    }
    void TearDown() override {
        defaults();
        KernelTest::TearDown();
    }
    static void defaults() {
        hosted_set_catch_up_limit(HOSTED_CATCH_UP_ALL);
        (void)hosted_set_time_ratio(1.0);
        hosted_set_stop_at_tick(0);
        hosted_set_clock(nullptr);
        hosted_set_tick_cost(0);
        for (const char* name : VARIABLES) {
            unsetenv(name);
        }
    }
};

// --- catch-up limit and ratio, on the held clock ----------------------------------

// The jump the task makes to the held clock, and what the next timer
// signals make of it.
int64_t jump_ns = 0;
uint32_t counted_taken = 0;
uint32_t counted_lost = 0;

// Moves the clock on at once, as a stop at a breakpoint would, then waits
// (at most two seconds of real time) for the tick source to settle the
// jump: every tick of it taken or counted as lost, for `expected` in all.
uint32_t settle_expected = 0;
void jumper(void*) {
    const uint32_t taken_before = hosted_ticks_taken();
    const uint32_t lost_before = hosted_ticks_lost();
    frozen_ns = frozen_ns + jump_ns;
    const int64_t give_up = real_ns() + 2000000000;
    while ((hosted_ticks_taken() - taken_before) + (hosted_ticks_lost() - lost_before) <
               settle_expected &&
           real_ns() < give_up) {
    }
    // Two more periods: nothing further may come of the one jump.
    const int64_t linger = real_ns() + 3 * TICK_NS;
    while (real_ns() < linger) {
    }
    counted_taken = hosted_ticks_taken() - taken_before;
    counted_lost = hosted_ticks_lost() - lost_before;
    scheduler_stop();
}

struct JumpCase {
    uint32_t limit;
    double ratio;
    int64_t jump_ns;
    uint32_t taken;
    uint32_t lost;
};

void run_jump(const JumpCase& c) {
    hosted_set_tick_source(HostedTickSource::real_time);
    hosted_set_clock(frozen_clock);
    hosted_set_catch_up_limit(c.limit);
    ASSERT_TRUE(hosted_set_time_ratio(c.ratio));
    jump_ns = c.jump_ns;
    settle_expected = c.taken + c.lost;
    ASSERT_EQ(
        task_create(jumper, "jumper", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr, nullptr), 1);
    scheduler_start();
}

TEST_F(TimeControl, MissedTicksBeyondTheCatchUpLimitAreCountedAsLost) {
    const JumpCase cases[] = {
        {HOSTED_CATCH_UP_ALL, 1.0, 500 * TICK_NS, 500, 0},  // the default: all replayed
        {10, 1.0, 500 * TICK_NS, 10, 490},
        {10, 1.0, 3 * TICK_NS, 3, 0},  // within the limit
        {10, 1.0, 10 * TICK_NS, 10, 0},
        {0, 1.0, 5 * TICK_NS, 0, 5},  // none replayed
    };
    for (const JumpCase& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", jump " +
                     std::to_string(c.jump_ns / TICK_NS));
        kernel_test_reset();
        run_jump(c);
        EXPECT_EQ(counted_taken, c.taken);
        EXPECT_EQ(counted_lost, c.lost);
        EXPECT_EQ(hosted_ticks_lost(), c.lost);
        EXPECT_EQ(tick_count, c.taken);
    }
}

TEST_F(TimeControl, TheRatioScalesTicksPerSecondOfTheClock) {
    const JumpCase cases[] = {
        {HOSTED_CATCH_UP_ALL, 10.0, 50 * TICK_NS, 500, 0},
        {HOSTED_CATCH_UP_ALL, 0.5, 50 * TICK_NS, 25, 0},
        {HOSTED_CATCH_UP_ALL, 1.0, 50 * TICK_NS, 50, 0},
        {20, 10.0, 50 * TICK_NS, 20, 480},  // the limit counts ticks, not time
    };
    for (const JumpCase& c : cases) {
        SCOPED_TRACE("ratio " + std::to_string(c.ratio));
        kernel_test_reset();
        run_jump(c);
        EXPECT_EQ(counted_taken, c.taken);
        EXPECT_EQ(counted_lost, c.lost);
    }
}

TEST_F(TimeControl, RatioOutsideTheRangeIsRefusedAndChangesNothing) {
    ASSERT_TRUE(hosted_set_time_ratio(4.0));
    for (double bad : {0.0, -1.0, 0.009, 100.5, 1e9}) {
        EXPECT_FALSE(hosted_set_time_ratio(bad)) << bad;
    }
    EXPECT_EQ(hosted_time_ratio(), 4.0);
    EXPECT_TRUE(hosted_set_time_ratio(HOSTED_TIME_RATIO_MIN));
    EXPECT_TRUE(hosted_set_time_ratio(HOSTED_TIME_RATIO_MAX));
}

// Ticks slept by the idle wait are due by design, not missed: a limit far
// below the sleep drops none of them (real clock: one 300-tick sleep; the
// limit leaves room for a late wake-up on a loaded machine).
void long_sleeper(void*) {
    task_delay(300);
    trace_put('W');
    scheduler_stop();
}

TEST_F(TimeControl, TicksSleptByTheIdleWaitAreNeverLost) {
    trace_clear();
    hosted_set_tick_source(HostedTickSource::real_time);
    hosted_set_catch_up_limit(50);
    ASSERT_EQ(task_create(long_sleeper, "sleeper", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr,
                          nullptr),
              1);
    scheduler_start();
    EXPECT_EQ(trace_text(), "W");
    EXPECT_GE(tick_count, 300);
    EXPECT_EQ(hosted_ticks_lost(), 0u);
}

// --- stop-at tick ---------------------------------------------------------------------

void tick_raiser(void*) {
    for (;;) {
        hosted_raise_tick();
    }
}

// Woken at the stop-at tick itself: must not run.
void due_at_fifty(void*) {
    task_delay(50);
    trace_put('X');
    for (;;) {
        task_delay(1000);
    }
}

TEST_F(TimeControl, TheSchedulerEndsAtTheStopAtTickAndNothingRunsAfterIt) {
    trace_clear();
    hosted_set_stop_at_tick(50);
    ASSERT_EQ(
        task_create(due_at_fifty, "due", TEST_STACK_WORDS, nullptr, 6, nullptr, nullptr, nullptr),
        1);
    ASSERT_EQ(
        task_create(tick_raiser, "raiser", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr, nullptr),
        1);
    scheduler_start();
    EXPECT_EQ(tick_count, 50);
    EXPECT_EQ(hosted_ticks_taken(), 50u);
    EXPECT_EQ(trace_text(), "");
    EXPECT_EQ(scheduler_running, 0);
}

// The idle wait, asked to wait far past the stop-at tick (as the idle task
// asks when every task sleeps past it), waits only until that tick: the
// run ends there, not at the next wake-up. Called here as the idle task
// calls it, with interrupts disabled; what it raised is read before they
// are enabled again and the stop-at tick ends the run.
struct IdleWaitCase {
    const char* label;
    HostedTickSource source;
    double ratio;
    TickType asked;
    // Ticks the wait may leave pending: up to the stop-at tick (20), and in
    // real time a late wake-up too, but far fewer than the ticks asked for.
    uint32_t least;
    uint32_t most;
};

uint32_t pending_after_idle_wait = 0;
TickType idle_wait_asked = 0;

void long_idle_wait(void*) {
    const CriticalState saved = enter_critical();
    port_idle_wait(idle_wait_asked);
    pending_after_idle_wait = hosted_ticks_pending();
    exit_critical(saved);
    for (;;) {
        task_delay(WAIT_FOREVER - 1);
    }
}

class StopAtIdleWait : public TimeControl, public ::testing::WithParamInterface<IdleWaitCase> {};

TEST_P(StopAtIdleWait, WaitsNoLongerThanTheStopAtTick) {
    const IdleWaitCase& c = GetParam();
    hosted_set_tick_source(c.source);
    ASSERT_TRUE(hosted_set_time_ratio(c.ratio));
    hosted_set_stop_at_tick(20);
    idle_wait_asked = c.asked;
    pending_after_idle_wait = 0;
    ASSERT_EQ(task_create(long_idle_wait, "waiter", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr,
                          nullptr),
              1);
    scheduler_start();
    EXPECT_GE(pending_after_idle_wait, c.least);
    EXPECT_LE(pending_after_idle_wait, c.most);
    EXPECT_EQ(tick_count, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, StopAtIdleWait,
    ::testing::Values(
        // Time jumps: exactly the ticks up to the stop-at tick are raised.
        IdleWaitCase{"virtual_time", HostedTickSource::virtual_time, 1.0, 1000, 20, 20},
        // 2000 ticks are 2 s; the stop-at tick is 20 ms away. Up to a
        // second late still passes; a wait may also end early (a tick
        // already pending), which proves nothing either way.
        IdleWaitCase{"real_time", HostedTickSource::real_time, 1.0, 2000, 1, 1000}),
    [](const ::testing::TestParamInfo<IdleWaitCase>& case_info) { return case_info.param.label; });

// Holds the scheduler lock across the stop-at tick: the stop waits for the
// first tick after the unlock.
void locker(void*) {
    while (tick_count < 45) {
        hosted_raise_tick();
    }
    scheduler_lock();
    for (int i = 0; i < 10; ++i) {
        hosted_raise_tick();
    }
    trace_put('L');
    (void)scheduler_unlock();
    trace_put_number('U', tick_count);
    for (;;) {
        hosted_raise_tick();
    }
}

TEST_F(TimeControl, AStopAtTickThatFindsTheSchedulerLockedWaitsForTheUnlock) {
    trace_clear();
    hosted_set_stop_at_tick(50);
    ASSERT_EQ(
        task_create(locker, "locker", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr, nullptr), 1);
    scheduler_start();
    EXPECT_EQ(trace_text(), "LU55,");
    EXPECT_EQ(tick_count, 56);
}

// --- the environment -----------------------------------------------------------------

struct EnvironmentCase {
    const char* name;
    const char* value;
    bool accepted;
};

TEST_F(TimeControl, EnvironmentValuesAreCheckedWholeAndTheBadOnesNamed) {
    const EnvironmentCase cases[] = {
        {"TICK86_TICK_SOURCE", "virtual_time", true},
        {"TICK86_TICK_SOURCE", "real_time", true},
        {"TICK86_TICK_SOURCE", "manual", false},
        {"TICK86_TICK_SOURCE", "virtual", false},
        {"TICK86_CATCH_UP", "all", true},
        {"TICK86_CATCH_UP", "25", true},
        {"TICK86_CATCH_UP", "0", true},
        {"TICK86_CATCH_UP", "-1", false},
        {"TICK86_CATCH_UP", "12x", false},
        {"TICK86_CATCH_UP", "4294967296", false},
        {"TICK86_TIME_RATIO", "2.5", true},
        {"TICK86_TIME_RATIO", "0", false},
        {"TICK86_TIME_RATIO", "1000", false},
        {"TICK86_TIME_RATIO", "nan", false},
        {"TICK86_TIME_RATIO", "2 ", false},
        {"TICK86_STOP_AT", "3000", true},
        {"TICK86_STOP_AT", " 3000", false},
        {"TICK86_STOP_AT", "", true},  // empty: unset
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "='" + c.value + "'");
        defaults();
        setenv(c.name, c.value, 1);
        const char* error = nullptr;
        EXPECT_EQ(hosted_apply_time_environment(&error), c.accepted);
        if (!c.accepted) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(std::string(error).rfind(c.name, 0), 0u) << error;
        }
    }
}

TEST_F(TimeControl, EnvironmentOverridesTheProgramOrChangesNothingWhenOneValueIsBad) {
    hosted_set_tick_source(HostedTickSource::real_time);
    setenv("TICK86_TICK_SOURCE", "virtual_time", 1);
    setenv("TICK86_CATCH_UP", "7", 1);
    setenv("TICK86_TIME_RATIO", "0.25", 1);
    setenv("TICK86_STOP_AT", "bad", 1);
    const char* error = nullptr;
    EXPECT_FALSE(hosted_apply_time_environment(&error));
    EXPECT_EQ(hosted_tick_source(), HostedTickSource::real_time);
    EXPECT_EQ(hosted_catch_up_limit(), HOSTED_CATCH_UP_ALL);
    EXPECT_EQ(hosted_time_ratio(), 1.0);
    EXPECT_EQ(hosted_stop_at_tick(), 0u);

    setenv("TICK86_STOP_AT", "900", 1);
    EXPECT_TRUE(hosted_apply_time_environment(&error));
    EXPECT_EQ(hosted_tick_source(), HostedTickSource::virtual_time);
    EXPECT_EQ(hosted_catch_up_limit(), 7u);
    EXPECT_EQ(hosted_time_ratio(), 0.25);
    EXPECT_EQ(hosted_stop_at_tick(), 900u);
}

// The start reads the environment: a program stops at the tick it names, in
// the virtual time it names, without a call of its own.
void periodic_tracer(void*) {
    TickType previous = kernel_ticks();
    for (;;) {
        task_delay_periodic(&previous, 400);
        trace_put_number('P', tick_count);
    }
}

TEST_F(TimeControl, SchedulerStartTakesTheEnvironmentsSourceAndStopAtTick) {
    trace_clear();
    hosted_set_tick_source(HostedTickSource::manual);  // overridden
    setenv("TICK86_TICK_SOURCE", "virtual_time", 1);
    setenv("TICK86_STOP_AT", "1000", 1);
    ASSERT_EQ(
        task_create(periodic_tracer, "p", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr, nullptr),
        1);
    scheduler_start();
    EXPECT_EQ(trace_text(), "P400,P800,");
    EXPECT_EQ(tick_count, 1000);
}

TEST_F(TimeControl, AMalformedVariableEndsTheProgramAtTheStartWithStatus2) {
    setenv("TICK86_TIME_RATIO", "fast", 1);
    ASSERT_EQ(
        task_create(tick_raiser, "raiser", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr, nullptr),
        1);
    EXPECT_EXIT(scheduler_start(), ::testing::ExitedWithCode(2),
                "tick86: TICK86_TIME_RATIO: a number from 0.01 to 100");
}

// --- a ratio the tick's cost cannot keep ------------------------------------------------

void stops_at_once(void*) { scheduler_stop(); }

// With a tick signal taking 40 us, a period of 400 us (a ratio of 2.5) is
// the shortest the start allows.
TEST_F(TimeControl, ARatioWhosePeriodIsBelowTenTicksSignalsEndsTheStartWithStatus2) {
    hosted_set_tick_source(HostedTickSource::real_time);
    hosted_set_tick_cost(40000);
    ASSERT_TRUE(hosted_set_time_ratio(100.0));
    ASSERT_EQ(
        task_create(stops_at_once, "s", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr, nullptr),
        1);
    EXPECT_EXIT(scheduler_start(), ::testing::ExitedWithCode(2),
                "^tick86: time ratio 100 cannot be kept here: a tick signal takes about 40.0 us, "
                "which allows at most 2.5\n$");
}

TEST_F(TimeControl, ARatioWithinWhatTheTicksCostAllowsRuns) {
    hosted_set_tick_source(HostedTickSource::real_time);
    hosted_set_tick_cost(40000);
    for (const double ratio : {2.5, 2.0, 1.0}) {
        SCOPED_TRACE(ratio);
        kernel_test_reset();
        ASSERT_TRUE(hosted_set_time_ratio(ratio));
        ASSERT_EQ(task_create(stops_at_once, "s", TEST_STACK_WORDS, nullptr, 5, nullptr, nullptr,
                              nullptr),
                  1);
        scheduler_start();
        EXPECT_EQ(scheduler_running, 0) << "started and stopped";
    }
}

}  // namespace
