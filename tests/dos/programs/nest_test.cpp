// NESTTEST.COM: ticks that arrive while the chained old clock runs with
// interrupts enabled. A stand-in resident hook on INT 1Ch acknowledges the
// controller at once, enables interrupts and works for three ticks. Those
// ticks must be counted (the hook waits for tick_count to move) but switch
// nothing: the hook runs inside the tick handler, not in a task. The hook
// must find itself on the port's interrupt stack, not on a task's, and the
// old clock, kept from running inside itself meanwhile, must catch up: the
// BIOS count still matches the ticks.
//
// The CMOS clock's periodic interrupt (IRQ 8, 1024 Hz) has a C++ handler
// attached that misbehaves when it finds itself nested inside the old clock:
// it enables interrupts and waits until two ticks have come. With no stack
// left for them, those ticks are acknowledged and owed, and the next tick
// counts them; the program goes on unharmed.
#include <stdio.h>

#include "cmos_clock.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/task_report.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "port/port.h"
#include "probe.h"

using namespace tick86::kernel;

extern "C" {
FarPointer previous_clock_hook = {0, 0};
void nest_hook_isr();
void nest_hook_body();
}

namespace {

constexpr TickType RUN_TICKS = 1500;
constexpr TickType HOOK_TICKS = 3;
constexpr uint32_t SPIN_LIMIT = 4000000;

volatile uint16_t hook_armed = 0;
uint16_t hook_runs = 0;
uint16_t hook_timeouts = 0;
uint16_t switches_inside_hook = 0;
uint16_t hook_off_interrupt_stack = 0;
TickType fewest_ticks_in_hook = 0xFFFF;
volatile uint32_t spins[2];
TaskHandle spinner_handles[2];
uint16_t misbehaved = 0;
uint16_t most_ticks_owed = 0;

uint16_t misbehaving_handler(void* context) {
    (void)context;
    cmos_acknowledge();
    if (port_interrupt_depth != PORT_INTERRUPT_LEVELS || misbehaved >= 5) {
        return 0;
    }
    ++misbehaved;
    pc_enable_interrupts();
    uint32_t spin = 0;
    while (*static_cast<volatile uint16_t*>(&port_tick_notes.ticks_owed) < 2 && spin < SPIN_LIMIT) {
        ++spin;
    }
    pc_disable_interrupts();
    most_ticks_owed =
        port_tick_notes.ticks_owed > most_ticks_owed ? port_tick_notes.ticks_owed : most_ticks_owed;
    return 0;
}

TickType ticks_now() { return *static_cast<volatile TickType*>(&tick_count); }

uint16_t stack_pointer() {
    uint16_t sp;
    asm volatile("movw %%sp, %0" : "=r"(sp));
    return sp;
}

void spinner_body(void* parameter) {
    volatile uint32_t& count = spins[reinterpret_cast<uintptr_t>(parameter)];
    for (;;) {
        count = count + 1;
    }
}

void stopper_body(void* parameter) {
    (void)parameter;
    hook_armed = 1;
    task_delay(RUN_TICKS);
    hook_armed = 0;
    scheduler_stop();
}

}  // namespace

