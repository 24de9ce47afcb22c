// The shared table of figures: an anonymous shared mapping made before the
// first child is forked, so each child's writes are seen by the parent.
#include "bench/results.h"

#include <stdlib.h>
#include <sys/mman.h>

BenchResults* bench_results() {
    static BenchResults* results = nullptr;
    if (results == nullptr) {
        void* memory = mmap(nullptr, sizeof(BenchResults), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            abort();
        }
        results = static_cast<BenchResults*>(memory);
        // A fresh anonymous mapping is zero-filled: only the figures need
        // their "not measured" mark.
        double* figures[] = {&results->bare_switch_round_trip, &results->floor_switch_round_trip,
                             &results->yield_round_trip,       &results->critical_pair,
                             &results->pthread_round_trip,     &results->demo_cpu_fraction,
                             &results->queue_round_trip,       &results->semaphore_round_trip,
                             &results->semaphore_pair,         &results->mutex_pair,
                             &results->interrupt_send_wake};
        for (double* figure : figures) {
            *figure = -1.0;
        }
        for (double& tick : results->tick_with_delayed) {
            tick = -1.0;
        }
        for (double& per_switch : results->switch_with_ready) {
            per_switch = -1.0;
        }
    }
    return results;
}
