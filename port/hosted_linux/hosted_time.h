// Time control of the hosted port: how the real-time tick source catches up
// after the process was stopped, how fast it runs, when the scheduler ends
// by itself, and the choice of tick source from the environment.
//
// Each setting is made before scheduler_start and holds until it is changed.
// The environment of the process overrides the program's own settings at
// every start, so any program built with the hosted port can be run in
// virtual time, faster or slower, or for a fixed number of ticks without
// being rebuilt:
//
//   TICK86_TICK_SOURCE  real_time | virtual_time
//   TICK86_CATCH_UP     all | a number of ticks (see hosted_set_catch_up_limit)
//   TICK86_TIME_RATIO   a number from 0.01 to 100 (see hosted_set_time_ratio)
//   TICK86_STOP_AT      a tick number; 0 never (see hosted_set_stop_at_tick)
//
// An empty variable counts as unset. A malformed one stops scheduler_start
// before anything runs: it prints what is wrong on standard error and exits
// with status 2, so a typing error is never taken for the default.
#ifndef TICK86_PORT_HOSTED_LINUX_HOSTED_TIME_H
#define TICK86_PORT_HOSTED_LINUX_HOSTED_TIME_H

#include <stdint.h>

inline constexpr uint32_t HOSTED_CATCH_UP_ALL = 0xFFFFFFFF;
inline constexpr double HOSTED_TIME_RATIO_MIN = 0.01;
inline constexpr double HOSTED_TIME_RATIO_MAX = 100.0;

// Real time: when the process comes back from a stop (a breakpoint, SIGSTOP,
// a long wait for a processor), at most `ticks` of the ticks it missed are
// replayed; the others are counted as lost and the clock moves on from now.
// Ticks slept by the idle wait are not missed ticks and are always taken.
// HOSTED_CATCH_UP_ALL, the default, replays every missed tick, so tick_count
// keeps wall time.
void hosted_set_catch_up_limit(uint32_t ticks);
uint32_t hosted_catch_up_limit();

// Missed ticks dropped by the catch-up limit since the scheduler last started.
uint32_t hosted_ticks_lost();

// Real time runs `ratio` times as fast as the clock: 10 gives 10 000 ticks a
// second, 0.5 gives 500. False, with nothing changed, for a ratio outside
// HOSTED_TIME_RATIO_MIN..HOSTED_TIME_RATIO_MAX. The default is 1.
//
// A tick period shorter than what a tick costs here would leave the tasks
// no processor at all, and one not much longer makes them miss their
// ticks. So a start with a ratio above 1 in real time first measures the
// delivery of the tick signal to an empty handler (the median of a few)
// and refuses a ratio whose period is less than ten times that (a whole
// tick costs several deliveries): it prints the delivery found and the
// highest ratio it allows on standard error and exits with status 2, as
// for a malformed variable.
bool hosted_set_time_ratio(double ratio);
double hosted_time_ratio();

// For tests: the cost the start takes a tick to have, in nanoseconds,
// instead of measuring it; 0 (the default) measures. A start on a clock of
// the test's own (hosted_set_clock) measures nothing: that clock is not the
// timer's.
void hosted_set_tick_cost(int64_t nanoseconds);

// The scheduler ends by itself at the first tick numbered `tick` or later
// that the port takes while the scheduler is not locked (so no task is
// stopped in the middle of its printing): that tick is counted, no task runs
// after it, and scheduler_start returns. While every task sleeps past it,
// the idle wait still ends at that tick, so the run ends then, in real time
// too. 0, the default, never.
void hosted_set_stop_at_tick(uint32_t tick);
uint32_t hosted_stop_at_tick();

// Reads the variables above into the settings. True when every one that is
// set is well formed; otherwise false with *error naming the variable and
// what it accepts, and the settings as they were. scheduler_start calls it.
bool hosted_apply_time_environment(const char** error);

// For tests, in the test builds only (TICK86_INJECTION): the real-time
// source reads the time, in nanoseconds, from `clock` instead of
// CLOCK_MONOTONIC; null gives it the real clock back.
using HostedClock = int64_t (*)();
#if TICK86_INJECTION
void hosted_set_clock(HostedClock clock);
#endif

#endif
