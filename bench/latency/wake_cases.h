// The wake-ups `latency` times on the hosted port, each run in a process
// of its own: a kernel task woken every millisecond by the tick or by a
// device line, and next to it, in the same run, a plain thread that sleeps
// with clock_nanosleep to absolute times, the host's own floor.
#ifndef TICK86_BENCH_LATENCY_WAKE_CASES_H
#define TICK86_BENCH_LATENCY_WAKE_CASES_H

#include <stdint.h>

inline constexpr int64_t LATENCY_PERIOD_NS = 1000000;

enum class WakeSource : uint8_t { tick, line };

// One run's samples, in nanoseconds: how late each wake-up came after its
// due time. `from_raise` (line only) is the part from the device thread's
// raising the line to the woken task's first read of the clock.
struct WakeSamples {
    int64_t* kernel;
    int64_t* from_raise;
    int64_t* reference;
    uint32_t count;
    // Line only: readings the queue had no room for, and readings the
    // device made over one not yet taken (its line still pending).
    uint32_t overruns;
    uint32_t readings_missed;
};

// Runs the scheduler until `timed` wake-ups of the kernel task and of the
// reference thread were timed, after `warm_up` untimed ones of each; the
// arrays hold `timed` samples each, and `count` comes back as `timed`.
// Gives false, with a reason on standard error, when the run could not be
// timed.
bool run_wake_case(WakeSource source, uint32_t warm_up, uint32_t timed, WakeSamples* samples);

#endif