extern "C" void nest_hook_body() {
    if (hook_armed == 0) {
        return;
    }
    const uint16_t sp = stack_pointer();
    const uint16_t low = pc_offset_of(port_interrupt_stack);
    if (sp < low || sp >= low + INTERRUPT_STACK_BYTES) {
        ++hook_off_interrupt_stack;
    }
    const TaskHandle before = current_task;
    const TickType start = ticks_now();
    pc_out_byte(0x20, 0x20);
    pc_enable_interrupts();
    uint32_t spin = 0;
    while (static_cast<TickType>(ticks_now() - start) < HOOK_TICKS && spin < SPIN_LIMIT) {
        ++spin;
    }
    pc_disable_interrupts();
    const TickType passed = static_cast<TickType>(ticks_now() - start);
    fewest_ticks_in_hook = passed < fewest_ticks_in_hook ? passed : fewest_ticks_in_hook;
    hook_timeouts = static_cast<uint16_t>(hook_timeouts + (spin >= SPIN_LIMIT ? 1 : 0));
    switches_inside_hook =
        static_cast<uint16_t>(switches_inside_hook + (current_task != before ? 1 : 0));
    ++hook_runs;
}

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    for (uintptr_t i = 0; i < 2; ++i) {
        (void)task_create(spinner_body, "Spinner", PORT_MIN_STACK_WORDS, reinterpret_cast<void*>(i),
                          5, &spinner_handles[i], nullptr, nullptr);
    }
    (void)task_create(stopper_body, "Stopper", 256, nullptr, 7, nullptr, nullptr, nullptr);
    previous_clock_hook = pc_get_vector(0x1C);
    pc_set_vector(0x1C, FarPointer{pc_offset_of(reinterpret_cast<void*>(nest_hook_isr)),
                                   pc_program_segment()});
    port_disable_interrupts();
    const CmosClockState cmos_found = cmos_periodic_prepare(CMOS_RATE_1024_HZ);
    (void)pc_attach_interrupt(CMOS_CLOCK_IRQ, misbehaving_handler, nullptr);
    cmos_periodic_enable(cmos_found);
    port_enable_interrupts();
    const uint32_t bios_before = machine_state().bios_ticks;
    scheduler_start();
    const uint32_t bios_after = machine_state().bios_ticks;
    pc_set_vector(0x1C, previous_clock_hook);
    port_disable_interrupts();
    cmos_periodic_end(cmos_found);
    port_enable_interrupts();

    // The old clock is owed the timer's period per tick; over the run it
    // must have been raised as often as the time passed asks, within one.
    const uint32_t expected =
        static_cast<uint32_t>(tick_count) * KERNEL_TICK_DIVISOR / STANDARD_TICK_DIVISOR;
    const uint32_t advance = bios_after - bios_before;
    printf("hook_runs=%u fewest_ticks_in_hook=%u timeouts=%u switches_inside=%u off_stack=%u\n",
           hook_runs, fewest_ticks_in_hook, hook_timeouts, switches_inside_hook,
           hook_off_interrupt_stack);
    printf("ticks=%u bios_advance=%lu expected=%lu spins=%lu,%lu\n", tick_count,
           static_cast<unsigned long>(advance), static_cast<unsigned long>(expected),
           static_cast<unsigned long>(spins[0]), static_cast<unsigned long>(spins[1]));
    printf("interrupt_stack_used_bytes=%u of %u nested_stack_used_bytes=%u of %u\n",
           INTERRUPT_STACK_BYTES - 2 * stack_unused_words(port_interrupt_stack),
           INTERRUPT_STACK_BYTES, NESTED_STACK_BYTES - 2 * stack_unused_words(port_nested_stack),
           NESTED_STACK_BYTES);
    printf("spinner_stack_used_words=%u,%u of %u\n",
           PORT_MIN_STACK_WORDS - stack_unused_words(spinner_handles[0]->stack_base),
           PORT_MIN_STACK_WORDS - stack_unused_words(spinner_handles[1]->stack_base),
           PORT_MIN_STACK_WORDS);
    check(hook_runs >= RUN_TICKS / 60, "hook_ran", "%u runs", hook_runs);
    check(hook_timeouts == 0 && fewest_ticks_in_hook >= HOOK_TICKS,
          "ticks_counted_inside_the_old_clock", "%u timeouts, fewest %u", hook_timeouts,
          fewest_ticks_in_hook);
    check(switches_inside_hook == 0, "no_switch_inside_the_old_clock", "%u", switches_inside_hook);
    check(hook_off_interrupt_stack == 0, "old_clock_on_the_interrupt_stack", "%u runs elsewhere",
          hook_off_interrupt_stack);
    check(advance + 1 >= expected && advance <= expected + 1, "old_clock_caught_up",
          "advance %lu, expected %lu", static_cast<unsigned long>(advance),
          static_cast<unsigned long>(expected));
    check(spins[0] > 0 && spins[1] > 0, "spinners_ran", "");
    printf("misbehaved=%u most_ticks_owed=%u requests_dropped=%u\n", misbehaved, most_ticks_owed,
           port_requests_dropped);
    check(misbehaved > 0 && most_ticks_owed >= 2 && port_tick_notes.ticks_owed == 0,
          "ticks_with_no_stack_left_owed_and_counted", "misbehaved %u, owed %u, left %u",
          misbehaved, most_ticks_owed, port_tick_notes.ticks_owed);
    return 1;
}
