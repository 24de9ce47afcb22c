// FOREIGNT.COM: ticks that find the processor on a stack outside the
// program's segment, as inside DOS or the BIOS. The tick handler must count
// them (the spinning code waits for tick_count to move) and keep the clock,
// but must not switch tasks: a higher task that wakes meanwhile runs only
// once the code is back on its own stack. And it must leave nothing there
// but the processor's own three words: DOS's interrupt stacks are small.
#include <stdio.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "probe.h"

using namespace tick86::kernel;

extern "C" uint16_t run_on_foreign_stack(uint16_t ticks);

namespace {

constexpr TickType WAKE_TICK = 50;
constexpr TickType FOREIGN_TICKS = 300;
TickType back_at = 0;
TickType waker_ran_at = 0;
uint16_t foreign_bytes_touched = 0;
// FLAGS, CS and IP, pushed by the processor when it takes the interrupt.
constexpr uint16_t PROCESSOR_FRAME_BYTES = 6;
uint32_t bios_before = 0;
uint32_t bios_after = 0;

uint32_t bios_ticks() { return machine_state().bios_ticks; }

void visitor_body(void* parameter) {
    (void)parameter;
    foreign_bytes_touched = run_on_foreign_stack(FOREIGN_TICKS);
    back_at = tick_count;
    for (;;) {
        task_delay(1000);
    }
}

void waker_body(void* parameter) {
    (void)parameter;
    task_delay(WAKE_TICK);
    waker_ran_at = tick_count;
    scheduler_stop();
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    (void)task_create(waker_body, "Waker", 256, nullptr, 6, nullptr, nullptr, nullptr);
    (void)task_create(visitor_body, "Visitor", 256, nullptr, 5, nullptr, nullptr, nullptr);
    bios_before = bios_ticks();
    scheduler_start();
    bios_after = bios_ticks();

    printf("back_at=%u waker_ran_at=%u bios_advance=%lu foreign_bytes_touched=%u\n", back_at,
           waker_ran_at, static_cast<unsigned long>(bios_after - bios_before),
           foreign_bytes_touched);
    check(back_at >= FOREIGN_TICKS, "ticks_counted_on_foreign_stack", "back at %u", back_at);
    check(waker_ran_at >= back_at, "no_switch_from_foreign_stack", "waker ran at %u", waker_ran_at);
    check(waker_ran_at <= back_at + 2, "switch_right_after_return", "waker ran at %u",
          waker_ran_at);
    check(bios_after - bios_before >= FOREIGN_TICKS / 55, "clock_kept_on_foreign_stack", "");
    check(foreign_bytes_touched <= PROCESSOR_FRAME_BYTES,
          "only_the_processor_frame_on_foreign_stack", "%u bytes written below its top",
          foreign_bytes_touched);
    return 1;
}
