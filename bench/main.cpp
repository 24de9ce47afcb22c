// The benchmark program: every figure in one run, one line per figure with
// the median and the fastest batch in nanoseconds, then how the figures
// compare with the targets. The whole run is pinned to one processor; every
// figure that runs the kernel does so in a fresh child process. The short
// figures run in interleaved rounds (each round runs every one of them
// once), so a stretch of load on the machine falls on all of them alike;
// the long ones (seconds each) run once, after the rounds.
//
// Options, before the keys: --rounds N (default 5), --count (instruction
// counts under callgrind, see bench/count.sh; one round, short figures
// only), --quiet (no heading, no targets; used for the stack check's
// comparison).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
    printf("target: %-60s %8.2f (%s %g): %s\n", what, value, below ? "under" : "over", limit,
           met ? "met" : "missed");
}

double ratio(double numerator, double denominator) {
    if (numerator < 0 || denominator <= 0) {
        return -1.0;
    }
    return numerator / denominator;
}

void print_figure_target(const char* what, double value, double limit) {
    if (value < 0) {
        printf("target: %-60s not measured\n", what);
        return;
    }
    printf("target: %-60s %8.2f (at most %.0f): %s\n", what, value, limit,
           value <= limit ? "met" : "missed");
}

void print_targets(const BenchResults& r) {
    printf("\n");
    print_figure_target("yield round trip, ns", r.yield_round_trip, 30);
    print_figure_target("queue round trip, 4-byte item, ns", r.queue_round_trip, 60);
    print_figure_target("semaphore give + take between two tasks (per pair), ns", r.semaphore_pair,
                        40);
    print_figure_target("uncontended mutex take + give, ns", r.mutex_pair, 6);
    print_figure_target("critical-section pair, ns", r.critical_pair, 1);
    print_figure_target("interrupt send waking a waiting task, ns", r.interrupt_send_wake, 60);
    const uint32_t most = READY_TASK_CASES - 1;
    char flat[80];
    snprintf(flat, sizeof flat, "switch with %u / with %u ready tasks (flat: about 1)",
             READY_TASK_COUNTS[most], READY_TASK_COUNTS[0]);
    print_ratio_target(flat, ratio(r.switch_with_ready[most], r.switch_with_ready[0]), 1.2, true);
    print_ratio_target("yield round trip / bare round trip, port's switch",
                       ratio(r.yield_round_trip, r.bare_switch_round_trip), 4, true);
    print_ratio_target("yield round trip / bare round trip, pop + jump switch",
                       ratio(r.yield_round_trip, r.floor_switch_round_trip), 4, true);
    print_ratio_target("pthread round trip / yield round trip",
                       ratio(r.pthread_round_trip, r.yield_round_trip), 300, false);
    print_ratio_target("demo CPU, % of one CPU",
                       r.demo_cpu_fraction < 0 ? -1.0 : r.demo_cpu_fraction * 100.0, 2, true);
    print_ratio_target("pthread round trip / queue round trip",
                       ratio(r.pthread_round_trip, r.queue_round_trip), 100, false);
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
    // False: it takes seconds (or runs rounds of its own) and runs once,
    // after the rounds; it has no instruction count.
    bool in_rounds;
};

const Figure FIGURES[] = {
    {"bare", "bare register switch", figure_bare_switch, true, true},
    {"yield", "yield round trip", figure_yield_round_trip, true, true},
    {"ready", "cost per switch with ready tasks", figure_switch_with_ready_tasks, false, true},
    {"critical", "critical section", figure_critical_pair, true, true},
    {"tick", "tick without switch", figure_tick_without_switch, true, true},
    {"tick-switch", "tick with switch", figure_tick_with_switch, true, true},
    {"queue", "queue round trip", figure_queue_round_trip, true, true},
    {"semaphore", "semaphore pair", figure_semaphore_pair, true, true},
    {"mutex", "mutex pair", figure_mutex_pair, true, true},
    {"interrupt", "interrupt send", figure_interrupt_send, true, true},
    {"pthread", "pthread round trip", figure_pthread_round_trip, true, true},
#if TICK86_TRACE
    {"trace", "trace record", figure_trace_event, true, true},
#endif
    {"tick-delayed", "tick with delayed tasks", figure_tick_with_delayed_tasks, false, false},
    {"signal", "real-time signal tick", figure_signal_tick, true, false},
    {"signal-reference", "timer signal reference", figure_signal_reference, true, false},
    {"demo", "demo CPU", figure_demo_cpu, true, false},
    {"stack-use", "stack use of typical bodies", figure_stack_use, true, false},
};

// Given by the bench when it runs the build without the stack check.
constexpr const char* QUIET = "--quiet";

// The figures the switch's stack check lies on, measured in turns by this
// program and by the same program on a kernel built without the check, so
// that load on the machine falls on both alike.
constexpr const char* CHECK_COST_KEYS = "yield tick tick-switch";
constexpr int CHECK_COST_FIGURES = 3;
constexpr int CHECK_COST_ROUNDS = 7;

struct CheckCostSamples {
    char names[CHECK_COST_FIGURES][80];
    double values[2][CHECK_COST_FIGURES][CHECK_COST_ROUNDS];
};

