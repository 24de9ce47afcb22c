// The benchmark program: every figure in one run, one line per figure with
// the median in nanoseconds, then how the figures compare with the targets.
// The whole run is pinned to one processor; every figure that runs the
// kernel does so in a fresh child process.
#include <stdio.h>
#include <string.h>

#include "bench/figures.h"
#include "bench/measure.h"
#include "bench/results.h"
#include "kernel/trace.h"

namespace {

#if TICK86_TRACE
#define BUILD_NOTE " with every trace point compiled in"
#else
#define BUILD_NOTE ""
#endif

void print_ratio_target(const char* what, double value, double limit, bool below) {
    if (value < 0) {
        printf("target: %-60s not measured\n", what);
        return;
    }
    const bool met = below ? value < limit : value > limit;
    printf("target: %-60s %8.2f (%s %.0f): %s\n", what, value, below ? "under" : "over", limit,
           met ? "met" : "missed");
}

double ratio(double numerator, double denominator) {
    if (numerator < 0 || denominator <= 0) {
        return -1.0;
    }
    return numerator / denominator;
}

void print_targets(const BenchResults& r) {
    printf("\n");
    print_ratio_target("yield round trip / bare round trip, port's switch",
                       ratio(r.yield_round_trip, r.bare_switch_round_trip), 4, true);
    print_ratio_target("yield round trip / bare round trip, pop + jump switch",
                       ratio(r.yield_round_trip, r.floor_switch_round_trip), 4, true);
    print_ratio_target("critical-section pair, ns", r.critical_pair, 3, true);
    print_ratio_target("pthread round trip / yield round trip",
                       ratio(r.pthread_round_trip, r.yield_round_trip), 300, false);
    print_ratio_target("demo CPU, % of one CPU",
                       r.demo_cpu_fraction < 0 ? -1.0 : r.demo_cpu_fraction * 100.0, 2, true);
    print_ratio_target("queue round trip, ns", r.queue_round_trip, 150, true);
    print_ratio_target("pthread round trip / queue round trip",
                       ratio(r.pthread_round_trip, r.queue_round_trip), 100, false);
    print_ratio_target("uncontended mutex take + give, ns", r.mutex_pair, 30, true);
    const uint32_t last = DELAYED_TASK_CASES - 1;
    char what[80];
    snprintf(what, sizeof what, "tick with %u / with %u delayed tasks (flat: about 1)",
             DELAYED_TASK_COUNTS[last], DELAYED_TASK_COUNTS[0]);
    print_ratio_target(what, ratio(r.tick_with_delayed[last], r.tick_with_delayed[0]), 2, true);
}

struct Figure {
    const char* key;
    const char* name;
    void (*measure)();
    // False: it forks the children it needs itself.
    bool in_child;
};

const Figure FIGURES[] = {
    {"bare", "bare register switch", figure_bare_switch, true},
    {"yield", "yield round trip", figure_yield_round_trip, true},
    {"critical", "critical section", figure_critical_pair, true},
    {"tick", "tick without switch", figure_tick_without_switch, true},
    {"tick-switch", "tick with switch", figure_tick_with_switch, true},
    {"tick-delayed", "tick with delayed tasks", figure_tick_with_delayed_tasks, false},
    {"queue", "queue round trip", figure_queue_round_trip, true},
    {"semaphore", "semaphore pair", figure_semaphore_pair, true},
    {"mutex", "mutex pair", figure_mutex_pair, true},
    {"interrupt", "interrupt send", figure_interrupt_send, true},
    {"signal", "real-time signal tick", figure_signal_tick, true},
    {"signal-reference", "timer signal reference", figure_signal_reference, true},
    {"pthread", "pthread round trip", figure_pthread_round_trip, true},
    {"demo", "demo CPU", figure_demo_cpu, true},
#if TICK86_TRACE
    {"trace", "trace record", figure_trace_event, true},
#endif
};

bool wanted(const char* key, int argc, char** argv) {
    if (argc < 2) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], key) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// With no arguments every figure is measured; arguments name the figures to
// measure (by key, see FIGURES), for profiling one of them alone.
int main(int argc, char** argv) {
    BenchResults* results = bench_results();
    const int cpu = pin_to_idlest_cpu();
    printf("tick86 benchmarks" BUILD_NOTE ", medians in nanoseconds%s\n",
           cpu < 0 ? " (not pinned)" : " (pinned to one processor)");
    for (const Figure& figure : FIGURES) {
        if (!wanted(figure.key, argc, argv)) {
            continue;
        }
        if (figure.in_child) {
            run_in_child(figure.name, figure.measure);
        } else {
            figure.measure();
        }
    }
    // A partial run has too little to compare.
    if (argc < 2) {
        print_targets(*results);
    }
    return 0;
}
