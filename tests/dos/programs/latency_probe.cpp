// LATENCY.COM: how long the PC port takes from an interrupt to the first
// instructions of the task it wakes, in timer clocks (1193180 Hz, 0.838 us)
// read as the trace clock reads them. Not a test: bench/pc-latency.sh runs
// it in DOSBox at a fixed speed and hands what it prints to tools/latency.
//
// Four cases, one after another in one run, SAMPLES wake-ups each:
//  - timer: a task at the highest priority delays one tick at a time
//    (task_delay_periodic); its lateness is counted from the timer's edge,
//    the start of the tick it was due at, to the clock it reads as it
//    returns from the delay.
//  - line: the CMOS clock's periodic interrupt (IRQ 8, 1024 Hz, apart from
//    the timer) is handled in C++ (pc_attach_interrupt) and sends to a
//    queue the task waits on; counted from the moment the processor took
//    the interrupt (an entry in front of the port's, latency_stamp.S, reads
//    the timer there) to the task's read.
// Each with the other tasks idle, then with two tasks at the lowest
// priority passing an item back and forth through two queues without
// pause, so the interrupts land anywhere in the kernel's own code.
//
// In the timer cases, an entry in front of the port's at vector 0x08 reads
// the timer as the processor takes each tick: the clocks from the edge to
// there are the time the interrupt waited with interrupts disabled, plus a
// few instructions. Their maximum is the longest stretch with interrupts
// disabled that the ticks ran into.
//
// Output, after the scheduler has ended, one line each:
//   latency CASE CLOCKS COUNT    a bin of the wake-up histogram
//   entry CASE CLOCKS COUNT      a bin of the tick entry's histogram
//   over CASE CLOCKS             a wake-up beyond the histogram
//   lost CASE COUNT              readings the queue had no room for
#include <stdio.h>

#include "cmos_clock.h"
#include "kernel/scheduler.h"
#include "kernel/kernel_state.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "port/port.h"
#include "probe.h"
#include "queues/queue.h"

using namespace tick86::kernel;

extern "C" {
void latency_tick_stamp_entry();
void latency_line_stamp_entry();
extern uint8_t latency_tick_stamp[4];
extern volatile uint16_t latency_tick_stamps;
extern uint8_t latency_line_stamp[4];
extern uint16_t latency_line_stamp_tick;
extern FarPointer latency_tick_next;
extern FarPointer latency_line_next;
}

