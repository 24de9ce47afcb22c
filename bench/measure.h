// Timing helpers shared by every figure: a monotonic clock in nanoseconds,
// repeated batches summarised by the median and the fastest of their means,
// the one output line per figure, and running a figure in a child process
// of its own.
//
// A figure line is printed at once, or, while the program runs its figures
// in interleaved rounds (bench_collect_rounds), kept in memory shared with
// the parent, which prints the median and the fastest over every round at
// the end. In counting mode (bench_count_instructions, under callgrind)
// each timed helper runs one batch with callgrind's collection on and
// nothing else, and the figure line becomes a dump of the counts named
// after the figure, with the number of operations it covered.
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

// A figure: the median and the fastest batch mean, in nanoseconds per
// repetition, and (counting mode) the repetitions the counted batch made.
struct Timing {
    double median;
    double fastest;
    double operations;
};

// The timing per operation when one repetition is `operations` of them.
Timing per_operation(Timing timing, double operations);

// Runs body(per_batch) plan.batches + 1 times and gives the median and the
// fastest, over the timed batches, of the batch's mean time per repetition.
template <typename Body>
Timing time_batches(const BatchPlan& plan, Body&& body);

// The same, keeping every timed batch's mean in means[0 .. plan.batches).
template <typename Body>
void batch_means_ns(const BatchPlan& plan, Body&& body, double* means);

// The median of `count` values (reorders them).
double median_of(double* values, uint32_t count);

// Prints (or, in rounds, keeps) one figure line: its name, the median and
// the fastest in nanoseconds and an optional remark (null for none).
// `result`, in the table of bench_results(), receives the median; in
// rounds, the parent writes the median over every round there at the end.
void print_figure(const char* name, Timing timing, const char* remark = nullptr,
                  double* result = nullptr);
// A figure that is one value.
void print_figure(const char* name, double nanoseconds, const char* remark = nullptr,
                  double* result = nullptr);

// From now on (in this process and in every child forked later) figure
// lines are kept for the end of the rounds instead of printed.
void bench_collect_rounds();
// Prints every kept line, in the order first seen: median over the rounds,
// the fastest batch of any round, and how many rounds it has; writes each
// median into its result. Ends the collecting.
void bench_print_rounds();

// From now on the timed helpers count instructions instead of timing.
void bench_count_instructions();
bool bench_counting();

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
// Counting mode: brackets the one counted batch.
void bench_count_begin();
void bench_count_end();
Timing bench_summarise(double* means, uint32_t count);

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
Timing time_batches(const BatchPlan& plan, Body&& body) {
    if (bench_counting()) {
        body(plan.per_batch);
        bench_count_begin();
        body(plan.per_batch);
        bench_count_end();
        return {0.0, 0.0, static_cast<double>(plan.per_batch)};
    }
    constexpr uint32_t MAX_BATCHES = 255;
    double means[MAX_BATCHES];
    const BatchPlan bounded = {plan.batches < MAX_BATCHES ? plan.batches : MAX_BATCHES,
                               plan.per_batch};
    batch_means_ns(bounded, body, means);
    return bench_summarise(means, bounded.batches);
}

#endif
