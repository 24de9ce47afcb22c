// The simulated PC behind pc_hardware.h; see simulated_pc.h.
#include "simulated_pc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ostream>

#include "kernel/trace.h"
#include "pc_interrupts.h"
#include "pc_keyboard_hooks.h"
#include "pc_port.h"
#include "port/port.h"
#include "simulated_uart.h"

// Plays the PC for the port code: hardware calls change the state kept here, and the ones that act
// on the machine are also logged in order, so a test can compare the sequence. Tests preset state
// and callbacks, run port code, then look at the log and the registers. Port accesses are offered
// to the simulated UARTs first, and only those they decline reach the interrupt controllers and
// the timer. The reset must run before each test, since it also clears the port's own globals,
// which otherwise carry over.
SimulatedPc simulated_pc;

void simulated_pc_reset() {
    for (FarPointer& vector : simulated_pc.vectors) {
        vector = FarPointer{0, 0};
    }
    simulated_pc.vectors[0x08] = BIOS_CLOCK;
    simulated_pc.vectors[0x80] = FOUND_AT_80;
    simulated_pc.vectors[0x81] = FOUND_AT_81;
    simulated_pc.vectors[0x1B] = FOUND_AT_1B;
    simulated_pc.vectors[0x16] = BIOS_KEYBOARD;
    simulated_pc.vectors[0x21] = DOS_SERVICES;
    simulated_pc.interrupts_enabled = true;
    // Detached while the log is still thrown away: the previous test's lines.
    simulated_pc.vector_table_directly = false;
    pc_detach_all_interrupts();
    simulated_uarts_unplug_all();
    // Set after the detaching and unplugging, so whatever those write to the controllers is
    // overwritten.
    simulated_pc.pic1_mask = BIOS_PIC1_MASK;
    simulated_pc.pic2_mask = BIOS_PIC2_MASK;
    simulated_pc.pic1_in_service = 0;
    simulated_pc.pic2_in_service = 0;
    simulated_pc.pic1_requests = 0;
    simulated_pc.chained_clock_calls = 0;
    simulated_pc.log.clear();
    // Callbacks are dropped too, since one left from an earlier test could refer to objects that
    // are gone.
    simulated_pc.on_first_task = nullptr;
    // Status 0x80 means the output is already high, so a mode write to port 0x43 raises no timer
    // request until a test lowers it.
    simulated_pc.timer = TimerReading{0x80, 1192};
    simulated_pc.trace_stops = 0;
    simulated_pc.on_chained_clock = nullptr;
    simulated_pc.in_dos = 0;
    simulated_pc.time_slice_answered = false;
    port_dos_busy_flag = FarPointer{0, 0};
    port_time_slice_host = TimeSliceHost::not_asked;
    simulated_pc.on_call_handler = nullptr;
    simulated_pc.on_yield = nullptr;
    port_running = 0;
    port_keyboard_hooks_installed = 0;
    port_line_input_busy = 0;
    // Made on the heap of an earlier test.
    port_key_arrived = nullptr;
    saved_yield_vector = FarPointer{0, 0};
    saved_chain_vector = FarPointer{0, 0};
    port_old_clock = FarPointer{0, 0};
    saved_break_key_vector = FarPointer{0, 0};
    port_tick_notes.break_pending = 0;
    clock_chain_owed = 0;
    port_interrupt_depth = 0;
    port_tick_notes.ticks_owed = 0;
    port_requests_dropped = 0;
    port_spurious_interrupts = 0;
    for (uint8_t& source : port_sources_in_service) {
        source = NO_SOURCE;
    }
    pc_dos_version = 0x0500;
    pending_fault = nullptr;
    // As port_start leaves them: the tests that run an entry with the port
    // marked running skip the start.
    memset(port_interrupt_stack, STACK_PAINT_BYTE, sizeof port_interrupt_stack);
    memset(port_nested_stack, STACK_PAINT_BYTE, sizeof port_nested_stack);
}

