// make soak: random runs against the reference model for a given time, with
// the number of steps, seeds and differences, and steps checked per second.
//
//   model_soak [seconds] [steps per seed] [first seed]
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "tests/model/driver.h"

namespace {

double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 120.0;
    const size_t steps_per_seed = argc > 2 ? strtoul(argv[2], nullptr, 10) : 4000;
    uint64_t seed = argc > 3 ? strtoull(argv[3], nullptr, 10) : 1000000;
    const model::Switches switches;
    const double start = now_seconds();
    double last_note = start;
    uint64_t seeds = 0;
    uint64_t steps = 0;
    uint64_t differences = 0;
    while (now_seconds() - start < seconds) {
        const model::Scenario scenario = model::generate(seed, steps_per_seed);
        const model::Outcome outcome = model::run_scenario(scenario, switches, false);
        ++seeds;
        steps += outcome.steps_taken;
        if (!outcome.passed) {
            ++differences;
            printf("seed %llu: difference at step %zu:\n%s\n",
                   static_cast<unsigned long long>(seed), outcome.steps_taken,
                   outcome.difference.c_str());
            const model::Scenario shrunk = model::shrink(scenario, switches);
            printf("shrunk:\n%s\n", model::failure_report(shrunk, switches).c_str());
        }
        ++seed;
        if (now_seconds() - last_note >= 10.0) {
            last_note = now_seconds();
            printf("  %.0f s: %llu seeds, %llu steps, %llu differences\n", last_note - start,
                   static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(steps),
                   static_cast<unsigned long long>(differences));
            fflush(stdout);
        }
    }
    const double elapsed = now_seconds() - start;
    printf(
        "soak: %llu seeds, %llu steps in %.1f s (%.0f steps checked per second), %llu "
        "differences\n",
        static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(steps), elapsed,
        static_cast<double>(steps) / elapsed, static_cast<unsigned long long>(differences));
    return differences == 0 ? 0 : 1;
}
