// TICKTEST.COM: what the tick handler decides at every tick, on the real
// machine.
//  - Two spinning tasks of the same, highest ready priority hand the
//    processor to each other at every tick: the handler selects at every
//    tick, not only when kernel_tick has readied something.
//  - With the scheduler locked the tick is only counted: the locking task
//    keeps the processor, tick_count stands still while ticks_while_locked
//    grows, and the old clock handler is still raised every 55th tick. The
//    unlock then takes the missed ticks.
//
// How the spinners see the handovers: each one notes tick_count whenever it
// finds it moved since its last look. Resumed after the other task had one
// tick, it finds a step of 2; a tick that left it running shows a step of 1.
#include <stdio.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "port/port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr TickType SPIN_TICKS = 200;
constexpr uint16_t LOCKED_TICKS = 300;

struct SpinnerRecord {
    uint32_t rounds;
    uint16_t steps_of_two;
    uint16_t steps_of_one;
    uint16_t other_steps;
};

volatile SpinnerRecord spinners[2];

// The kernel's counters, read afresh on every look: interrupts change them.
TickType ticks_now() { return *static_cast<volatile TickType*>(&tick_count); }
uint16_t locked_ticks_now() { return *static_cast<volatile uint16_t*>(&ticks_while_locked); }

// The BIOS time-of-day count at 0040:006C, read whole.
uint32_t bios_ticks() {
    const CriticalState saved = enter_critical();
    uint32_t count = 0;
    for (uint16_t i = 0; i < 4; ++i) {
        count |= static_cast<uint32_t>(peek_byte(0x40, static_cast<uint16_t>(0x6C + i))) << (8 * i);
    }
    exit_critical(saved);
    return count;
}

void spinner_body(void* parameter) {
    volatile SpinnerRecord& record = spinners[reinterpret_cast<uintptr_t>(parameter)];
    TickType seen = ticks_now();
    for (;;) {
        record.rounds = record.rounds + 1;
        const TickType now = ticks_now();
        if (now == seen) {
            continue;
        }
        const TickType step = static_cast<TickType>(now - seen);
        if (step == 2) {
            record.steps_of_two = static_cast<uint16_t>(record.steps_of_two + 1);
        } else if (step == 1) {
            record.steps_of_one = static_cast<uint16_t>(record.steps_of_one + 1);
        } else {
            record.other_steps = static_cast<uint16_t>(record.other_steps + 1);
        }
        seen = now;
    }
}

SpinnerRecord after_spinning[2];
SpinnerRecord locked_before[2];
SpinnerRecord locked_after[2];
TickType ticks_at_lock = 0;
TickType ticks_before_unlock = 0;
TickType ticks_after_unlock = 0;
uint16_t deferred_before_unlock = 0;
uint32_t bios_advance_while_locked = 0;

void copy_spinners(SpinnerRecord* into) {
    for (uint16_t i = 0; i < 2; ++i) {
        into[i].rounds = spinners[i].rounds;
        into[i].steps_of_two = spinners[i].steps_of_two;
        into[i].steps_of_one = spinners[i].steps_of_one;
        into[i].other_steps = spinners[i].other_steps;
    }
}

void controller_body(void* parameter) {
    (void)parameter;
    task_delay(SPIN_TICKS);
    copy_spinners(after_spinning);

    scheduler_lock();
    ticks_at_lock = ticks_now();
    const uint32_t bios_at_lock = bios_ticks();
    copy_spinners(locked_before);
    while (locked_ticks_now() < LOCKED_TICKS) {
    }
    ticks_before_unlock = ticks_now();
    deferred_before_unlock = switch_deferred;
    bios_advance_while_locked = bios_ticks() - bios_at_lock;
    copy_spinners(locked_after);
    (void)scheduler_unlock();
    ticks_after_unlock = ticks_now();
    scheduler_stop();
}

void print_spinner(const char* name, const SpinnerRecord& record) {
    printf("%s: rounds=%lu steps_of_two=%u steps_of_one=%u other_steps=%u\n", name,
           static_cast<unsigned long>(record.rounds), record.steps_of_two, record.steps_of_one,
           record.other_steps);
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    (void)task_create(spinner_body, "Spin 0", 128, reinterpret_cast<void*>(uintptr_t{0}), 5,
                      nullptr, nullptr, nullptr);
    (void)task_create(spinner_body, "Spin 1", 128, reinterpret_cast<void*>(uintptr_t{1}), 5,
                      nullptr, nullptr, nullptr);
    (void)task_create(controller_body, "Control", 256, nullptr, 7, nullptr, nullptr, nullptr);
    scheduler_start();

    print_spinner("spinner_0", after_spinning[0]);
    print_spinner("spinner_1", after_spinning[1]);
    printf("ticks_at_lock=%u ticks_before_unlock=%u ticks_after_unlock=%u\n", ticks_at_lock,
           ticks_before_unlock, ticks_after_unlock);
    printf("bios_advance_while_locked=%lu switch_deferred=%u\n",
           static_cast<unsigned long>(bios_advance_while_locked), deferred_before_unlock);

    // About SPIN_TICKS / 2 handovers each: a few go to the start and to the
    // controller's wake-up.
    const uint16_t least_handovers = SPIN_TICKS / 2 - 5;
    check(after_spinning[0].steps_of_two >= least_handovers &&
              after_spinning[1].steps_of_two >= least_handovers,
          "equal_tasks_take_turns", "handovers %u and %u", after_spinning[0].steps_of_two,
          after_spinning[1].steps_of_two);
    check(after_spinning[0].steps_of_one == 0 && after_spinning[1].steps_of_one == 0 &&
              after_spinning[0].other_steps == 0 && after_spinning[1].other_steps == 0,
          "every_tick_switches", "ticks kept %u and %u, other steps %u and %u",
          after_spinning[0].steps_of_one, after_spinning[1].steps_of_one,
          after_spinning[0].other_steps, after_spinning[1].other_steps);
    check(ticks_before_unlock == ticks_at_lock, "tick_count_stands_while_locked", "from %u to %u",
          ticks_at_lock, ticks_before_unlock);
    check(locked_after[0].rounds == locked_before[0].rounds &&
              locked_after[1].rounds == locked_before[1].rounds,
          "locking_task_keeps_processor", "");
    check(deferred_before_unlock == 1, "switch_noted_while_locked", "");
    // 300 / 55 = 5.45 calls of the old handler.
    check(bios_advance_while_locked >= 5 && bios_advance_while_locked <= 6,
          "clock_chained_while_locked", "advanced %lu",
          static_cast<unsigned long>(bios_advance_while_locked));
    const TickType taken = static_cast<TickType>(ticks_after_unlock - ticks_at_lock);
    check(taken >= LOCKED_TICKS && taken <= LOCKED_TICKS + 2, "unlock_takes_missed_ticks",
          "took %u", taken);
    return 1;
}
