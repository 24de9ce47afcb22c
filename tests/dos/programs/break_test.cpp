// BREAKTST.COM: Ctrl-C or Ctrl-Break while tasks run ends the scheduler and
// gives the PC back before the program exits.
//
// DOS answers a break it finds during a call by raising INT 23h from that
// call, on the caller's stack. DOSBox's DOS never does so for a Ctrl-C in
// the keyboard buffer, so a task raises INT 23h itself, from where DOS would:
// inside a DOS call's place, under the scheduler lock. The demonstration's
// tasks run alongside; nothing calls scheduler_stop. An application line
// attached before the start (IRQ 5, which nothing raises) must be given
// back too.
#include <stdio.h>

#include "demo/demo_tasks.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr TickType BREAK_TICK = 1200;
// Set when the break came back to the task: it must not.
uint16_t break_returned = 0;

uint16_t unused_handler(void* context) {
    (void)context;
    return 0;
}
TickType ticks_at_break = 0;

void breaker_body(void* parameter) {
    (void)parameter;
    task_delay(BREAK_TICK);
    scheduler_lock();
    ticks_at_break = tick_count;
    asm volatile("int $0x23" : : : "memory");
    break_returned = 1;
    (void)scheduler_unlock();
    for (;;) {
        task_delay(1000);
    }
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    const MachineState before = machine_state();
    const FarPointer line_vector_before = pc_get_vector(0x0D);
    const uint8_t mask_before = pc_in_byte(0x21);
    const bool attached = pc_attach_interrupt(5, unused_handler, nullptr);
    (void)task_create(task_one_body, "Task 1", 256, nullptr, 9, nullptr, nullptr, nullptr);
    (void)task_create(task_two_body, "Task 2", 256, nullptr, 8, nullptr, nullptr, nullptr);
    (void)task_create(breaker_body, "Breaker", 256, nullptr, 7, nullptr, nullptr, nullptr);
    scheduler_start();
    const MachineState after = machine_state();
    const FarPointer line_vector_after = pc_get_vector(0x0D);
    const uint8_t mask_after = pc_in_byte(0x21);
    const uint16_t counter_peak = timer_counter_peak();

    printf("ticks_at_break=%u\n", static_cast<unsigned>(ticks_at_break));
    printf("timer_counter_peak=%u\n", static_cast<unsigned>(counter_peak));
    check(break_returned == 0 && ticks_at_break >= BREAK_TICK, "break_ended_scheduler",
          "returned %u at tick %u", break_returned, ticks_at_break);
    check(scheduler_running == 0, "scheduler_not_running", "");
    check(after.timer_vector == before.timer_vector, "vector_08_restored", "");
    check(after.yield_vector == before.yield_vector, "vector_80_restored", "");
    check(after.chain_vector == before.chain_vector, "vector_81_restored", "");
    check(counter_peak > 20000, "timer_standard_rate", "counter peak %u", counter_peak);
    check(attached && line_vector_after == line_vector_before && mask_after == mask_before,
          "attached_line_given_back", "mask %02x, was %02x", mask_after, mask_before);
    return 1;
}