PcEvent get_vector_event(uint8_t vector) { return PcEvent{PcOp::get_vector, vector, 0, 0}; }
// The segment goes into b and the offset into c, the order in which describe prints them.
PcEvent set_vector_event(uint8_t vector, FarPointer handler) {
    return PcEvent{PcOp::set_vector, vector, handler.segment, handler.offset};
}
PcEvent out_event(uint16_t port, uint8_t value) { return PcEvent{PcOp::out_byte, port, value, 0}; }
PcEvent op_event(PcOp op) { return PcEvent{op, 0, 0, 0}; }
PcEvent call_handler_event(FarPointer handler) {
    return PcEvent{PcOp::call_handler, 0, handler.segment, handler.offset};
}

std::string describe(const PcEvent& event) {
    char text[64];
    switch (event.op) {
        case PcOp::get_vector:
            snprintf(text, sizeof text, "get vector %02X", event.a);
            break;
        case PcOp::set_vector:
            snprintf(text, sizeof text, "set vector %02X := %04X:%04X", event.a, event.b, event.c);
            break;
        case PcOp::out_byte:
            snprintf(text, sizeof text, "out %02X <- %02X", event.a, event.b);
            break;
        case PcOp::chained_clock:
            snprintf(text, sizeof text, "int 81");
            break;
        case PcOp::yield:
            snprintf(text, sizeof text, "int 80");
            break;
        case PcOp::disable:
            snprintf(text, sizeof text, "cli");
            break;
        case PcOp::enable:
            snprintf(text, sizeof text, "sti");
            break;
        case PcOp::take_waiting:
            snprintf(text, sizeof text, "sti; nop; cli");
            break;
        case PcOp::absorb_timer_request:
            snprintf(text, sizeof text, "timer's request ended unserved");
            break;
        case PcOp::wait:
            snprintf(text, sizeof text, "sti; hlt; cli");
            break;
        case PcOp::first_task:
            snprintf(text, sizeof text, "enter first task");
            break;
        case PcOp::vector_table_directly:
            snprintf(text, sizeof text, "vectors written directly from now on");
            break;
        case PcOp::dos_idle:
            snprintf(text, sizeof text, "int 28");
            break;
        case PcOp::time_slice:
            snprintf(text, sizeof text, "sti; int 2F (1680); cli");
            break;
        case PcOp::call_handler:
            snprintf(text, sizeof text, "pushf; call far %04X:%04X", event.b, event.c);
            break;
    }
    return text;
}

// Lets GoogleTest show an event in words when a check on it fails.
std::ostream& operator<<(std::ostream& out, const PcEvent& event) { return out << describe(event); }

void simulated_pc_take_request(uint16_t irq) {
    if (irq >= 8) {
        simulated_pc.pic2_in_service |= static_cast<uint8_t>(1U << (irq - 8));
        irq = 2;
    }
    simulated_pc.pic1_in_service |= static_cast<uint8_t>(1U << irq);
}

namespace {

// The non-specific end-of-interrupt ends the highest request in service.
void end_highest_request(uint8_t& in_service) {
    in_service = static_cast<uint8_t>(in_service & (in_service - 1));
}

}  // namespace

// --- pc_hardware.h --------------------------------------------------------------

uint16_t pc_program_segment() { return SIMULATED_PROGRAM_SEGMENT; }

void pc_out_byte(uint16_t port, uint8_t value) {
    // Logged before the UARTs see it, so the log holds writes to every port, whoever takes them.
    simulated_pc.log.push_back(out_event(port, value));
    if (simulated_uart_out(port, value)) {
        return;
    }
    constexpr uint8_t COUNTER_AND_MODE_2 = 0xC4;
    constexpr uint8_t OUTPUT_HIGH = 0x80;
    // Matches a control word for counter 0 in mode 2 or 3: 0x34 and 0x36 both leave 0x04 under the
    // mask, while the latch command 0x00 leaves 0. Setting such a mode drives the output high, and
    // the interrupt line reacts to the rising edge, so a request appears only if the output was
    // low before.
    if (port == 0x43 && (value & COUNTER_AND_MODE_2) == 0x04 &&
        (simulated_pc.timer.status & OUTPUT_HIGH) == 0) {
        simulated_pc.timer.status = static_cast<uint8_t>(simulated_pc.timer.status | OUTPUT_HIGH);
        simulated_pc.pic1_requests = static_cast<uint8_t>(simulated_pc.pic1_requests | 0x01);
    }
    if (port == 0x21) {
        simulated_pc.pic1_mask = value;
    } else if (port == 0xA1) {
        simulated_pc.pic2_mask = value;
    } else if (port == 0x20 && value == 0x20) {
        // Only the non-specific command 0x20 ends a request; other values written to this port are
        // just logged.
        end_highest_request(simulated_pc.pic1_in_service);
    } else if (port == 0xA0 && value == 0x20) {
        end_highest_request(simulated_pc.pic2_in_service);
    }
}

