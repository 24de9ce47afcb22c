// The hosted port's trace clock and dump.
//
// The clock within a tick is the monotonic clock since the moment the port
// took the tick, in 16 ns units. Under virtual time a tick is taken as soon
// as time jumps to it, so the figure is the real time spent in the tick so
// far, which orders the events of one tick and shows what they cost.
#include "port/hosted_linux/hosted_trace.h"

#if TICK86_TRACE

#include <stdio.h>
#include <time.h>

#include "port/port.h"

namespace {

constexpr int64_t NANOS_PER_CLOCK =
    1000000000 / (int64_t{PORT_TRACE_CLOCKS_PER_TICK} * TICKS_PER_SECOND);
static_assert(NANOS_PER_CLOCK * PORT_TRACE_CLOCKS_PER_TICK * TICKS_PER_SECOND == 1000000000);

int64_t tick_taken_ns = 0;
const char* dump_at_stop_path = nullptr;

int64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000 + now.tv_nsec;
}

void file_sink(const void* bytes, uint32_t count, void* context) {
    auto* file = static_cast<FILE*>(context);
    (void)fwrite(bytes, 1, count, file);
}

bool write_dump(const char* path) {
    FILE* file = fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    trace_write_dump(file_sink, file);
    const bool written = ferror(file) == 0;
    return fclose(file) == 0 && written;
}

}  // namespace

void hosted::trace_tick_taken() { tick_taken_ns = monotonic_ns(); }

uint16_t port_trace_clock() {
    const int64_t clocks = (monotonic_ns() - tick_taken_ns) / NANOS_PER_CLOCK;
    if (clocks < 0) {
        return 0;
    }
    return clocks < PORT_TRACE_CLOCKS_PER_TICK ? static_cast<uint16_t>(clocks)
                                               : PORT_TRACE_CLOCKS_PER_TICK - 1;
}

void port_trace_stopped() {
    if (dump_at_stop_path != nullptr) {
        (void)write_dump(dump_at_stop_path);
    }
}

bool hosted_trace_dump(const char* path) {
    // No tick, line or switch can come between the first and last record
    // written; the file is written by the running task alone.
    const CriticalState saved = enter_critical();
    const bool written = write_dump(path);
    exit_critical(saved);
    return written;
}

void hosted_trace_dump_at_stop(const char* path) { dump_at_stop_path = path; }

#endif
