// The cost of one trace record, in the build with trace points: the
// critical section, the port's clock and the store into the ring. Measured
// from the program's main thread, with interrupts enabled as a task has
// them, and nested in a critical section as interrupt-level code records.
#include "bench/figures.h"
#include "bench/measure.h"
#include "kernel/trace.h"
#include "port/port.h"

using namespace tick86;
using namespace tick86::kernel;

void figure_trace_event() {
#if TICK86_TRACE
    const auto records = [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            trace_event(TraceEvent::queue_send, 1, 2, static_cast<uint16_t>(i), 0, 0);
        }
    };
    print_figure("trace record, interrupts enabled", time_batches({31, 200000}, records));
    const Timing nested = time_batches({31, 200000}, [&records](uint32_t count) {
        const CriticalState saved = enter_critical();
        records(count);
        exit_critical(saved);
    });
    print_figure("trace record, inside a critical section", nested);
    const Timing clock = time_batches({31, 200000}, [](uint32_t count) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) {
            sum += port_trace_clock();
        }
        asm volatile("" : : "r"(sum));
    });
    print_figure("trace clock read alone (port_trace_clock)", clock);
#endif
}