// Reads leave no trace in the log, and a port that nothing here answers for reads as 0.
uint8_t pc_in_byte(uint16_t port) {
    uint8_t value = 0;
    if (simulated_uart_in(port, &value)) {
        return value;
    }
    if (port == 0x21) {
        return simulated_pc.pic1_mask;
    }
    if (port == 0xA1) {
        return simulated_pc.pic2_mask;
    }
    return 0;
}

void pc_use_vector_table_directly() {
    simulated_pc.log.push_back(op_event(PcOp::vector_table_directly));
    // Only notes the choice; pc_get_vector and pc_set_vector work on the same simulated table
    // either way.
    simulated_pc.vector_table_directly = true;
}

FarPointer pc_irq_entry_address(uint16_t irq) { return line_entry_address(irq); }

FarPointer line_entry_address(uint16_t irq) {
    // Gives each line its own recognisable offset, 0x1004 for IRQ 4. No code lies there; the
    // address serves for comparison.
    return FarPointer{static_cast<uint16_t>(0x1000 + irq), SIMULATED_PROGRAM_SEGMENT};
}

// Reading a vector is logged as well, so an expected sequence has to include it.
FarPointer pc_get_vector(uint8_t vector) {
    simulated_pc.log.push_back(get_vector_event(vector));
    return simulated_pc.vectors[vector];
}

void pc_set_vector(uint8_t vector, FarPointer handler) {
    simulated_pc.log.push_back(set_vector_event(vector, handler));
    simulated_pc.vectors[vector] = handler;
}

void pc_raise_chained_clock() {
    // Logged before the callback runs, so events the callback causes follow this one in the log.
    simulated_pc.log.push_back(op_event(PcOp::chained_clock));
    ++simulated_pc.chained_clock_calls;
    if (simulated_pc.on_chained_clock) {
        simulated_pc.on_chained_clock();
    }
}
// The handler's address is only recorded, never jumped to. A test that needs the handler's effect
// supplies on_call_handler; without it the registers stay as the caller filled them.
void pc_call_interrupt_handler(FarPointer handler, PcRegisters& registers) {
    simulated_pc.log.push_back(call_handler_event(handler));
    if (simulated_pc.on_call_handler) {
        simulated_pc.on_call_handler(handler, registers);
    }
}

// No task switch happens by itself; a test that wants one does it in on_yield.
void pc_raise_yield() {
    simulated_pc.log.push_back(op_event(PcOp::yield));
    if (simulated_pc.on_yield) {
        simulated_pc.on_yield();
    }
}

// 0x0200 is the processor's interrupt flag; 0x0002 is a bit that always reads as 1.
uint16_t pc_flags() { return simulated_pc.interrupts_enabled ? 0x0202 : 0x0002; }

void pc_disable_interrupts() {
    // Logged even when interrupts are already off, so nested critical sections show each of their
    // steps.
    simulated_pc.log.push_back(op_event(PcOp::disable));
    simulated_pc.interrupts_enabled = false;
}

void pc_enable_interrupts() {
    simulated_pc.log.push_back(op_event(PcOp::enable));
    simulated_pc.interrupts_enabled = true;
}

// Time does not pass here: repeated readings give the same count until a test changes it.
TimerReading pc_read_timer() { return simulated_pc.timer; }

uint8_t pc_read_interrupt_controller(uint16_t command_port, uint8_t read_command) {
    if (read_command == PIC_READ_REQUESTS) {
        // Requests are kept for the first controller only, so the second reports none.
        return command_port == 0x20 ? simulated_pc.pic1_requests : 0;
    }
    return command_port == 0xA0 ? simulated_pc.pic2_in_service : simulated_pc.pic1_in_service;
}

