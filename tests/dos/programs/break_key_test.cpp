// BRKKEY.COM: a Ctrl-Break from the keyboard while the tasks only compute
// (no task calls DOS, nor the kernel) ends the scheduler and gives the PC
// back, and the program exits through main.
//
// A real keyboard's Ctrl-Break arrives as INT 1Bh raised by the BIOS from
// inside its keyboard interrupt handler. DOSBox's BIOS does not do it for a
// typed Ctrl-Break, so stand-ins raise it the same way, once, from inside a
// BIOS interrupt, with the BIOS break flag set as the BIOS sets it:
//
//   BRKKEY           from the BIOS clock's INT 1Ch hook (clock_hook.S), at
//                    tick 1000
//   BRKKEY keyboard  from an INT 09h hook (break_keyboard_hook.S) at the first
//                    keystroke from tick 1000 on, IRQ 1 still in service; run
//                    by tests/dos/check-keyboard.sh, which types into DOSBox
#include <stdio.h>
#include <string.h>

#include "clock_hook.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr TickType BREAK_TICK = 1000;
volatile uint32_t spins[2] = {0, 0};
volatile uint16_t armed = 0;
TickType break_raised_at = 0;
uint16_t breaks_raised = 0;

void spinner_body(void* parameter) {
    volatile uint32_t* count = static_cast<volatile uint32_t*>(parameter);
    for (;;) {
        *count = *count + 1;
    }
}

}  // namespace

extern "C" {
uint16_t break_keyboard_raised = 0;
TickType break_keyboard_raised_at = 0;
TickType break_keyboard_from_tick = BREAK_TICK;
FarPointer break_keyboard_previous = {0, 0};
void break_keyboard_hook();
}

extern "C" void clock_hook_body() {
    if (armed == 0 || tick_count < BREAK_TICK || breaks_raised != 0) {
        return;
    }
    break_raised_at = tick_count;
    ++breaks_raised;
    // As the BIOS does: bit 7 of 0040:0071, then INT 1Bh.
    poke_byte(0x40, 0x71, static_cast<uint8_t>(peek_byte(0x40, 0x71) | 0x80));
    asm volatile("int $0x1b" : : : "memory");
}

int main(int argc, char** argv, char** envp) {
    (void)envp;
    const bool from_keyboard = argc > 1 && strcmp(argv[1], "keyboard") == 0;
    const MachineState before = machine_state();
    const FarPointer break_vector_before = pc_get_vector(0x1B);
    for (volatile uint32_t& count : spins) {
        (void)task_create(spinner_body, "Spinner", 128, const_cast<uint32_t*>(&count), 5, nullptr,
                          nullptr, nullptr);
    }
    if (from_keyboard) {
        break_keyboard_previous = pc_get_vector(0x09);
        pc_set_vector(0x09, FarPointer{pc_offset_of(reinterpret_cast<void*>(break_keyboard_hook)),
                                       pc_program_segment()});
    } else {
        install_clock_hook();
        armed = 1;
    }
    scheduler_start();
    armed = 0;
    const TickType ticks_at_end = tick_count;
    if (from_keyboard) {
        pc_set_vector(0x09, break_keyboard_previous);
        breaks_raised = break_keyboard_raised;
        break_raised_at = break_keyboard_raised_at;
    } else {
        remove_clock_hook();
    }
    const MachineState after = machine_state();
    const FarPointer break_vector_after = pc_get_vector(0x1B);
    const uint16_t counter_peak = timer_counter_peak();
    poke_byte(0x40, 0x71, static_cast<uint8_t>(peek_byte(0x40, 0x71) & 0x7F));

    printf("break_raised_at=%lu ticks_at_end=%lu spins=%lu,%lu\n",
           static_cast<unsigned long>(break_raised_at), static_cast<unsigned long>(ticks_at_end),
           static_cast<unsigned long>(spins[0]), static_cast<unsigned long>(spins[1]));
    check(breaks_raised == 1 && ticks_at_end >= break_raised_at &&
              ticks_at_end <= break_raised_at + 1,
          "break_ended_scheduler_at_once", "raised %u times at tick %lu, ended at %lu",
          breaks_raised, static_cast<unsigned long>(break_raised_at),
          static_cast<unsigned long>(ticks_at_end));
    check(spins[0] > 0 && spins[1] > 0, "tasks_computed", "");
    check(scheduler_running == 0, "scheduler_not_running", "");
    check(after.timer_vector == before.timer_vector, "vector_08_restored", "");
    check(after.yield_vector == before.yield_vector, "vector_80_restored", "");
    check(after.chain_vector == before.chain_vector, "vector_81_restored", "");
    check(break_vector_after == break_vector_before, "vector_1b_restored", "");
    check(counter_peak > 20000, "timer_standard_rate", "counter peak %u", counter_peak);
    return 1;
}
