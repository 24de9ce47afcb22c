// STOPTEST.COM: the demonstration's tasks run for 3000 ticks, then a third
// task ends the scheduler. Everything the program changed on the PC must be
// as it was: vectors 0x08, 0x80 and 0x81, and the timer's standard rate;
// the BIOS clock must have gone on at its own rate.
#include <stdio.h>

#include "demo/demo_tasks.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr TickType RUN_TICKS = 3000;
TickType ticks_at_stop = 0;

void stopper_body(void* parameter) {
    (void)parameter;
    task_delay(RUN_TICKS);
    ticks_at_stop = tick_count;
    scheduler_stop();
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    // Vectors 0x80 and 0x81 are usually empty; marks in them show that the
    // end puts back what was there, not just zeros. Nothing raises them
    // while the kernel's handlers are not installed.
    const FarPointer yield_found = pc_get_vector(0x80);
    const FarPointer chain_found = pc_get_vector(0x81);
    pc_set_vector(0x80, FarPointer{0x5678, 0x1234});
    pc_set_vector(0x81, FarPointer{0x9ABC, 0x2345});
    const MachineState before = machine_state();
    (void)task_create(task_one_body, "Task 1", 256, nullptr, 9, nullptr, nullptr, nullptr);
    (void)task_create(task_two_body, "Task 2", 256, nullptr, 8, nullptr, nullptr, nullptr);
    (void)task_create(stopper_body, "Stopper", 256, nullptr, 7, nullptr, nullptr, nullptr);
    scheduler_start();
    const MachineState after = machine_state();
    const uint16_t counter_peak = timer_counter_peak();
    pc_set_vector(0x80, yield_found);
    pc_set_vector(0x81, chain_found);

    print_machine_state("before", before);
    print_machine_state("after", after);
    const uint32_t clock_advance = after.bios_ticks - before.bios_ticks;
    printf("ticks_at_stop=%u\n", static_cast<unsigned>(ticks_at_stop));
    printf("bios_clock_advance=%lu\n", static_cast<unsigned long>(clock_advance));
    printf("timer_counter_peak=%u\n", static_cast<unsigned>(counter_peak));

    check(ticks_at_stop == RUN_TICKS, "stopped_after_3000_ticks", "at tick %u", ticks_at_stop);
    check(after.timer_vector == before.timer_vector, "vector_08_restored", "");
    check(after.yield_vector == FarPointer{0x5678, 0x1234}, "vector_80_restored", "");
    check(after.chain_vector == FarPointer{0x9ABC, 0x2345}, "vector_81_restored", "");
    // 3000 * 1193 / 65536 = 54.6 calls of the old handler, plus the few
    // ticks it may see at the standard rate while the program starts and
    // ends.
    check(clock_advance >= 53 && clock_advance <= 58, "bios_clock_chained", "advanced %lu",
          static_cast<unsigned long>(clock_advance));
    // Only a divisor above 1193 lets the counter show more than 1193.
    check(counter_peak > 20000, "timer_standard_rate", "counter peak %u", counter_peak);
    return 1;
}