#if TICK86_TRACE
// On DOS the trace goes to a file; here the test sees that it was asked to.
void tick86::port_trace_stopped() { ++simulated_pc.trace_stops; }
#endif

FarPointer pc_dos_busy_flag_address() { return DOS_BUSY_FLAG; }

uint8_t pc_far_byte(FarPointer address) {
    // Nothing else of DOS's memory is simulated.
    return address == DOS_BUSY_FLAG ? simulated_pc.in_dos : 0xEE;
}

void pc_raise_dos_idle() { simulated_pc.log.push_back(op_event(PcOp::dos_idle)); }

bool pc_release_time_slice() {
    simulated_pc.log.push_back(op_event(PcOp::time_slice));
    return simulated_pc.time_slice_answered;
}

// Returns at once and delivers nothing; the log entry is the only effect.
void pc_wait_for_interrupt() { simulated_pc.log.push_back(op_event(PcOp::wait)); }

void pc_take_waiting_interrupt() {
    simulated_pc.log.push_back(op_event(PcOp::take_waiting));
    // Only the timer's request is delivered. Its bit is cleared before the service call, so a
    // request raised during the service stays waiting for the next call.
    if ((simulated_pc.pic1_requests & 0x01) != 0) {
        // The timer's request, taken by the tick's entry at vector 0x08 as
        // it finds the port: inside nothing of its own, no task to switch.
        simulated_pc.pic1_requests = static_cast<uint8_t>(simulated_pc.pic1_requests & ~0x01);
        // The service routine is called directly here, so the depth is raised and put back by hand
        // around it.
        port_interrupt_depth = 1;
        port_service_interrupt(TICK_IRQ, static_cast<uint32_t>(Interrupted::other_code));
        port_interrupt_depth = 0;
    }
}

void pc_absorb_timer_request() {
    simulated_pc.log.push_back(op_event(PcOp::absorb_timer_request));
    // The request disappears without the tick being serviced, unlike in pc_take_waiting_interrupt.
    simulated_pc.pic1_requests = static_cast<uint8_t>(simulated_pc.pic1_requests & ~0x01);
}

// Must not return to its caller. on_first_task plays the first task and has to leave through
// port_stop; if it returns, or none is set, the whole test program is aborted.
extern "C" void pc_resume_current_task() {
    simulated_pc.log.push_back(op_event(PcOp::first_task));
    if (simulated_pc.on_first_task) {
        simulated_pc.on_first_task();
    }
    fprintf(stderr, "the simulated first task came back instead of leaving through port_stop\n");
    abort();
}

// The bodies are empty because these entries are needed here only for their addresses, which the
// functions below turn into far pointers.
extern "C" void port_tick_isr() {}
extern "C" void port_yield_isr() {}
extern "C" void port_chained_clock_isr() {}
extern "C" void port_break_key_isr() {}
extern "C" void port_bios_keyboard_hook() {}
extern "C" void port_dos_hook() {}

FarPointer tick_isr_address() {
    // Keeps the low 16 bits of the host address as the offset, so 0x401234 gives 0x1234. The
    // result can be compared with a stored vector but not called.
    return FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(port_tick_isr)),
                      SIMULATED_PROGRAM_SEGMENT};
}

FarPointer break_key_isr_address() {
    return FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(port_break_key_isr)),
                      SIMULATED_PROGRAM_SEGMENT};
}

FarPointer bios_keyboard_hook_address() {
    return FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(port_bios_keyboard_hook)),
                      SIMULATED_PROGRAM_SEGMENT};
}

FarPointer dos_hook_address() {
    return FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(port_dos_hook)),
                      SIMULATED_PROGRAM_SEGMENT};
}

FarPointer yield_isr_address() {
    return FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(port_yield_isr)),
                      SIMULATED_PROGRAM_SEGMENT};
}

FarPointer chained_clock_isr_address() {
    return FarPointer{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(port_chained_clock_isr)),
                      SIMULATED_PROGRAM_SEGMENT};
}