namespace {

constexpr uint16_t SAMPLES = 2000;
constexpr uint16_t WARM_UP = 20;
constexpr uint16_t CASES = 4;
constexpr uint16_t BINS = 1200;
constexpr uint16_t ENTRY_BINS = 600;
constexpr uint16_t MOST_OVER = 200;
constexpr uint16_t CLOCKS_PER_TICK = PORT_TRACE_CLOCKS_PER_TICK;
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr TickType LONGEST_WAIT = 100;

const char* const CASE_NAMES[CASES] = {"timer-idle", "line-idle", "timer-busy", "line-busy"};

uint16_t latency_bins[CASES][BINS];
uint16_t entry_bins[CASES][ENTRY_BINS];
uint16_t over[CASES][MOST_OVER];
uint16_t over_count[CASES];
uint16_t lost[CASES];
uint16_t entries_over[CASES];

struct Stamp {
    uint16_t tick;
    uint8_t raw[4];
};

QueueHandle stamps = nullptr;
QueueHandle ping = nullptr;
QueueHandle pong = nullptr;
QueueHandle go = nullptr;
CmosClockState cmos_found;
volatile uint16_t line_case = 0;
volatile bool line_armed = false;

// Clocks into the tick from a read-back of counter 0, as the trace clock
// counts them (port/pc_real_mode/trace_clock.cpp, which only a traced
// kernel has): in mode 3 the counter runs down twice per period, by two at
// each clock, the high half (597 clocks) first; the status's output bit
// tells the halves apart.
uint16_t clocks_into_tick(TimerReading reading) {
    constexpr uint16_t HIGH_HALF = (CLOCKS_PER_TICK + 1) / 2;
    const uint16_t count = reading.count < CLOCKS_PER_TICK ? reading.count : CLOCKS_PER_TICK - 1;
    const uint16_t into_half = static_cast<uint16_t>((CLOCKS_PER_TICK - 1 - count) / 2);
    const uint16_t clocks = (reading.status & 0x80) != 0 ? into_half : HIGH_HALF + into_half;
    return clocks < CLOCKS_PER_TICK ? clocks : CLOCKS_PER_TICK - 1;
}

uint16_t clocks_of(const uint8_t* raw) {
    return clocks_into_tick(TimerReading{raw[0], static_cast<uint16_t>(raw[1] | (raw[2] << 8))});
}

// Clocks since the start of tick `tick`, read with interrupts disabled: a
// timer edge that came before the counter was read but whose tick is still
// waiting at the controller (`requests`) began a tick the count does not
// show yet.
uint32_t clocks_since(TickType tick, uint16_t clocks, uint8_t requests, TickType from) {
    constexpr uint8_t TICK_REQUEST = 0x01;
    if ((requests & TICK_REQUEST) != 0 && clocks < CLOCKS_PER_TICK / 2) {
        tick = static_cast<TickType>(tick + 1);
    }
    return static_cast<uint32_t>(static_cast<TickType>(tick - from)) * CLOCKS_PER_TICK + clocks;
}

// Both ends read with interrupts disabled.
struct Reading {
    TickType tick;
    uint16_t clocks;
    uint8_t requests;
};

Reading read_now() {
    const CriticalState saved = enter_critical();
    const TimerReading timer = pc_read_timer();
    const uint8_t requests = pc_read_interrupt_controller(PIC_COMMAND_PORT, PIC_READ_REQUESTS);
    const TickType tick = tick_count;
    exit_critical(saved);
    return Reading{tick, clocks_into_tick(timer), requests};
}

void count(uint16_t which, uint32_t clocks) {
    if (clocks < BINS) {
        ++latency_bins[which][clocks];
    } else if (over_count[which] < MOST_OVER) {
        over[which][over_count[which]++] = clocks > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(clocks);
    }
}

void set_vector_directly(uint8_t vector, FarPointer to) {
    const uint16_t at = static_cast<uint16_t>(vector * 4);
    poke_byte(0, at, static_cast<uint8_t>(to.offset));
    poke_byte(0, static_cast<uint16_t>(at + 1), static_cast<uint8_t>(to.offset >> 8));
    poke_byte(0, static_cast<uint16_t>(at + 2), static_cast<uint8_t>(to.segment));
    poke_byte(0, static_cast<uint16_t>(at + 3), static_cast<uint8_t>(to.segment >> 8));
}

FarPointer vector_directly(uint8_t vector) {
    const uint16_t at = static_cast<uint16_t>(vector * 4);
    return FarPointer{
        static_cast<uint16_t>(peek_byte(0, at) | (peek_byte(0, static_cast<uint16_t>(at + 1)) << 8)),
        static_cast<uint16_t>(peek_byte(0, static_cast<uint16_t>(at + 2)) |
                              (peek_byte(0, static_cast<uint16_t>(at + 3)) << 8))};
}

FarPointer own(void (*entry)()) {
    return FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry)),
                      pc_program_segment()};
}

uint16_t line_handler(void*) {
    cmos_acknowledge();
    if (!line_armed) {
        return 0;
    }
    const Stamp stamp = {latency_line_stamp_tick,
                         {latency_line_stamp[0], latency_line_stamp[1], latency_line_stamp[2],
                          latency_line_stamp[3]}};
    uint16_t switch_wanted = 0;
    if (queue_send_from_interrupt(stamps, &stamp, &switch_wanted, SEND_AT_BACK) != 1) {
        ++lost[line_case];
    }
    return switch_wanted;
}

void time_the_timer(uint16_t which) {
    TickType previous = tick_count;
    for (uint16_t i = 0; i < SAMPLES + WARM_UP; ++i) {
        const uint16_t stamps_before = latency_tick_stamps;
        task_delay_periodic(&previous, 1);
        const Reading now = read_now();
        const uint16_t entry = clocks_of(latency_tick_stamp);
        const uint16_t stamps_after = latency_tick_stamps;
        if (i < WARM_UP) {
            continue;
        }
        count(which, clocks_since(now.tick, now.clocks, now.requests, previous));
        // Only the tick that woke the task, none after it.
        if (static_cast<uint16_t>(stamps_after - stamps_before) == 1) {
            if (entry < ENTRY_BINS) {
                ++entry_bins[which][entry];
            } else {
                ++entries_over[which];
            }
        }
    }
}

