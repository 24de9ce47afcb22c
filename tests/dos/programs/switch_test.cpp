// SWITCHTS.COM: what a switch must keep, on the real processor.
//
// Two tasks of the same priority spin with 32-bit patterns in six registers
// (pattern_spin.S) while every tick hands the processor from one to the
// other; a mismatch means a switch lost part of a register. Then one of them
// spins alone at its priority, so that every tick takes the tick's quick
// way, which keeps only the registers the kernel's code may change: a
// mismatch there means a tick lost one without a switch. Before they
// start, a higher task checks that the interrupt flag travels with each
// task's frame: it yields inside a critical section to a partner of its own
// priority, which runs with interrupts enabled, and it resumes with them
// still disabled.
#include <stdio.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/task_control.h"
#include "port/port.h"
#include "probe.h"

using namespace tick86::kernel;

struct SpinState {
    uint32_t rounds;
    uint32_t mismatches;
    SpinState* self;
    uint32_t patterns[6];
};

extern "C" void pattern_spin(void* state);

namespace {

constexpr TickType RUN_TICKS = 400;
constexpr TickType ALONE_TICKS = 200;
TaskHandle spin_b_task = nullptr;
SpinState spinner_a = {
    0, 0, &spinner_a, {0x1234A5A5, 0xDEAD0001, 0xBEEF0002, 0xCAFE0003, 0x7777F00D, 0x0BADC0DE}};
SpinState spinner_b = {
    0, 0, &spinner_b, {0xA5A51234, 0x0001DEAD, 0x0002BEEF, 0x0003CAFE, 0xF00D7777, 0xC0DE0BAD}};
uint16_t partner_runs = 0;
uint16_t partner_saw_enabled = 1;
uint16_t partner_ran_during_yield = 0;
uint16_t enabled_inside_after_yield = 1;
uint16_t locked_yield_stayed = 0;
uint16_t locked_yield_deferred = 0;
uint16_t enabled_after_exit = 0;
TickType ticks_at_stop = 0;
TickType ticks_alone = 0;
uint32_t rounds_before_alone = 0;
uint32_t mismatches_before_alone = 0;

void partner_body(void* parameter) {
    (void)parameter;
    // Created last among equals, it runs first; then it takes turns with
    // the checker: after the checker's unlock, and in its critical section.
    for (int turn = 0; turn < 3; ++turn) {
        ++partner_runs;
        if ((pc_flags() & 0x0200) == 0) {
            partner_saw_enabled = 0;
        }
        port_yield();
    }
    for (;;) {
        task_delay(1000);
    }
}

void checker_body(void* parameter) {
    (void)parameter;
    // A yield with the scheduler locked comes straight back and only notes
    // the switch; the unlock makes it (the partner is ready and equal).
    scheduler_lock();
    const uint16_t runs_at_lock = partner_runs;
    port_yield();
    locked_yield_stayed = partner_runs == runs_at_lock ? 1 : 0;
    locked_yield_deferred = switch_deferred;
    (void)scheduler_unlock();

    const CriticalState saved = enter_critical();
    const uint16_t runs_before = partner_runs;
    port_yield();
    partner_ran_during_yield = partner_runs > runs_before ? 1 : 0;
    enabled_inside_after_yield = (pc_flags() & 0x0200) != 0 ? 1 : 0;
    exit_critical(saved);
    enabled_after_exit = (pc_flags() & 0x0200) != 0 ? 1 : 0;
    // Now the spinners have the processor, handed back and forth each tick.
    const TickType start = tick_count;
    task_delay(RUN_TICKS);
    ticks_at_stop = static_cast<TickType>(tick_count - start);
    // Spin A alone: no tick switches until the checker's delay ends.
    task_suspend(spin_b_task);
    rounds_before_alone = spinner_a.rounds;
    mismatches_before_alone = spinner_a.mismatches;
    const TickType alone_start = tick_count;
    task_delay(ALONE_TICKS);
    ticks_alone = static_cast<TickType>(tick_count - alone_start);
    scheduler_stop();
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    (void)task_create(pattern_spin, "Spin A", 128, &spinner_a, 3, nullptr, nullptr, nullptr);
    (void)task_create(pattern_spin, "Spin B", 128, &spinner_b, 3, &spin_b_task, nullptr, nullptr);
    (void)task_create(checker_body, "Checker", 256, nullptr, 6, nullptr, nullptr, nullptr);
    (void)task_create(partner_body, "Partner", 256, nullptr, 6, nullptr, nullptr, nullptr);
    scheduler_start();

    printf("spinner_a_rounds=%lu mismatches=%lu\n", static_cast<unsigned long>(spinner_a.rounds),
           static_cast<unsigned long>(spinner_a.mismatches));
    printf("spinner_b_rounds=%lu mismatches=%lu\n", static_cast<unsigned long>(spinner_b.rounds),
           static_cast<unsigned long>(spinner_b.mismatches));
    check(ticks_at_stop >= RUN_TICKS && ticks_at_stop <= RUN_TICKS + 1, "ran_400_ticks",
          "stopped at %u", ticks_at_stop);
    // Each spinner's counter passes 65536 many times over: a lost upper
    // half would show.
    check(spinner_a.rounds > 70000 && spinner_b.rounds > 70000, "both_spinners_ran", "");
    check(mismatches_before_alone == 0 && spinner_b.mismatches == 0,
          "registers_kept_across_switches", "");
    printf("spinner_a_alone_rounds=%lu ticks=%u\n",
           static_cast<unsigned long>(spinner_a.rounds - rounds_before_alone), ticks_alone);
    check(ticks_alone >= ALONE_TICKS && ticks_alone <= ALONE_TICKS + 1 &&
              spinner_a.rounds - rounds_before_alone > 35000,
          "spinner_ran_alone", "");
    check(spinner_a.mismatches == mismatches_before_alone, "registers_kept_across_quick_ticks",
          "%lu mismatches",
          static_cast<unsigned long>(spinner_a.mismatches - mismatches_before_alone));
    check(partner_ran_during_yield == 1 && partner_saw_enabled == 1,
          "partner_ran_enabled_during_yield", "ran %u, enabled %u", partner_ran_during_yield,
          partner_saw_enabled);
    check(locked_yield_stayed == 1 && locked_yield_deferred == 1, "locked_yield_returns_at_once",
          "stayed %u, deferred %u", locked_yield_stayed, locked_yield_deferred);
    check(enabled_inside_after_yield == 0, "flag_disabled_after_yield_in_critical_section", "");
    check(enabled_after_exit == 1, "flag_enabled_after_exit_critical", "");
    return 1;
}
