// Task switching through the kernel: two tasks of equal priority that yield
// to each other, and the critical-section pair every kernel path uses. Both
// run with manual ticks, so no timer interrupts the measurement.
#include "bench/figures.h"
#include "bench/kernel_run.h"
#include "bench/measure.h"
#include "bench/results.h"
#include "port/port.h"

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
    const double round_trip = median_batch_mean_ns({31, 20000}, [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            port_yield();
        }
    });
    bench_results()->yield_round_trip = round_trip;
    print_figure("yield round trip, two tasks (2 switches)", round_trip);
    bench_stop_scheduler();
}

void critical_measurer(void*) {
    const double pair = median_batch_mean_ns({31, 200000}, [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            exit_critical(enter_critical());
        }
    });
    bench_results()->critical_pair = pair;
    print_figure("enter_critical + exit_critical, from a task", pair);
    // The nested pair: the inner exit restores "disabled", a plain store.
    const double nested = median_batch_mean_ns({31, 200000}, [](uint32_t count) {
        const CriticalState outer = enter_critical();
        for (uint32_t i = 0; i < count; ++i) {
            exit_critical(enter_critical());
        }
        exit_critical(outer);
    });
    print_figure("enter_critical + exit_critical, nested in a critical section", nested);
    bench_stop_scheduler();
}

}  // namespace

void figure_yield_round_trip() {
    bench_create_task(yield_measurer, "measure", BENCH_PRIORITY);
    bench_create_task(yield_partner, "partner", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::manual);
}

void figure_critical_pair() {
    bench_create_task(critical_measurer, "measure", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::manual);
}