void time_the_line(uint16_t which) {
    line_case = which;
    Stamp stamp;
    while (queue_receive(stamps, &stamp, 0, 0) == 1) {
    }
    CriticalState saved = enter_critical();
    cmos_periodic_enable(cmos_found);
    line_armed = true;
    exit_critical(saved);
    for (uint16_t i = 0; i < SAMPLES + WARM_UP; ++i) {
        if (queue_receive(stamps, &stamp, LONGEST_WAIT, 0) != 1) {
            break;
        }
        const Reading now = read_now();
        if (i >= WARM_UP) {
            // From the start of the stamp's own tick to each end.
            const uint16_t stamp_clocks = clocks_of(stamp.raw);
            const uint32_t raised = clocks_since(stamp.tick, stamp_clocks, stamp.raw[3], stamp.tick);
            const uint32_t woken = clocks_since(now.tick, now.clocks, now.requests, stamp.tick);
            count(which, woken >= raised ? woken - raised : 0xFFFF);
        }
    }
    saved = enter_critical();
    line_armed = false;
    cmos_write(0x0B, cmos_found.register_b);
    cmos_acknowledge();
    exit_critical(saved);
}

void measure_body(void*) {
    CriticalState saved = enter_critical();
    latency_tick_next = vector_directly(TIMER_VECTOR);
    set_vector_directly(TIMER_VECTOR, own(latency_tick_stamp_entry));
    exit_critical(saved);
    for (uint16_t which = 0; which < CASES; ++which) {
        if (which == 2) {
            // The busy cases: let the two ping-pong tasks go.
            (void)queue_send(go, nullptr, 0, SEND_AT_BACK);
            (void)queue_send(go, nullptr, 0, SEND_AT_BACK);
        }
        if (CASE_NAMES[which][0] == 't') {
            time_the_timer(which);
        } else {
            time_the_line(which);
        }
    }
    saved = enter_critical();
    set_vector_directly(TIMER_VECTOR, latency_tick_next);
    exit_critical(saved);
    scheduler_stop();
}

void pinger_body(void*) {
    (void)queue_receive(go, nullptr, WAIT_FOREVER, 0);
    for (uint16_t item = 0;; ++item) {
        (void)queue_send(ping, &item, WAIT_FOREVER, SEND_AT_BACK);
        (void)queue_receive(pong, &item, WAIT_FOREVER, 0);
    }
}

void ponger_body(void*) {
    (void)queue_receive(go, nullptr, WAIT_FOREVER, 0);
    for (;;) {
        uint16_t item = 0;
        (void)queue_receive(ping, &item, WAIT_FOREVER, 0);
        (void)queue_send(pong, &item, WAIT_FOREVER, SEND_AT_BACK);
    }
}

void print_results() {
    for (uint16_t which = 0; which < CASES; ++which) {
        const char* name = CASE_NAMES[which];
        for (uint16_t clocks = 0; clocks < BINS; ++clocks) {
            if (latency_bins[which][clocks] != 0) {
                printf("latency %s %u %u\n", name, clocks, latency_bins[which][clocks]);
            }
        }
        for (uint16_t i = 0; i < over_count[which]; ++i) {
            printf("over %s %u\n", name, over[which][i]);
        }
        for (uint16_t clocks = 0; clocks < ENTRY_BINS; ++clocks) {
            if (entry_bins[which][clocks] != 0) {
                printf("entry %s %u %u\n", name, clocks, entry_bins[which][clocks]);
            }
        }
        printf("entry-over %s %u\n", name, entries_over[which]);
        printf("lost %s %u\n", name, lost[which]);
    }
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    stamps = queue_create(8, sizeof(Stamp), 0);
    ping = queue_create(1, sizeof(uint16_t), 0);
    pong = queue_create(1, sizeof(uint16_t), 0);
    go = semaphore_create(2, 0);
    if (stamps == nullptr || ping == nullptr || pong == nullptr || go == nullptr ||
        task_create(measure_body, "Measure", 256, nullptr, 9, nullptr, nullptr, nullptr) != 1 ||
        task_create(pinger_body, "Ping", 256, nullptr, 1, nullptr, nullptr, nullptr) != 1 ||
        task_create(ponger_body, "Pong", 256, nullptr, 1, nullptr, nullptr, nullptr) != 1) {
        printf("FAIL setup\n");
        return 2;
    }
    port_disable_interrupts();
    cmos_found = cmos_periodic_prepare(CMOS_RATE_1024_HZ);
    const bool attached = pc_attach_interrupt(CMOS_CLOCK_IRQ, line_handler, nullptr);
    latency_line_next = vector_directly(CMOS_CLOCK_VECTOR);
    set_vector_directly(CMOS_CLOCK_VECTOR, own(latency_line_stamp_entry));
    port_enable_interrupts();

    scheduler_start();

    port_disable_interrupts();
    cmos_periodic_end(cmos_found);
    port_enable_interrupts();
    print_results();
    return attached ? 0 : 3;
}
