// The tick as the real-time timer delivers it: from the moment the signal
// interrupts a task to the moment that task runs again, kernel entry and
// signal return included.
//
// How this works. One task spins reading the clock. Between two reads a
// tick adds the whole delivery to the gap; the task sees hosted_ticks_taken
// change at the read that follows it or the one after (the signal may come
// just before or just after the clock read), so the larger of those two
// gaps, less a plain loop turn, is one delivered tick. Only gaps with
// exactly one tick taken count; the figure is their median.
#include <stdlib.h>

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

void signal_measurer(void*) {
    uint32_t ticks = 0;
    uint32_t loops = 0;
    uint64_t turn = 0;
    int64_t previous_time = bench_now_ns();
    uint32_t previous_count = hosted_ticks_taken();
    const int64_t deadline = previous_time + LONGEST_RUN_NS;
    bool tick_open = false;
    bool tick_single = false;
    int64_t open_gap = 0;
    while (ticks < WANTED_TICKS && previous_time < deadline) {
        const int64_t now = bench_now_ns();
        const uint32_t count = hosted_ticks_taken();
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
    const double loop_turn = median_of(loop_gaps, loops);
    const double delivered = median_of(tick_gaps, ticks) - loop_turn;
    if (ticks < WANTED_TICKS / 2) {
        print_figure("tick, real-time signal, no switch (too few ticks seen)", delivered);
    } else {
        print_figure("tick, real-time signal, no switch (delivery to resumption)", delivered);
    }
    bench_stop_scheduler();
}

}  // namespace

void figure_signal_tick() {
    bench_create_task(signal_measurer, "measure", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::real_time);
}
