// CPUSHARE.COM: the share of the processor that the kernel takes at 1000
// ticks a second, as the slowdown of a spin loop. The same loop counts
// rounds for the same number of BIOS clock counts twice: first with the PC
// as DOS left it, then in a task of its own while the kernel runs (with the
// idle task below it, never running). The BIOS clock runs at its own rate in
// both (the kernel chains it), so only the kernel's own work is measured.
// In DOSBox at a fixed speed the figures repeat exactly; run it with
// tools/dos-cpu-share.sh.
//
// Then it measures the PC speed the demonstration needs: a Task 2 line
// printed to the screen (standard error, which the test's redirection of
// standard output leaves on the screen) right after a tick, as the demo
// does it, must be done before the next tick; a line that spans a tick
// makes the relative delay after it one tick longer, and the demo drifts.
//
// With the argument "keywait" a task above the spinner waits for a key
// (INT 16h 00h) all along, which no one types: the share then includes what
// such a waiting task costs (docs/dos-keyboard.md).
#include <stdio.h>
#include <string.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "port/port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr uint32_t BIOS_COUNTS = 36;
uint32_t rounds_with_kernel = 0;
TickType ticks_spun = 0;
constexpr uint16_t LINES = 40;
uint16_t lines_spanning_a_tick = 0;

// Read whole, with interrupts disabled: a tick between two of its bytes
// could make it jump by 255 and end a measurement at once.
uint32_t bios_count() {
    const CriticalState saved = enter_critical();
    uint32_t count = 0;
    for (uint16_t i = 0; i < 4; ++i) {
        count |= static_cast<uint32_t>(peek_byte(0x40, static_cast<uint16_t>(0x6C + i))) << (8 * i);
    }
    exit_critical(saved);
    return count;
}

// Waits for the next BIOS count, then counts rounds for `counts` more.
uint32_t spin_for(uint32_t counts) {
    const uint32_t first = bios_count();
    while (bios_count() == first) {
    }
    const uint32_t start = bios_count();
    uint32_t rounds = 0;
    while (bios_count() - start < counts) {
        ++rounds;
    }
    return rounds;
}

void spinner_body(void* parameter) {
    (void)parameter;
    const TickType start = tick_count;
    rounds_with_kernel = spin_for(BIOS_COUNTS);
    ticks_spun = static_cast<TickType>(tick_count - start);
    for (uint16_t i = 0; i < LINES; ++i) {
        task_delay(25);
        const TickType before = tick_count;
        scheduler_lock();
        fprintf(stderr, "%s", "Task 2 is running ....\n");
        fflush(stderr);
        (void)scheduler_unlock();
        lines_spanning_a_tick =
            static_cast<uint16_t>(lines_spanning_a_tick + (tick_count != before ? 1 : 0));
    }
    scheduler_stop();
}

void waiter_body(void* parameter) {
    (void)parameter;
    for (;;) {
        asm volatile("movb $0x00, %%ah\n\tint $0x16" : : : "eax", "cc", "memory");
    }
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)envp;
    const uint32_t rounds_without = spin_for(BIOS_COUNTS);
    (void)task_create(spinner_body, "Spinner", 256, nullptr, 1, nullptr, nullptr, nullptr);
    if (argc > 1 && strcmp(argv[1], "keywait") == 0) {
        (void)task_create(waiter_body, "Waiter", 256, nullptr, 2, nullptr, nullptr, nullptr);
    }
    scheduler_start();
    // In 32 bits (the DOS run time has no 64-bit division): the counts are
    // scaled down until a thousand times the difference fits.
    uint32_t without = rounds_without;
    uint32_t lost = rounds_without > rounds_with_kernel ? rounds_without - rounds_with_kernel : 0;
    while (without > 4000000) {
        without /= 2;
        lost /= 2;
    }
    const uint32_t per_mille = without == 0 ? 0 : (lost * 1000 + without / 2) / without;
    printf("rounds_without_kernel=%lu rounds_with_kernel=%lu ticks_spun=%u\n",
           static_cast<unsigned long>(rounds_without),
           static_cast<unsigned long>(rounds_with_kernel), ticks_spun);
    printf("screen_lines_spanning_a_tick=%u of %u\n", lines_spanning_a_tick, LINES);
    printf("kernel_cpu_share=%lu.%lu%%\n", static_cast<unsigned long>(per_mille / 10),
           static_cast<unsigned long>(per_mille % 10));
    check(rounds_with_kernel > 0 && rounds_with_kernel < rounds_without, "kernel_takes_a_share",
          "");
    // 36 BIOS counts are 36 * 65536 / 1193 = 1977.6 ticks, and the wait for
    // the first one up to 55 more; anything else means the emulator did not
    // keep time, and the figure is worthless.
    const uint32_t expected_ticks = BIOS_COUNTS * STANDARD_TICK_DIVISOR / KERNEL_TICK_DIVISOR;
    check(ticks_spun + 10U >= expected_ticks && ticks_spun <= expected_ticks + 65,
          "measured_over_the_right_time", "%u ticks, expected about %lu", ticks_spun,
          static_cast<unsigned long>(expected_ticks));
    return 1;
}
