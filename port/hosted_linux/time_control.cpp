// The time-control settings and their reading from the environment; the
// tick sources (tick_source.cpp) act on them.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "port/hosted_linux/hosted_internal.h"
#include "port/hosted_linux/hosted_port.h"

using namespace tick86::kernel;

namespace tick86::hosted {

// Time settings that calls or the environment fill in. tick_source_start applies the environment
// first, so a variable that is set there replaces a value given earlier by a call, and then
// derives the tick period from the ratio. The catch-up limit and the stop tick are instead read as
// the run goes on.
uint32_t catch_up_limit = HOSTED_CATCH_UP_ALL;
double time_ratio = 1.0;
uint32_t stop_at_tick = 0;
HostedClock clock_override = nullptr;

}  // namespace tick86::hosted

namespace {

// An empty variable counts as unset. The text returned is the environment's own, not a copy.
const char* set_value(const char* name) {
    const char* value = getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

// A whole decimal number of at most 32 bits, nothing before or after.
bool parse_count(const char* text, uint32_t* out) {
    // strtoull would skip leading spaces and accept a sign, wrapping a negative number round, so
    // the first character must be a digit.
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    // strtoull reports overflow through errno but never clears it; a stale error would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) {
        return false;
    }
    *out = static_cast<uint32_t>(value);
    return true;
}

bool parse_ratio(const char* text, double* out) {
    errno = 0;
    char* end = nullptr;
    const double value = strtod(text, &end);
    // The range tests are negated so that NaN, which strtod reads from "nan", fails them.
    if (errno != 0 || end == text || *end != '\0' || !(value >= HOSTED_TIME_RATIO_MIN) ||
        !(value <= HOSTED_TIME_RATIO_MAX)) {
        return false;
    }
    *out = value;
    return true;
}

}  // namespace

// With a limit of 3 and ten ticks due beyond those expected, note_elapsed_time drops 7 and raises
// the rest.
void hosted_set_catch_up_limit(uint32_t ticks) { hosted::catch_up_limit = ticks; }
uint32_t hosted_catch_up_limit() { return hosted::catch_up_limit; }

bool hosted_set_time_ratio(double ratio) {
    if (!(ratio >= HOSTED_TIME_RATIO_MIN && ratio <= HOSTED_TIME_RATIO_MAX)) {
        return false;
    }
    // A running tick source keeps its period; the new ratio counts from the next start.
    hosted::time_ratio = ratio;
    return true;
}
double hosted_time_ratio() { return hosted::time_ratio; }

void hosted_set_stop_at_tick(uint32_t tick) { hosted::stop_at_tick = tick; }
uint32_t hosted_stop_at_tick() { return hosted::stop_at_tick; }

#if TICK86_INJECTION
// Null goes back to CLOCK_MONOTONIC.
void hosted_set_clock(HostedClock clock) { hosted::clock_override = clock; }
#endif

// On false, *error points to a string literal, which tick_source_start prints before it exits; on
// success *error is left untouched.
bool hosted_apply_time_environment(const char** error) {
    // Everything is checked before anything is changed.
    HostedTickSource source = hosted_tick_source();
    // Starting from the current settings lets an unset variable write back what was there.
    uint32_t limit = hosted::catch_up_limit;
    double ratio = hosted::time_ratio;
    uint32_t stop_at = hosted::stop_at_tick;

    if (const char* text = set_value("TICK86_TICK_SOURCE")) {
        // Manual ticks are not offered: nothing would raise them.
        if (strcmp(text, "real_time") == 0) {
            source = HostedTickSource::real_time;
        } else if (strcmp(text, "virtual_time") == 0) {
            source = HostedTickSource::virtual_time;
        } else {
            *error = "TICK86_TICK_SOURCE: real_time or virtual_time";
            return false;
        }
    }
    if (const char* text = set_value("TICK86_CATCH_UP")) {
        if (strcmp(text, "all") == 0) {
            limit = HOSTED_CATCH_UP_ALL;
        } else if (!parse_count(text, &limit)) {
            *error = "TICK86_CATCH_UP: all, or a number of ticks";
            return false;
        }
    }
    if (const char* text = set_value("TICK86_TIME_RATIO")) {
        if (!parse_ratio(text, &ratio)) {
            *error = "TICK86_TIME_RATIO: a number from 0.01 to 100";
            return false;
        }
    }
    if (const char* text = set_value("TICK86_STOP_AT")) {
        if (!parse_count(text, &stop_at)) {
            *error = "TICK86_STOP_AT: a tick number (0: never)";
            return false;
        }
    }
    // Nothing can fail from here on, so a bad TICK86_STOP_AT also leaves a good TICK86_TIME_RATIO
    // unapplied.
    hosted_set_tick_source(source);
    hosted::catch_up_limit = limit;
    hosted::time_ratio = ratio;
    hosted::stop_at_tick = stop_at;
    return true;
}
