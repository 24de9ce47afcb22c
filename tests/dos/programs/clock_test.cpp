// CLOCKTST.COM: the old clock handler keeps the time of day while the
// kernel runs. An INT 1Ch hook (clock_hook.S: the BIOS clock raises INT 1Ch
// on each of its ticks) notes tick_count at every call: the calls come 54 or
// 55 ticks apart, both occurring, as the timer's real period adds up; and
// the BIOS count at 0040:006C advances by what the ticks are worth at the
// standard rate, within one.
#include <stdio.h>

#include "clock_hook.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr TickType RUN_TICKS = 3300;
constexpr uint16_t MAX_CALLS = 80;
TickType call_ticks[MAX_CALLS];
uint16_t calls = 0;
volatile uint16_t recording = 0;

void stopper_body(void* parameter) {
    (void)parameter;
    recording = 1;
    task_delay(RUN_TICKS);
    recording = 0;
    scheduler_stop();
}

}  // namespace

extern "C" void clock_hook_body() {
    if (recording != 0 && calls < MAX_CALLS) {
        call_ticks[calls] = tick_count;
        ++calls;
    }
}

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    (void)task_create(stopper_body, "Stopper", 256, nullptr, 7, nullptr, nullptr, nullptr);
    install_clock_hook();
    const uint32_t bios_before = machine_state().bios_ticks;
    scheduler_start();
    const uint32_t bios_after = machine_state().bios_ticks;
    remove_clock_hook();

    uint16_t gaps_54 = 0;
    uint16_t gaps_55 = 0;
    uint16_t other_gaps = 0;
    for (uint16_t i = 1; i < calls; ++i) {
        const TickType gap = static_cast<TickType>(call_ticks[i] - call_ticks[i - 1]);
        gaps_54 = static_cast<uint16_t>(gaps_54 + (gap == 54 ? 1 : 0));
        gaps_55 = static_cast<uint16_t>(gaps_55 + (gap == 55 ? 1 : 0));
        other_gaps = static_cast<uint16_t>(other_gaps + (gap != 54 && gap != 55 ? 1 : 0));
    }
    const uint32_t expected =
        static_cast<uint32_t>(tick_count) * KERNEL_TICK_DIVISOR / STANDARD_TICK_DIVISOR;
    const uint32_t advance = bios_after - bios_before;
    printf("ticks=%u calls=%u gaps_54=%u gaps_55=%u other_gaps=%u bios_advance=%lu expected=%lu\n",
           tick_count, calls, gaps_54, gaps_55, other_gaps, static_cast<unsigned long>(advance),
           static_cast<unsigned long>(expected));
    check(other_gaps == 0 && gaps_54 > 0 && gaps_55 > 0, "old_clock_54_or_55_ticks_apart",
          "%u of 54, %u of 55, %u others", gaps_54, gaps_55, other_gaps);
    check(advance + 1 >= expected && advance <= expected + 1, "bios_count_matches_ticks",
          "advance %lu, expected %lu", static_cast<unsigned long>(advance),
          static_cast<unsigned long>(expected));
    return 1;
}
