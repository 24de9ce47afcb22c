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
        double* figure = reinterpret_cast<double*>(results);
        for (size_t i = 0; i < sizeof(BenchResults) / sizeof(double); ++i) {
            figure[i] = -1.0;
        }
    }
    return results;
}
