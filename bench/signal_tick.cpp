// The tick as the real-time timer delivers it: from the moment the signal
// interrupts a task to the moment that task runs again, the system's timer
// interrupt, signal delivery and return included. Next to it, the same
// measurement of a 1 ms timer whose signal handler only counts, in a plain
// process: what the host charges for any signal-driven tick.
//
// How this works. The measuring code spins reading the clock. Between two
// reads a tick adds its whole delivery to the gap; the spinning code sees
// the tick counter change at the read that follows it or the one after
// (the signal may come just before or just after the clock read), so the
// larger of those two gaps, less a plain loop turn, is one delivered tick.
// Only gaps with exactly one tick counted are kept; the figure is their
// median.
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "bench/figures.h"
#include "bench/kernel_run.h"
#include "bench/measure.h"

namespace {

constexpr uint16_t BENCH_PRIORITY = 5;
constexpr uint32_t WANTED_TICKS = 1001;
constexpr int64_t LONGEST_RUN_NS = 3000000000;
constexpr uint32_t LOOP_SAMPLES = 4001;

double tick_gaps[WANTED_TICKS];
double loop_gaps[LOOP_SAMPLES];

// Spins until WANTED_TICKS single ticks were seen (or the time is up); gives
// the median delivered tick and the number of ticks seen.
double delivered_tick_ns(uint32_t (*ticks_counted)(), uint32_t* seen) {
    uint32_t ticks = 0;
    uint32_t loops = 0;
    uint64_t turn = 0;
    int64_t previous_time = bench_now_ns();
    uint32_t previous_count = ticks_counted();
    const int64_t deadline = previous_time + LONGEST_RUN_NS;
    bool tick_open = false;
    bool tick_single = false;
    int64_t open_gap = 0;
    while (ticks < WANTED_TICKS && previous_time < deadline) {
        const int64_t now = bench_now_ns();
        const uint32_t count = ticks_counted();
        const int64_t gap = now - previous_time;
        if (tick_open) {
            if (tick_single) {
                tick_gaps[ticks++] = static_cast<double>(gap > open_gap ? gap : open_gap);
            }
            tick_open = false;
        }
        if (count != previous_count) {
            tick_open = true;
            tick_single = count - previous_count == 1;
            open_gap = gap;
        } else if ((++turn & 255) == 0 && loops < LOOP_SAMPLES) {
            loop_gaps[loops++] = static_cast<double>(gap);
        }
        previous_time = now;
        previous_count = count;
    }
    *seen = ticks;
    return median_of(tick_gaps, ticks) - median_of(loop_gaps, loops);
}

void print_tick(const char* name, double delivered, uint32_t seen) {
    print_figure(name, delivered, seen < WANTED_TICKS / 2 ? "too few ticks seen" : nullptr);
}

// --- the kernel's tick, a task spinning alone at its priority

uint32_t kernel_ticks() { return hosted_ticks_taken(); }

void signal_measurer(void*) {
    uint32_t seen = 0;
    const double delivered = delivered_tick_ns(kernel_ticks, &seen);
    print_tick("tick, real-time signal, no switch (delivery to resumption)", delivered, seen);
    bench_stop_scheduler();
}

// --- the reference: a counting handler in a process without the kernel

volatile uint32_t signals_counted = 0;

void count_signal(int) { signals_counted = signals_counted + 1; }

uint32_t reference_ticks() { return signals_counted; }

}  // namespace

void figure_signal_tick() {
    bench_create_task(signal_measurer, "measure", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::real_time);
}

void figure_signal_reference() {
    const char* name = "1 ms timer signal, counting handler, no kernel (reference)";
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = count_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGRTMIN, &action, nullptr);
    sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGRTMIN;
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
        print_figure(name, -1.0, "no timer");
        return;
    }
    itimerspec period;
    period.it_value = {0, 1000000};
    period.it_interval = {0, 1000000};
    timer_settime(timer, 0, &period, nullptr);
    uint32_t seen = 0;
    const double delivered = delivered_tick_ns(reference_ticks, &seen);
    timer_delete(timer);
    print_tick(name, delivered, seen);
}
