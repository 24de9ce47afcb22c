// Taking over the PC's clock and giving it back: port start and end, the
// interval timer's rate and the chaining of the old clock handler.
//
// How this works. port_start saves the vectors it will change, installs
// the yield and tick handlers, puts the old clock handler behind vector 0x81
// (which passes other programs' calls on to what was there), takes the
// Ctrl-Break call (ways_out.cpp), speeds the timer up to 1000 Hz, saves an
// exit context with setjmp and enters the first task; from then on that
// call frame (on the stack of the code that started the scheduler) waits,
// untouched, below the tasks. port_stop
// jumps back into it, and the second return of setjmp restores the PC.
//
// The old clock handler still keeps the time of day. It counts in periods
// of the standard rate (65536 timer input cycles), so the tick owes it the
// timer's real period (1193 cycles) each time, and it is raised through
// vector 0x81 whenever a whole standard period is owed: 54 or 55 ticks
// apart, at exactly its own rate on average. (Every 55th tick would run it
// at 1000.15 / 55 = 18.185 Hz instead of 18.2065, and the time of day would
// fall 4.3 s an hour behind, for good.) The start owes it the part of its
// period already gone when the timer is reprogrammed, and the end pays
// what is left to the nearest whole period, so that short runs do not each
// take up to two periods off the time of day.
#include <setjmp.h>
#include <string.h>

#include "kernel/fault.h"
#include "kernel/kernel_state.h"
#include "pc_interrupts.h"
#include "pc_keyboard_hooks.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

uint16_t port_running = 0;
FarPointer saved_yield_vector = {0, 0};
FarPointer saved_chain_vector = {0, 0};
FarPointer port_old_clock = {0, 0};
FarPointer saved_break_key_vector = {0, 0};
jmp_buf port_exit_context;
uint32_t clock_chain_owed = 0;

namespace {

FarPointer handler_address(void (*handler)()) {
    return FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler)),
                      pc_program_segment()};
}

// What the old clock is owed when the timer is reprogrammed at the start:
// the part of its period gone, from counter 0's reading. In mode 3 (the
// BIOS's square wave) the count runs down twice a period, by two a clock,
// the output high in the first half; a count of 0 stands for 65536. Any
// other mode is taken as a period just begun. A request already waiting
// then is a whole period the old clock was not given (interrupts were
// disabled as it ended): owed too, since it is taken away below.
uint32_t owed_at_start(TimerReading reading, bool request_waiting) {
    constexpr uint8_t MODE_BITS = 0x06;
    constexpr uint8_t OUTPUT_HIGH = 0x80;
    const uint32_t missed = request_waiting ? STANDARD_TICK_DIVISOR : 0;
    if ((reading.status & MODE_BITS) != MODE_BITS) {
        return missed;
    }
    const uint32_t half_gone =
        (STANDARD_TICK_DIVISOR - 1 - (reading.count - 1U) % STANDARD_TICK_DIVISOR) / 2;
    return missed + ((reading.status & OUTPUT_HIGH) != 0 ? half_gone
                                                         : half_gone + STANDARD_TICK_DIVISOR / 2);
}

bool timer_request_waiting() {
    return (pc_read_interrupt_controller(PIC_COMMAND_PORT, PIC_READ_REQUESTS) & 1) != 0;
}

}  // namespace

