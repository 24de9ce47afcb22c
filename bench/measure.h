// Timing helpers shared by every figure: a monotonic clock in nanoseconds,
// repeated batches summarised by the median of their means, the one output
// line per figure, and running a figure in a child process of its own.
#ifndef TICK86_BENCH_MEASURE_H
#define TICK86_BENCH_MEASURE_H

#include <stdint.h>

// CLOCK_MONOTONIC in nanoseconds (read through the vDSO: no system call).
int64_t bench_now_ns();

// How a figure is repeated: `batches` timed batches of `per_batch`
// repetitions each, after one untimed batch that warms caches and branch
// predictors. An odd number of batches gives an exact median.
struct BatchPlan {
    uint32_t batches;
    uint32_t per_batch;
};

// Runs body(per_batch) plan.batches + 1 times and gives the median, over the
// timed batches, of the batch's mean time per repetition.
template <typename Body>
double median_batch_mean_ns(const BatchPlan& plan, Body&& body);

// The same, keeping every timed batch's mean in means[0 .. plan.batches).
template <typename Body>
void batch_means_ns(const BatchPlan& plan, Body&& body, double* means);

// The median of `count` values (reorders them).
double median_of(double* values, uint32_t count);

// Prints one figure line: its name, the median in nanoseconds and an
// optional remark (null for none). Flushed at once, so a figure printed in a
// child process is not lost or doubled.
void print_figure(const char* name, double nanoseconds, const char* remark = nullptr);

// Runs figure() in a forked child, so every kernel run starts from the
// program's pristine kernel state, and waits for it. The child prints its
// own lines; when it fails, a line saying so is printed under `name`.
void run_in_child(const char* name, void (*figure)());

// Pins the calling process (and so every child and thread it makes later)
// to the allowed processor that was idlest over a short look, since other
// work on the machine would otherwise show in the figures; gives its number,
// or -1 when it could not pin.
int pin_to_idlest_cpu();

// --- template definition ---------------------------------------------------

double bench_batch_mean(int64_t elapsed_ns, uint32_t repetitions);

template <typename Body>
void batch_means_ns(const BatchPlan& plan, Body&& body, double* means) {
    body(plan.per_batch);
    for (uint32_t batch = 0; batch < plan.batches; ++batch) {
        const int64_t started = bench_now_ns();
        body(plan.per_batch);
        means[batch] = bench_batch_mean(bench_now_ns() - started, plan.per_batch);
    }
}

template <typename Body>
double median_batch_mean_ns(const BatchPlan& plan, Body&& body) {
    constexpr uint32_t MAX_BATCHES = 255;
    double means[MAX_BATCHES];
    const BatchPlan bounded = {plan.batches < MAX_BATCHES ? plan.batches : MAX_BATCHES,
                               plan.per_batch};
    batch_means_ns(bounded, body, means);
    return median_of(means, bounded.batches);
}

#endif
