// WRITEGAP.COM: how long a DOS call holds every other task up. A task of
// priority 6 asks to run at every tick (task_delay(1)) and notes the longest
// gap between two of its runs, while a task of priority 4 writes 32 KiB
// files: first in one INT 21h call each, then in calls of 512 bytes. A tick
// that lands inside DOS counts but switches nothing, so the gap is the
// longest call plus the tick the task would have waited anyway. The
// writer also times each write call itself, in the interval timer's input
// clocks (0.838 us each), the ticks' own handling inside it included. A figure for the documentation; the run checks
// only that it was measured (every byte written, the higher task running
// meanwhile).
#include <stdio.h>
#include <stdlib.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t FILE_BYTES = 32768;
constexpr uint16_t ROUNDS = 4;
constexpr uint16_t CHUNK_BYTES = 512;
const char file_name[] = "WRITEGAP.DAT";

struct Phase {
    const char* name;
    uint16_t call_bytes;
    uint32_t longest_call_clocks;
    TickType longest_gap;
    TickType ticks;
    uint32_t bytes_written;
    uint32_t watcher_runs;
};

Phase phases[] = {{"one_call", FILE_BYTES, 0, 0, 0, 0, 0},
                  {"calls_of_512", CHUNK_BYTES, 0, 0, 0, 0, 0}};

constexpr uint16_t DIVISOR = 1193;

// Timer input clocks since the start: ticks counted or owed, and the clocks into
// the present tick from the counter's read-back (mode 3 runs down twice a
// period; the tick begins with the output high). A tick whose request is
// still pending, not yet counted, is added.
uint32_t now_clocks() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
    // Under the scheduler lock the ticks wait in ticks_while_locked.
    const uint32_t ticks = static_cast<uint32_t>(tick_count) + ticks_while_locked;
    const TimerReading reading = pc_read_timer();
    pc_out_byte(0x20, 0x0A);
    const bool tick_pending = (pc_in_byte(0x20) & 1) != 0;
    asm volatile("pushw %0\n\tpopfw" : : "r"(flags) : "memory", "cc");
    const uint16_t count = reading.count < DIVISOR ? reading.count : DIVISOR - 1;
    const uint16_t into_half = static_cast<uint16_t>((DIVISOR - 1 - count) / 2);
    const uint16_t clocks = (reading.status & 0x80) != 0 ? into_half
                                                         : static_cast<uint16_t>(597 + into_half);
    const uint32_t pending = tick_pending && clocks < DIVISOR / 2 ? 1 : 0;
    return (ticks + pending) * DIVISOR + clocks;
}
Phase* volatile watched = nullptr;
uint8_t* data = nullptr;

// INT 21h: AX in, AX out; the carry flag gives -1.
int32_t dos_call(uint16_t ax, uint16_t bx, uint16_t cx, const void* dx) {
    uint16_t result;
    uint16_t carry;
    asm volatile(
        "int $0x21\n\t"
        "sbbw %1, %1"
        : "=a"(result), "=r"(carry)
        : "a"(ax), "b"(bx), "c"(cx), "d"(dx)
        : "cc", "memory");
    return carry != 0 ? -1 : result;
}

void write_file(Phase* phase) {
    const int32_t handle = dos_call(0x3C00, 0, 0, file_name);
    if (handle < 0) {
        return;
    }
    for (uint16_t done = 0; done < FILE_BYTES; done = static_cast<uint16_t>(done + phase->call_bytes)) {
        // Locked, so that the watcher cannot run between the call's end and
        // the reading after it; inside DOS no tick switches anyway.
        scheduler_lock();
        const uint32_t before = now_clocks();
        const int32_t written =
            dos_call(0x4000, static_cast<uint16_t>(handle), phase->call_bytes, data + done);
        const uint32_t took = now_clocks() - before;
        (void)scheduler_unlock();
        phase->longest_call_clocks = took > phase->longest_call_clocks ? took : phase->longest_call_clocks;
        phase->bytes_written += written > 0 ? static_cast<uint32_t>(written) : 0;
    }
    (void)dos_call(0x3E00, static_cast<uint16_t>(handle), 0, nullptr);
}

void watcher_body(void* parameter) {
    (void)parameter;
    TickType last = tick_count;
    for (;;) {
        task_delay(1);
        const TickType now = tick_count;
        Phase* phase = watched;
        if (phase != nullptr) {
            const TickType gap = static_cast<TickType>(now - last);
            phase->longest_gap = gap > phase->longest_gap ? gap : phase->longest_gap;
            ++phase->watcher_runs;
        }
        last = now;
    }
}

void writer_body(void* parameter) {
    (void)parameter;
    for (Phase& phase : phases) {
        task_delay(2);
        const TickType start = tick_count;
        watched = &phase;
        for (uint16_t round = 0; round < ROUNDS; ++round) {
            write_file(&phase);
        }
        task_delay(2);
        watched = nullptr;
        phase.ticks = static_cast<TickType>(tick_count - start);
    }
    (void)dos_call(0x4100, 0, 0, file_name);
    scheduler_stop();
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    data = static_cast<uint8_t*>(malloc(FILE_BYTES));
    if (data == nullptr) {
        check(false, "buffer", "no room for %u bytes", FILE_BYTES);
        return 1;
    }
    for (uint16_t i = 0; i < FILE_BYTES; ++i) {
        data[i] = static_cast<uint8_t>('A' + i % 26);
    }
    (void)task_create(watcher_body, "Watcher", 256, nullptr, 6, nullptr, nullptr, nullptr);
    (void)task_create(writer_body, "Writer", 256, nullptr, 4, nullptr, nullptr, nullptr);
    scheduler_start();
    for (const Phase& phase : phases) {
        printf("%s: %u files of %u bytes in calls of %u: %lu ticks, longest call %lu us, "
               "longest gap %lu ticks\n",
               phase.name, ROUNDS, FILE_BYTES, phase.call_bytes,
               static_cast<unsigned long>(phase.ticks),
               static_cast<unsigned long>(phase.longest_call_clocks * 838 / 1000),
               static_cast<unsigned long>(phase.longest_gap));
        check(phase.bytes_written == static_cast<uint32_t>(ROUNDS) * FILE_BYTES &&
                  phase.watcher_runs > 0,
              phase.name, "%lu bytes written, the watcher ran %lu times",
              static_cast<unsigned long>(phase.bytes_written),
              static_cast<unsigned long>(phase.watcher_runs));
    }
    return 1;
}