uint16_t tick86::port_start() {
    // Painted, so that their deepest use can be read back.
    memset(port_interrupt_stack, STACK_PAINT_BYTE, sizeof port_interrupt_stack);
    memset(port_nested_stack, STACK_PAINT_BYTE, sizeof port_nested_stack);
    port_tick_notes.break_pending = 0;
    port_dos_busy_flag = pc_dos_busy_flag_address();
    // Interrupts are disabled (by the caller) all along, so no tick can find
    // a vector half installed.
    saved_yield_vector = pc_get_vector(YIELD_VECTOR);
    port_old_clock = pc_get_vector(TIMER_VECTOR);
    saved_chain_vector = pc_get_vector(CHAINED_CLOCK_VECTOR);
    saved_break_key_vector = pc_get_vector(BREAK_KEY_VECTOR);
    pc_set_vector(YIELD_VECTOR, handler_address(port_yield_isr));
    pc_set_vector(CHAINED_CLOCK_VECTOR, handler_address(port_chained_clock_isr));
    pc_set_vector(TIMER_VECTOR, handler_address(port_tick_isr));
    pc_set_vector(BREAK_KEY_VECTOR, handler_address(port_break_key_isr));
    port_keyboard_hooks_install();
    // The rate only after the DOS calls, which may enable interrupts: the
    // request that writing it raises (in the low half of the old period the
    // output goes high) must reach neither the old clock, as a whole
    // period, nor the tick, as a kernel tick at once. It is ended unserved,
    // so that the first tick comes one period after the write. The new rate
    // begins a new period; the part of the old clock's already gone is owed
    // to it from the first tick on.
    const bool period_missed = timer_request_waiting();
    clock_chain_owed = owed_at_start(pc_read_timer(), period_missed);
    port_set_tick_rate(TICKS_PER_SECOND);
    if (timer_request_waiting()) {
        pc_absorb_timer_request();
    }
    switch (setjmp(port_exit_context)) {
        case 0:
            port_running = 1;
            pc_resume_current_task();
            break;
        case PORT_EXIT_AT_FAULT:
            // From a fatal fault, perhaps found inside the tick handler: the
            // PC goes back to DOS first, interrupts in service acknowledged.
            port_restore_pc();
            kernel_fault_finish(pending_fault);
        case PORT_EXIT_TO_REPORT:
            // The handler has run; port_running is 0 now, so this reports.
            port_restore_pc();
            port_fault_stop(pending_fault);
        default:
            break;
    }
    // Back from port_stop: the stopping task is abandoned where it was.
    port_restore_pc();
    return port_running;
}

void tick86::port_stop() { longjmp(port_exit_context, 1); }

namespace {

// What the old clock is still owed at the end is paid to the nearest
// whole period, since the restored rate begins a new one: a tick once more
// when at least half a period is owed. A timer request already waiting then
// (restoring the rate raised a low output, or a tick came while interrupts
// were disabled) is let in first and taken by the tick's own handler, still
// in place, which owes it like any tick: the DOS call that gives vector 0x08 back may
// enable interrupts, and the old clock would count it as a whole period.
// The old clock ends each tick with a non-specific end-of-interrupt, so it
// is not raised while a request is in service at the first controller (a
// way out from inside a handler that is not ours): what is owed is forgone.
void pay_the_old_clock() {
    constexpr int32_t PERIOD = STANDARD_TICK_DIVISOR;
    if (timer_request_waiting()) {
        pc_take_waiting_interrupt();
    }
    if (pc_read_interrupt_controller(PIC_COMMAND_PORT, PIC_READ_IN_SERVICE) != 0) {
        return;
    }
    for (auto owed = static_cast<int32_t>(clock_chain_owed); owed >= PERIOD / 2; owed -= PERIOD) {
        pc_raise_chained_clock();
    }
}

void give_back_vectors_and_timer() {
    if (port_running == 1) {
        port_restore_tick_rate();
        pay_the_old_clock();
        pc_set_vector(TIMER_VECTOR, port_old_clock);
        pc_set_vector(YIELD_VECTOR, saved_yield_vector);
        pc_set_vector(CHAINED_CLOCK_VECTOR, saved_chain_vector);
        pc_set_vector(BREAK_KEY_VECTOR, saved_break_key_vector);
    }
    port_keyboard_hooks_remove();
}

}  // namespace

void port_restore_vectors() {
    pc_disable_interrupts();
    give_back_vectors_and_timer();
    pc_enable_interrupts();
}

void port_restore_pc() {
    pc_disable_interrupts();
    scheduler_running = 0;
    port_acknowledge_interrupts_in_service();
    pc_detach_all_interrupts();
    give_back_vectors_and_timer();
    port_running = 0;
    pc_enable_interrupts();
}

void port_set_tick_rate(uint32_t rate) {
    pc_out_byte(PIT_CONTROL_PORT, PIT_MODE_SQUARE_WAVE);
    const uint32_t divisor = PIT_INPUT_HZ / rate;
    pc_out_byte(PIT_COUNTER0_PORT, static_cast<uint8_t>(divisor & 0xFF));
    pc_out_byte(PIT_COUNTER0_PORT, static_cast<uint8_t>((divisor >> 8) & 0xFF));
}

void port_restore_tick_rate() {
    // A divisor of 0 counts as 65536: the standard 18.2 Hz.
    pc_out_byte(PIT_CONTROL_PORT, PIT_MODE_SQUARE_WAVE);
    pc_out_byte(PIT_COUNTER0_PORT, 0x00);
    pc_out_byte(PIT_COUNTER0_PORT, 0x00);
}
