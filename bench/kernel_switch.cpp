// Task switching through the kernel: two tasks of equal priority that yield
// to each other, and the critical-section pair every kernel path uses. Both
// run with manual ticks, so no timer interrupts the measurement.
#include <stdio.h>

#include "bench/figures.h"
#include "bench/kernel_run.h"
#include "bench/measure.h"
#include "bench/results.h"
#include "port/port.h"

using namespace tick86;

namespace {

constexpr uint16_t BENCH_PRIORITY = 5;

// Each yield of the measuring task runs the partner, whose yield comes back:
// one round trip, two switches.
void yield_partner(void*) {
    for (;;) {
        port_yield();
    }
}

void yield_measurer(void*) {
    const Timing round_trip = time_batches({31, 20000}, [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            port_yield();
        }
    });
    print_figure("yield round trip, two tasks (2 switches)", round_trip, nullptr,
                 &bench_results()->yield_round_trip);
    bench_stop_scheduler();
}

void critical_measurer(void*) {
    const Timing pair = time_batches({31, 200000}, [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            exit_critical(enter_critical());
        }
    });
    print_figure("enter_critical + exit_critical, from a task", pair, nullptr,
                 &bench_results()->critical_pair);
    // The nested pair: the inner exit restores "disabled", a plain store.
    const Timing nested = time_batches({31, 200000}, [](uint32_t count) {
        const CriticalState outer = enter_critical();
        for (uint32_t i = 0; i < count; ++i) {
            exit_critical(enter_critical());
        }
        exit_critical(outer);
    });
    print_figure("enter_critical + exit_critical, nested in a critical section", nested);
    bench_stop_scheduler();
}

// --- many ready tasks at one priority, yielding in turn

uint32_t ready_case = 0;

// Each yield of the measurer passes the processor once round the ring of
// ready tasks: one switch per task.
void ring_measurer(void*) {
    const uint32_t tasks = READY_TASK_COUNTS[ready_case];
    const Timing ring = time_batches({31, 4000}, [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            port_yield();
        }
    });
    char name[80];
    snprintf(name, sizeof name, "yield, cost per switch, %u ready tasks at one priority", tasks);
    print_figure(name, per_operation(ring, tasks), nullptr,
                 &bench_results()->switch_with_ready[ready_case]);
    bench_stop_scheduler();
}

void one_ready_case() {
    bench_create_task(ring_measurer, "measure", BENCH_PRIORITY);
    for (uint32_t i = 1; i < READY_TASK_COUNTS[ready_case]; ++i) {
        bench_create_task(yield_partner, "partner", BENCH_PRIORITY);
    }
    bench_run_scheduler(HostedTickSource::manual);
}

}  // namespace

void figure_switch_with_ready_tasks() {
    for (ready_case = 0; ready_case < READY_TASK_CASES; ++ready_case) {
        run_in_child("cost per switch with ready tasks", one_ready_case);
    }
}

void figure_yield_round_trip() {
    bench_create_task(yield_measurer, "measure", BENCH_PRIORITY);
    bench_create_task(yield_partner, "partner", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::manual);
}

void figure_critical_pair() {
    bench_create_task(critical_measurer, "measure", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::manual);
}
