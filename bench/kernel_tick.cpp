// The cost of one tick taken at task level: hosted_raise_tick() called by a
// task with interrupts enabled is taken at once, so the time of the call is
// the handler's path from entry (the request) to the resumption of a task.
// Manual ticks: no timer adds ticks of its own.
#include <stdio.h>

#include "bench/figures.h"
#include "bench/kernel_run.h"
#include "bench/measure.h"
#include "bench/results.h"
#include "port/port.h"

namespace {

constexpr uint16_t BENCH_PRIORITY = 5;
constexpr uint16_t SLEEPER_PRIORITY = 6;

// Far enough ahead that no sleeper wakes while its kernel runs: one round
// raises fewer ticks than this.
constexpr TickType SLEEP_TICKS = 60000;
constexpr BatchPlan DELAYED_PLAN = {DELAYED_BATCHES_PER_ROUND, 4000};
static_assert(static_cast<uint32_t>(DELAYED_PLAN.batches + 1) * DELAYED_PLAN.per_batch <
              SLEEP_TICKS);

void raise_ticks(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        hosted_raise_tick();
    }
}

// Alone at its priority: every tick selects it again.
void lone_measurer(void*) {
    const Timing tick = time_batches({31, 20000}, raise_ticks);
    print_figure("tick, manual, no switch (task resumes itself)", tick);
    bench_stop_scheduler();
}

// Two tasks at one priority share the processor tick by tick: each tick the
// measurer raises switches to the partner, whose tick switches back. One
// repetition is two ticks, each with a switch.
void tick_partner(void*) {
    for (;;) {
        hosted_raise_tick();
    }
}

void switching_measurer(void*) {
    const Timing two_ticks = time_batches({31, 20000}, raise_ticks);
    print_figure("tick, manual, with a switch to an equal-priority task",
                 per_operation(two_ticks, 2.0));
    bench_stop_scheduler();
}

uint32_t delayed_case = 0;

void sleeper(void* parameter) {
    const auto offset = static_cast<TickType>(reinterpret_cast<uintptr_t>(parameter));
    for (;;) {
        task_delay(static_cast<TickType>(SLEEP_TICKS + offset));
    }
}

// Creates the sleepers, each of which runs at once (it outranks the
// creator) and files itself in the delayed list, then measures the tick
// and adds this round's batch means to the shared table.
void delayed_measurer(void*) {
    const uint32_t sleepers = DELAYED_TASK_COUNTS[delayed_case];
    for (uint32_t i = 0; i < sleepers; ++i) {
        bench_create_task(sleeper, "sleeper", SLEEPER_PRIORITY,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
    }
    BenchResults* results = bench_results();
    uint32_t& kept = results->delayed_batches_kept[delayed_case];
    batch_means_ns(DELAYED_PLAN, raise_ticks, &results->delayed_batch_means[delayed_case][kept]);
    kept += DELAYED_PLAN.batches;
    bench_stop_scheduler();
}

void one_delayed_case() {
    bench_create_task(delayed_measurer, "measure", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::manual);
}

}  // namespace

void figure_tick_without_switch() {
    bench_create_task(lone_measurer, "measure", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::manual);
}

void figure_tick_with_switch() {
    bench_create_task(switching_measurer, "measure", BENCH_PRIORITY);
    bench_create_task(tick_partner, "partner", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::manual);
}

void figure_tick_with_delayed_tasks() {
    BenchResults* results = bench_results();
    // Every count in a fresh kernel of its own, once per round.
    for (uint32_t round = 0; round < DELAYED_ROUNDS; ++round) {
        for (delayed_case = 0; delayed_case < DELAYED_TASK_CASES; ++delayed_case) {
            run_in_child("tick with delayed tasks", one_delayed_case);
        }
    }
    for (uint32_t c = 0; c < DELAYED_TASK_CASES; ++c) {
        if (results->delayed_batches_kept[c] != DELAYED_BATCHES) {
            continue;
        }
        const Timing tick = bench_summarise(results->delayed_batch_means[c], DELAYED_BATCHES);
        char name[80];
        snprintf(name, sizeof name, "tick, manual, no switch, %u delayed task%s",
                 DELAYED_TASK_COUNTS[c], DELAYED_TASK_COUNTS[c] == 1 ? "" : "s");
        print_figure(name, tick, nullptr, &results->tick_with_delayed[c]);
    }
}
