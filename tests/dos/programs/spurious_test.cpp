// SPURIOUS.COM: what a spurious IRQ 7 or IRQ 15 looks like to the program.
// An interrupt controller whose request vanished answers with its lowest
// line's vector and sets no in-service bit; emulators never do that, but a
// task raising INT 0Fh or INT 77h makes the processor enter the port's
// entries exactly so, with nothing in service at either controller. The
// handlers attached to both lines must not run, both requests must be
// counted as spurious, and the tasks go on.
#include <stdio.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_interrupts.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

uint16_t handler_runs = 0;
uint16_t line_handler(void* context) {
    (void)context;
    ++handler_runs;
    return 0;
}

uint16_t in_service_after = 0xFFFF;

void raiser_body(void* parameter) {
    (void)parameter;
    task_delay(5);
    // The entries' own look at what they interrupted finds a task's code.
    asm volatile("int $0x0F" : : : "memory");
    asm volatile("int $0x77" : : : "memory");
    in_service_after =
        static_cast<uint16_t>(pc_read_interrupt_controller(0x20, PIC_READ_IN_SERVICE) |
                              pc_read_interrupt_controller(0xA0, PIC_READ_IN_SERVICE) << 8);
    task_delay(5);
    scheduler_stop();
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    (void)task_create(raiser_body, "Raiser", 256, nullptr, 5, nullptr, nullptr, nullptr);
    const bool attached = pc_attach_interrupt(7, line_handler, nullptr) &&
                          pc_attach_interrupt(15, line_handler, nullptr);
    scheduler_start();
    printf("handler_runs=%u spurious=%u in_service_after=%04x ticks=%u\n", handler_runs,
           pc_spurious_interrupts(), in_service_after, tick_count);
    check(attached, "lines_attached", "");
    check(handler_runs == 0, "no_handler_runs_for_a_spurious_request", "%u runs", handler_runs);
    check(pc_spurious_interrupts() == 2, "both_counted_as_spurious", "%u",
          pc_spurious_interrupts());
    check(in_service_after == 0, "nothing_left_in_service", "%04x", in_service_after);
    check(tick_count >= 10, "tasks_go_on", "%u ticks", tick_count);
    return 1;
}
