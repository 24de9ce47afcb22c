// GUARDTST.COM: ticks that come while no task runs, though the tick handler
// is installed. DOS may enable interrupts inside the vector calls that
// port_start and the end make, so a tick can land
//  - after scheduler_start has set scheduler_running but before the first
//    task is entered (port_running still 0), or
//  - after scheduler_stop has cleared scheduler_running while the vectors
//    are given back (port_running still 1).
// Either tick interrupts the program's own code on main's stack. It must
// keep the clock only: no tick counted, no stack pointer recorded in
// current_task, no switch into a task. Each case runs the real handler at
// 1000 Hz, as the port installs it, until the BIOS clock has advanced.
#include <stdio.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "port/port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr uint32_t BIOS_COUNTS = 3;
volatile uint16_t task_ran = 0;

void never_entered_body(void* parameter) {
    (void)parameter;
    task_ran = 1;
    for (;;) {
    }
}

uint32_t bios_ticks() {
    const CriticalState saved = enter_critical();
    uint32_t count = 0;
    for (uint16_t i = 0; i < 4; ++i) {
        count |= static_cast<uint32_t>(peek_byte(0x40, static_cast<uint16_t>(0x6C + i))) << (8 * i);
    }
    exit_critical(saved);
    return count;
}

struct CaseResult {
    TickType ticks_counted;
    uint16_t frame_kept;
    uint16_t task_entered;
};

// The port's vectors and rate, as port_start leaves them, with interrupts
// enabled until the old clock has run BIOS_COUNTS times through the
// chaining; then everything back, as the end does.
CaseResult run_handler_until_the_clock_moves(TaskHandle task) {
    void* const frame = task->top_of_stack;
    const TickType ticks_before = tick_count;
    port_disable_interrupts();
    const FarPointer clock = pc_get_vector(TIMER_VECTOR);
    const FarPointer chain = pc_get_vector(CHAINED_CLOCK_VECTOR);
    pc_set_vector(CHAINED_CLOCK_VECTOR, clock);
    port_set_tick_rate(TICKS_PER_SECOND);
    clock_chain_owed = 0;
    pc_set_vector(TIMER_VECTOR, FarPointer{pc_offset_of(reinterpret_cast<void*>(port_tick_isr)),
                                           pc_program_segment()});
    const uint32_t start = bios_ticks();
    port_enable_interrupts();
    while (bios_ticks() - start < BIOS_COUNTS) {
    }
    port_disable_interrupts();
    pc_set_vector(TIMER_VECTOR, clock);
    port_restore_tick_rate();
    pc_set_vector(CHAINED_CLOCK_VECTOR, chain);
    port_enable_interrupts();
    return CaseResult{static_cast<TickType>(tick_count - ticks_before),
                      static_cast<uint16_t>(task->top_of_stack == frame ? 1 : 0), task_ran};
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    TaskHandle task = nullptr;
    (void)task_create(never_entered_body, "Waiting", 256, nullptr, 5, &task, nullptr, nullptr);

    // As inside port_start, before the first task is entered.
    scheduler_running = 1;
    port_running = 0;
    const CaseResult before_start = run_handler_until_the_clock_moves(task);
    // As inside the end, while the vectors are given back.
    scheduler_running = 0;
    port_running = 1;
    const CaseResult while_ending = run_handler_until_the_clock_moves(task);
    port_running = 0;

    printf("before_start: ticks=%u frame_kept=%u entered=%u\n", before_start.ticks_counted,
           before_start.frame_kept, before_start.task_entered);
    printf("while_ending: ticks=%u frame_kept=%u entered=%u\n", while_ending.ticks_counted,
           while_ending.frame_kept, while_ending.task_entered);
    check(before_start.ticks_counted == 0 && before_start.frame_kept == 1 &&
              before_start.task_entered == 0,
          "tick_before_first_task_keeps_clock_only", "ticks %u, frame kept %u, entered %u",
          before_start.ticks_counted, before_start.frame_kept, before_start.task_entered);
    check(while_ending.ticks_counted == 0 && while_ending.frame_kept == 1 &&
              while_ending.task_entered == 0,
          "tick_while_vectors_given_back_keeps_clock_only", "ticks %u, frame kept %u, entered %u",
          while_ending.ticks_counted, while_ending.frame_kept, while_ending.task_entered);
    return 1;
}
