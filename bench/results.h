// The figures that the closing comparison with the targets needs, written by
// the child processes that measure them into memory shared with the parent.
#ifndef TICK86_BENCH_RESULTS_H
#define TICK86_BENCH_RESULTS_H

#include <stdint.h>

// Tick costs are measured with this many delayed tasks.
inline constexpr uint32_t DELAYED_TASK_COUNTS[] = {1, 10, 100};
inline constexpr uint32_t DELAYED_TASK_CASES =
    sizeof DELAYED_TASK_COUNTS / sizeof DELAYED_TASK_COUNTS[0];

// The cost per switch is measured with this many ready tasks at one
// priority, all yielding in turn.
inline constexpr uint32_t READY_TASK_COUNTS[] = {2, 8, 64};
inline constexpr uint32_t READY_TASK_CASES = sizeof READY_TASK_COUNTS / sizeof READY_TASK_COUNTS[0];

// The delayed-task tick figures are measured in rounds, every count once
// per round, so that a stretch of load on the machine falls on all counts
// alike; each round adds DELAYED_BATCHES_PER_ROUND batch means per count.
inline constexpr uint32_t DELAYED_ROUNDS = 7;
inline constexpr uint32_t DELAYED_BATCHES_PER_ROUND = 9;
inline constexpr uint32_t DELAYED_BATCHES = DELAYED_ROUNDS * DELAYED_BATCHES_PER_ROUND;

// Every figure is in nanoseconds; a figure not measured (or whose child
// failed) stays negative.
struct BenchResults {
    double bare_switch_round_trip;
    double floor_switch_round_trip;
    double yield_round_trip;
    double critical_pair;
    double pthread_round_trip;
    double demo_cpu_fraction;
    double tick_with_delayed[DELAYED_TASK_CASES];
    double delayed_batch_means[DELAYED_TASK_CASES][DELAYED_BATCHES];
    uint32_t delayed_batches_kept[DELAYED_TASK_CASES];
    double queue_round_trip;
    double semaphore_round_trip;
    double semaphore_pair;
    double mutex_pair;
    double interrupt_send_wake;
    double switch_with_ready[READY_TASK_CASES];
};

// Shared by the parent and every child forked after the first call.
BenchResults* bench_results();

#endif
