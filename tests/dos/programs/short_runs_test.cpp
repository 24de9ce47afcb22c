// SHORTRUN.COM: the BIOS time of day over repeated short runs of the
// scheduler. Each start reprograms the interval timer part of the way into
// a period of the old clock, and each end leaves part of a period owed to
// it; unless the start counts that part and the end pays what is owed, the
// time of day falls behind at every run. The reference is the CMOS clock's
// periodic interrupt at 1024 Hz (rtc_count.S), which the kernel does not
// touch. Around each run the BIOS position is read to the timer clock (the
// count at 0040:006C and how far counter 0 is into the period); what it
// advanced is compared with the time the reference saw. Each run may be
// off by at most half a period (the end pays a whole period or nothing),
// and over all runs the errors must balance out, not add up.
#include <stdio.h>

#include "cmos_clock.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "port/port.h"
#include "probe.h"

using namespace tick86::kernel;

extern "C" {
void rtc_count_isr();
extern volatile uint32_t rtc_periods;
}

namespace {

constexpr uint16_t RUNS = 10;
constexpr int32_t PERIOD = 65536;
// Timer input clocks per second, and per reference period.
constexpr uint32_t TIMER_HZ = 1193182;
constexpr uint32_t REFERENCE_HZ = 1024;

// The BIOS count and counter 0's clocks into its period (at the standard
// rate, mode 3: two halves, the output high in the first), read together
// with the reference's count.
struct Position {
    uint32_t bios_ticks;
    int32_t into_period;
    uint32_t reference;
};

Position read_position() {
    port_disable_interrupts();
    Position now{machine_state().bios_ticks, 0, rtc_periods};
    const TimerReading reading = pc_read_timer();
    const int32_t left = reading.count == 0 ? PERIOD : reading.count;
    now.into_period = (PERIOD - left) / 2 + ((reading.status & 0x80) != 0 ? 0 : PERIOD / 2);
    // A period that ended while interrupts were disabled: its tick waits.
    pc_out_byte(0x20, 0x0A);
    if ((pc_in_byte(0x20) & 0x01) != 0) {
        now.into_period += PERIOD;
    }
    port_enable_interrupts();
    return now;
}

TickType run_ticks = 0;

void stopper_body(void* parameter) {
    (void)parameter;
    task_delay(run_ticks);
    scheduler_stop();
}

void wait_reference_periods(uint32_t periods) {
    const uint32_t start = rtc_periods;
    while (rtc_periods - start < periods) {
    }
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    const FarPointer vector_before = pc_get_vector(CMOS_CLOCK_VECTOR);
    const uint8_t pic1_before = pc_in_byte(0x21);
    const uint8_t pic2_before = pc_in_byte(0xA1);
    port_disable_interrupts();
    const CmosClockState cmos_found = cmos_periodic_prepare(CMOS_RATE_1024_HZ);
    pc_set_vector(
        CMOS_CLOCK_VECTOR,
        FarPointer{pc_offset_of(reinterpret_cast<void*>(rtc_count_isr)), pc_program_segment()});
    pc_out_byte(0xA1, static_cast<uint8_t>(pic2_before & ~0x01));
    pc_out_byte(0x21, static_cast<uint8_t>(pic1_before & ~0x04));
    cmos_periodic_enable(cmos_found);
    port_enable_interrupts();
    wait_reference_periods(8);

    int32_t total_error = 0;
    int32_t worst_error = 0;
    uint16_t runs_done = 0;
    for (uint16_t run = 0; run < RUNS; ++run) {
        run_ticks = static_cast<TickType>(23 + 41 * run);
        TaskHandle stopper = nullptr;
        if (task_create(stopper_body, "Stopper", 256, nullptr, 5, &stopper, nullptr, nullptr) !=
            1) {
            break;
        }
        const Position before = read_position();
        scheduler_start();
        const Position after = read_position();
        task_delete(stopper);
        ++runs_done;
        const int32_t bios_clocks =
            static_cast<int32_t>(after.bios_ticks - before.bios_ticks) * PERIOD +
            after.into_period - before.into_period;
        const int32_t true_clocks =
            static_cast<int32_t>((after.reference - before.reference) * TIMER_HZ / REFERENCE_HZ);
        const int32_t error = bios_clocks - true_clocks;
        total_error += error;
        worst_error = error < 0 ? (-error > worst_error ? -error : worst_error)
                                : (error > worst_error ? error : worst_error);
        printf(
            "run=%u ticks=%u reference_ms=%lu bios_error_clocks=%ld\n", run, run_ticks,
            static_cast<unsigned long>((after.reference - before.reference) * 1000 / REFERENCE_HZ),
            static_cast<long>(error));
        // Gaps of changing length, so each run starts at another phase of
        // the old clock's period.
        wait_reference_periods(13 + 7U * run);
    }

    port_disable_interrupts();
    cmos_periodic_end(cmos_found);
    pc_set_vector(CMOS_CLOCK_VECTOR, vector_before);
    pc_out_byte(0xA1, pic2_before);
    pc_out_byte(0x21, pic1_before);
    port_enable_interrupts();

    // In microseconds: clocks * 1000000 / 1193182, in 32 bits.
    const long mean_us = static_cast<long>(total_error / RUNS) * 838 / 1000;
    printf("runs=%u mean_error_us=%ld worst_error_us=%ld\n", runs_done, mean_us,
           static_cast<long>(worst_error) * 838 / 1000);
    check(runs_done == RUNS, "every_run_ended", "%u of %u", runs_done, RUNS);
    // Half a period, plus the reference's own reading (a period each side)
    // and a tick's worth of slack.
    const int32_t allowed = PERIOD / 2 + 2 * static_cast<int32_t>(TIMER_HZ / REFERENCE_HZ) + 1193;
    check(worst_error <= allowed, "each_run_within_half_a_period", "worst %ld clocks",
          static_cast<long>(worst_error));
    check(total_error / RUNS <= PERIOD / 8 && total_error / RUNS >= -PERIOD / 8,
          "no_time_lost_over_the_runs", "mean %ld clocks a run",
          static_cast<long>(total_error / RUNS));
    return 1;
}