// Runs one build's figures, keeping each line's name and value.
bool sample_build(const char* program, int build, int round, CheckCostSamples* samples) {
    char command[512];
    snprintf(command, sizeof command, "%s %s --rounds 1 %s", program, QUIET, CHECK_COST_KEYS);
    FILE* output = popen(command, "r");
    if (output == nullptr) {
        return false;
    }
    char line[256];
    int figure = 0;
    while (figure < CHECK_COST_FIGURES && fgets(line, sizeof line, output) != nullptr) {
        char* unit = strstr(line, " ns");
        if (unit == nullptr) {
            continue;
        }
        *unit = '\0';
        char* value = strrchr(line, ' ');
        if (value == nullptr) {
            continue;
        }
        samples->values[build][figure][round] = atof(value + 1);
        while (value > line && value[-1] == ' ') {
            --value;
        }
        *value = '\0';
        // A long name is cut to the room there is.
        const size_t length = strnlen(line, sizeof samples->names[figure] - 1);
        memcpy(samples->names[figure], line, length);
        samples->names[figure][length] = '\0';
        ++figure;
    }
    return pclose(output) == 0 && figure == CHECK_COST_FIGURES;
}

double median_of(double* values, int count) {
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && values[j - 1] > values[j]; --j) {
            const double swap = values[j];
            values[j] = values[j - 1];
            values[j - 1] = swap;
        }
    }
    return values[count / 2];
}

void compare_without_stack_check() {
    // Empty in the build without the check itself.
    if (TICK86_BENCH_WITHOUT_CHECK_PATH[0] == '\0') {
        return;
    }
    static CheckCostSamples samples;
    static char self[400];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return;
    }
    self[length] = '\0';
    const char* programs[2] = {self, TICK86_BENCH_WITHOUT_CHECK_PATH};
    for (int round = 0; round < CHECK_COST_ROUNDS; ++round) {
        // Each build goes first in every other round: the first of a pair
        // may find the processor in another state than the second.
        for (int turn = 0; turn < 2; ++turn) {
            const int build = (round + turn) % 2;
            if (!sample_build(programs[build], build, round, &samples)) {
                printf("stack check cost: a run failed\n");
                return;
            }
        }
    }
    printf("\nthe stack check at every switch, %d rounds in turns (median, fastest):\n",
           CHECK_COST_ROUNDS);
    printf("%-62s %13s %13s %6s\n", "", "with", "without", "cost");
    for (int figure = 0; figure < CHECK_COST_FIGURES; ++figure) {
        double* with = samples.values[0][figure];
        double* without = samples.values[1][figure];
        const double median_with = median_of(with, CHECK_COST_ROUNDS);
        const double median_without = median_of(without, CHECK_COST_ROUNDS);
        printf("%-62s %6.1f %6.1f %6.1f %6.1f %+6.1f ns\n", samples.names[figure], median_with,
               with[0], median_without, without[0], median_with - median_without);
    }
}

bool wanted(const char* key, int first_key, int argc, char** argv) {
    if (first_key >= argc) {
        return true;
    }
    for (int i = first_key; i < argc; ++i) {
        if (strcmp(argv[i], key) == 0) {
            return true;
        }
    }
    return false;
}

void run_figure(const Figure& figure) {
    if (figure.in_child) {
        run_in_child(figure.name, figure.measure);
    } else {
        figure.measure();
    }
}

}  // namespace

// With no keys every figure is measured; keys name the figures to measure
// (see FIGURES), for profiling one of them alone.
int main(int argc, char** argv) {
    BenchResults* results = bench_results();
    bool quiet = false;
    bool counting = false;
    int rounds = 5;
    int first_key = 1;
    while (first_key < argc && strncmp(argv[first_key], "--", 2) == 0) {
        if (strcmp(argv[first_key], QUIET) == 0) {
            quiet = true;
        } else if (strcmp(argv[first_key], "--count") == 0) {
            counting = true;
            rounds = 1;
        } else if (strcmp(argv[first_key], "--rounds") == 0 && first_key + 1 < argc) {
            rounds = atoi(argv[++first_key]);
            rounds = rounds < 1 ? 1 : (rounds > 15 ? 15 : rounds);
        }
        ++first_key;
    }
    const int cpu = pin_to_idlest_cpu();
    if (!quiet && !counting) {
        printf("tick86 benchmarks" BUILD_NOTE
               ", nanoseconds: median and fastest batch over %d interleaved round%s%s\n",
               rounds, rounds == 1 ? "" : "s",
               cpu < 0 ? " (not pinned)" : " (pinned to one processor)");
    }
    if (counting) {
        bench_count_instructions();
    } else {
        bench_collect_rounds();
    }
    for (int round = 0; round < rounds; ++round) {
        for (const Figure& figure : FIGURES) {
            // Under callgrind the threads of the pthread figure are run one at
            // a time: its count would say nothing.
            const bool countable = strcmp(figure.key, "pthread") != 0;
            if (figure.in_rounds && (countable || !counting) &&
                wanted(figure.key, first_key, argc, argv)) {
                run_figure(figure);
            }
        }
    }
    bench_print_rounds();
    for (const Figure& figure : FIGURES) {
        if (!figure.in_rounds && !counting && wanted(figure.key, first_key, argc, argv)) {
            run_figure(figure);
        }
    }
    // A partial run has too little to compare.
    if (first_key >= argc && !quiet && !counting) {
        compare_without_stack_check();
        print_targets(*results);
    }
    return 0;
}
