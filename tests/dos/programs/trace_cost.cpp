// TRACECST.COM: what one trace record costs on the PC, measured by the
// trace itself: a task makes a run of records back to back, and the time
// from the first to the last (ticks and timer clocks) divided by their
// number is the cost of one. The same for the timer read-back alone.
// Prints "name=value" figures for docs/tracing.md and PASS/FAIL lines.
#include <stdio.h>

#include "kernel/scheduler.h"
#include "kernel/trace.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t RUN = 200;
constexpr uint32_t NANOS_PER_CLOCK_X1000 = 838096;  // 1e12 / 1193180

// Timer clocks from one record to another.
uint32_t clocks_between(const TraceRecord* first, const TraceRecord* last) {
    const uint32_t first_tick = (uint32_t{first->wrap} << 16) | first->tick;
    const uint32_t last_tick = (uint32_t{last->wrap} << 16) | last->tick;
    return (last_tick - first_tick) * PORT_TRACE_CLOCKS_PER_TICK + last->subtick - first->subtick;
}

uint32_t nanos(uint32_t clocks, uint16_t count) {
    return clocks / count * NANOS_PER_CLOCK_X1000 / 1000 +
           clocks % count * NANOS_PER_CLOCK_X1000 / 1000 / count;
}

uint32_t record_ns = 0;
uint32_t clock_ns = 0;

void measure_body(void* parameter) {
    (void)parameter;
    // Past the creations and the start record, a fresh tick so that the
    // run is not split by a locked scheduler.
    task_delay(1);
    const uint16_t start = trace_records_kept();
    for (uint16_t i = 0; i < RUN; ++i) {
        trace_event(TraceEvent::queue_send, 1, 0, i, 0, 0);
    }
    const TraceRecord* first = trace_record_at(start);
    const TraceRecord* last = trace_record_at(static_cast<uint16_t>(start + RUN - 1));
    record_ns = nanos(clocks_between(first, last), RUN - 1);

    trace_event(TraceEvent::queue_send, 2, 0, 0, 0, 0);
    uint16_t sum = 0;
    for (uint16_t i = 0; i < RUN; ++i) {
        sum = static_cast<uint16_t>(sum + port_trace_clock());
    }
    trace_event(TraceEvent::queue_send, 2, 0, sum, 0, 0);
    const uint16_t kept = trace_records_kept();
    const uint32_t bracket = clocks_between(trace_record_at(static_cast<uint16_t>(kept - 2)),
                                            trace_record_at(static_cast<uint16_t>(kept - 1)));
    // One record's own cost lies inside the bracket.
    const uint32_t bracket_ns = nanos(bracket, 1);
    clock_ns = bracket_ns > record_ns ? (bracket_ns - record_ns) / RUN : 0;
    scheduler_stop();
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    (void)task_create(measure_body, "Measure", 256, nullptr, 5, nullptr, nullptr, nullptr);
    scheduler_start();
    printf("trace_record_ns=%u\n", static_cast<unsigned>(record_ns));
    printf("trace_clock_ns=%u\n", static_cast<unsigned>(clock_ns));
    printf("%s trace record cost measured\n",
           record_ns > 0 && record_ns < 1000000 && clock_ns < record_ns ? "PASS" : "FAIL");
    return 1;
}
