// make soak: random runs against the reference model for a given time, with
// the number of steps, seeds and differences, steps checked per second, and
// how often the runs reached the places where features meet.
//
//   model_soak [seconds] [steps per seed] [first seed] [switch...]
//
// A switch leaves a use out of the generated runs, to narrow a difference
// down: no-interrupt-give-under-lock, no-delete-holders,
// no-unbalanced-unlock, no-nested-release-after-plain-take;
// no-enabling-points turns off interrupts at the k-th enabling point and the
// comparison of the points' count.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tests/model/driver.h"

namespace {

double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool set_switch(model::Switches& s, const char* name) {
    if (strcmp(name, "no-interrupt-give-under-lock") == 0) {
        s.interrupt_give_under_lock_with_loan = false;
    } else if (strcmp(name, "no-delete-holders") == 0) {
        s.delete_mutex_holders = false;
    } else if (strcmp(name, "no-unbalanced-unlock") == 0) {
        s.unbalanced_unlock = false;
    } else if (strcmp(name, "no-nested-release-after-plain-take") == 0) {
        s.nested_release_after_plain_take = false;
    } else if (strcmp(name, "no-enabling-points") == 0) {
        s.enabling_points = false;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 120.0;
    const size_t steps_per_seed = argc > 2 ? strtoul(argv[2], nullptr, 10) : 4000;
    uint64_t seed = argc > 3 ? strtoull(argv[3], nullptr, 10) : 1000000;
    model::Switches switches;
    for (int i = 4; i < argc; ++i) {
        if (!set_switch(switches, argv[i])) {
            fprintf(stderr, "model_soak: unknown switch %s\n", argv[i]);
            return 2;
        }
    }
    printf("soak: seeds from %llu, %zu steps each, for %.0f s\n",
           static_cast<unsigned long long>(seed), steps_per_seed, seconds);
    const double start = now_seconds();
    double last_note = start;
    double running = 0;  // time spent in the runs themselves, without shrinking
    uint64_t seeds = 0;
    uint64_t steps = 0;
    uint64_t differences = 0;
    model::Coverage coverage;
    while (now_seconds() - start < seconds) {
        const model::Scenario scenario = model::generate(seed, steps_per_seed);
        const double run_start = now_seconds();
        const model::Outcome outcome = model::run_scenario(scenario, switches, false);
        running += now_seconds() - run_start;
        ++seeds;
        steps += outcome.steps_taken;
        coverage += outcome.coverage;
        if (!outcome.passed) {
            ++differences;
            printf("seed %llu: difference at step %zu:\n%s\n",
                   static_cast<unsigned long long>(seed), outcome.steps_taken,
                   outcome.difference.c_str());
            const model::Scenario shrunk = model::shrink(scenario, switches);
            printf("shrunk:\n%s\n", model::failure_report(shrunk, switches).c_str());
            fflush(stdout);
        }
        ++seed;
        if (now_seconds() - last_note >= 15.0) {
            last_note = now_seconds();
            printf("  %.0f s: %llu seeds, %llu steps, %llu differences\n", last_note - start,
                   static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(steps),
                   static_cast<unsigned long long>(differences));
            fflush(stdout);
        }
    }
    printf(
        "soak: %llu seeds, %llu steps in %.1f s, %.0f steps checked per second; %llu "
        "differences\n",
        static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(steps),
        now_seconds() - start, static_cast<double>(steps) / running,
        static_cast<unsigned long long>(differences));
    printf("reached: %s\n", model::describe(coverage).c_str());
    return differences == 0 ? 0 : 1;
}
