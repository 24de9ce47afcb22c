// The hosted port's trace clock and dump.
//
// The clock within a tick is the monotonic clock, in 16 ns units, counted
// from the first record of that tick: the tick's own record when the tick
// woke or switched something, which comes at the start of its handling.
// Stamping lazily keeps ticks that record nothing free of any clock read,
// and under virtual time (where ticks have no place on the wall clock) it
// still orders the events of a tick and shows what each cost.
#include "port/hosted_linux/hosted_trace.h"

#if TICK86_TRACE

#include <stdio.h>
#include <time.h>

#include "kernel/kernel_state.h"
#include "kernel/trace.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

constexpr int64_t NANOS_PER_CLOCK =
    1000000000 / (int64_t{PORT_TRACE_CLOCKS_PER_TICK} * TICKS_PER_SECOND);
static_assert(NANOS_PER_CLOCK * PORT_TRACE_CLOCKS_PER_TICK * TICKS_PER_SECOND == 1000000000);

// The tick (with its wrap count) the stamp belongs to.
uint32_t stamped_tick = 0xFFFFFFFF;
int64_t stamp_ns = 0;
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

uint16_t tick86::port_trace_clock() {
    const int64_t now = monotonic_ns();
    const uint32_t tick = (uint32_t{tick_wrap_count} << 16) | tick_count;
    if (tick != stamped_tick) {
        stamped_tick = tick;
        stamp_ns = now;
        return 0;
    }
    const int64_t clocks = (now - stamp_ns) / NANOS_PER_CLOCK;
    return clocks < PORT_TRACE_CLOCKS_PER_TICK ? static_cast<uint16_t>(clocks)
                                               : PORT_TRACE_CLOCKS_PER_TICK - 1;
}

void tick86::port_trace_stopped() {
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
