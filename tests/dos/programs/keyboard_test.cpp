// KEYTEST.COM: real keystrokes (sent by xdotool to the DOSBox window) while
// a stand-in INT 09h hook enables interrupts before the keyboard's
// end-of-interrupt and works for three ticks. The ticks that land meanwhile
// must be counted but switch nothing: if one did, the hook would be left
// unfinished with IRQ 1 in service while other tasks ran, and the two
// spinning tasks, which look at the controller's in-service register all
// the time, would see it. The keys must still reach the BIOS.
#include <stdio.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "port/port.h"
#include "probe.h"

using namespace tick86::kernel;

extern "C" {
FarPointer previous_keyboard_hook = {0, 0};
void sti_keyboard_hook();
void keyboard_hook_body();
}

namespace {

constexpr uint16_t WANTED_INTERRUPTS = 20;
constexpr TickType GIVE_UP_TICKS = 15000;
constexpr TickType HOOK_TICKS = 3;
constexpr uint32_t SPIN_LIMIT = 4000000;

volatile uint16_t keyboard_interrupts = 0;
uint16_t hook_timeouts = 0;
TickType fewest_ticks_in_hook = 0xFFFF;
volatile uint32_t rounds[2];
volatile uint32_t saw_keyboard_in_service[2];

TickType ticks_now() { return *static_cast<volatile TickType*>(&tick_count); }

// The first controller's in-service register, read with interrupts
// disabled so that no handler changes which register port 0x20 shows.
uint8_t requests_in_service() {
    const CriticalState saved = enter_critical();
    pc_out_byte(0x20, 0x0B);
    const uint8_t in_service = pc_in_byte(0x20);
    pc_out_byte(0x20, 0x0A);
    exit_critical(saved);
    return in_service;
}

void spinner_body(void* parameter) {
    const uintptr_t i = reinterpret_cast<uintptr_t>(parameter);
    for (;;) {
        rounds[i] = rounds[i] + 1;
        if ((requests_in_service() & 0x02) != 0) {
            saw_keyboard_in_service[i] = saw_keyboard_in_service[i] + 1;
        }
    }
}

void stopper_body(void* parameter) {
    (void)parameter;
    while (keyboard_interrupts < WANTED_INTERRUPTS && tick_count < GIVE_UP_TICKS) {
        task_delay(50);
    }
    scheduler_stop();
}

// INT 16h: takes every key waiting in the BIOS's buffer.
uint16_t keys_in_bios_buffer() {
    uint16_t keys = 0;
    for (;;) {
        uint16_t flags;
        asm volatile(
            "movb $0x01, %%ah\n\t"
            "int $0x16\n\t"
            "pushfw\n\t"
            "popw %0"
            : "=r"(flags)
            :
            : "eax", "cc");
        if ((flags & 0x40) != 0) {
            return keys;
        }
        asm volatile("movb $0x00, %%ah\n\tint $0x16" : : : "eax", "cc");
        ++keys;
    }
}

}  // namespace

extern "C" void keyboard_hook_body() {
    keyboard_interrupts = static_cast<uint16_t>(keyboard_interrupts + 1);
    if (scheduler_running == 0) {
        return;
    }
    const TickType start = ticks_now();
    uint32_t spin = 0;
    while (static_cast<TickType>(ticks_now() - start) < HOOK_TICKS && spin < SPIN_LIMIT) {
        ++spin;
    }
    const TickType passed = static_cast<TickType>(ticks_now() - start);
    fewest_ticks_in_hook = passed < fewest_ticks_in_hook ? passed : fewest_ticks_in_hook;
    hook_timeouts = static_cast<uint16_t>(hook_timeouts + (spin >= SPIN_LIMIT ? 1 : 0));
}

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    for (uintptr_t i = 0; i < 2; ++i) {
        (void)task_create(spinner_body, "Spinner", 256, reinterpret_cast<void*>(i), 5, nullptr,
                          nullptr, nullptr);
    }
    (void)task_create(stopper_body, "Stopper", 256, nullptr, 7, nullptr, nullptr, nullptr);
    (void)keys_in_bios_buffer();
    previous_keyboard_hook = pc_get_vector(0x09);
    pc_set_vector(0x09, FarPointer{pc_offset_of(reinterpret_cast<void*>(sti_keyboard_hook)),
                                   pc_program_segment()});
    scheduler_start();
    pc_set_vector(0x09, previous_keyboard_hook);
    const uint16_t keys = keys_in_bios_buffer();

    printf("keyboard_interrupts=%u keys=%u fewest_ticks_in_hook=%u timeouts=%u ticks=%u\n",
           keyboard_interrupts, keys, fewest_ticks_in_hook, hook_timeouts, tick_count);
    printf("rounds=%lu,%lu saw_irq1_in_service=%lu,%lu\n", static_cast<unsigned long>(rounds[0]),
           static_cast<unsigned long>(rounds[1]),
           static_cast<unsigned long>(saw_keyboard_in_service[0]),
           static_cast<unsigned long>(saw_keyboard_in_service[1]));
    check(keyboard_interrupts >= WANTED_INTERRUPTS, "keystrokes_arrived", "%u interrupts",
          keyboard_interrupts);
    check(hook_timeouts == 0 && fewest_ticks_in_hook >= HOOK_TICKS,
          "ticks_counted_while_irq1_in_service", "%u timeouts, fewest %u", hook_timeouts,
          fewest_ticks_in_hook);
    check(saw_keyboard_in_service[0] == 0 && saw_keyboard_in_service[1] == 0,
          "no_switch_while_irq1_in_service", "seen %lu and %lu times",
          static_cast<unsigned long>(saw_keyboard_in_service[0]),
          static_cast<unsigned long>(saw_keyboard_in_service[1]));
    check(rounds[0] > 0 && rounds[1] > 0, "spinners_ran", "");
    check(keys > 0, "keys_reached_the_bios", "");
    return 1;
}
