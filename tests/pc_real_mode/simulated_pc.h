// A simulated PC for the port's logic on the host: the vector table, the
// interrupt flag and a log of everything the port did to the machine.
//
// The first entry into a task (pc_resume_current_task) runs the test's
// `on_first_task` instead: it plays the running tasks and must leave through
// port_stop (or another way out), as a task would.
#ifndef TICK86_TESTS_PC_REAL_MODE_SIMULATED_PC_H
#define TICK86_TESTS_PC_REAL_MODE_SIMULATED_PC_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "pc_hardware.h"

enum class PcOp : uint8_t {
    get_vector,  // a = vector
    set_vector,  // a = vector, b = segment, c = offset
    out_byte,    // a = port, b = value
    chained_clock,
    yield,
    disable,
    enable,
    wait,
    take_waiting,
    absorb_timer_request,
    first_task,
    vector_table_directly,
    dos_idle,     // INT 28h
    time_slice,   // INT 2Fh AX=1680h
    call_handler,  // b = segment, c = offset
};

struct PcEvent {
    PcOp op;
    uint16_t a;
    uint16_t b;
    uint16_t c;

    bool operator==(const PcEvent& other) const {
        return op == other.op && a == other.a && b == other.b && c == other.c;
    }
};

std::string describe(const PcEvent& event);
std::ostream& operator<<(std::ostream& out, const PcEvent& event);

struct SimulatedPc {
    FarPointer vectors[256];
    bool interrupts_enabled;
    // The interrupt controllers' mask registers (ports 0x21 and 0xA1): what
    // IN reads back from them is what OUT last wrote.
    uint8_t pic1_mask;
    uint8_t pic2_mask;
    // Their in-service registers (pc_read_interrupt_controller reads them,
    // not logged), of which a non-specific end-of-interrupt (0x20 to the
    // command port, 0x20 or 0xA0) clears the highest-priority, lowest bit;
    // and the first one's request register, of which
    // pc_take_waiting_interrupt takes the timer's request (bit 0), served as
    // the tick's entry would. Writing counter 0's mode (2 or 3) while the
    // timer's output is low raises it, and with it the timer's request, as
    // an 8254 does.
    uint8_t pic1_in_service;
    uint8_t pic2_in_service;
    uint8_t pic1_requests;
    bool vector_table_directly;
    uint32_t chained_clock_calls;
    std::vector<PcEvent> log;
    std::function<void()> on_first_task;
    // What a read-back of the interval timer gives (not logged: the trace
    // reads it at every event).
    TimerReading timer;
    // Calls of port_trace_stopped.
    int trace_stops;
    // The InDOS flag, at DOS_BUSY_FLAG; whether INT 2Fh AX=1680h is answered.
    uint8_t in_dos;
    bool time_slice_answered;
    // Run by INT 81h, standing for the old clock (for example as a resident
    // hook that enables interrupts and takes a nested tick).
    std::function<void()> on_chained_clock;
    // Answers a handler called through pc_call_interrupt_handler (the BIOS
    // or DOS behind a hooked vector); none: the registers come back as
    // they went.
    std::function<void(FarPointer, PcRegisters&)> on_call_handler;
    // Run at each yield (INT 80h), after it is logged: where a test lets
    // time pass or a key come while a task would sleep.
    std::function<void()> on_yield;
};

// The processor takes a line's request: its in-service bit is set (for IRQ
// 8 to 15 the second controller's, and the cascade's at the first).
void simulated_pc_take_request(uint16_t irq);

inline constexpr uint16_t SIMULATED_PROGRAM_SEGMENT = 0x1F3C;
inline constexpr FarPointer DOS_BUSY_FLAG = {0x0321, 0x00A7};

extern SimulatedPc simulated_pc;

// A fresh machine: vectors 0x08, 0x16, 0x1B, 0x21, 0x80 and 0x81 hold the
// marks below, every other vector 0:0, interrupts enabled, the masks below,
// the log empty, the port's globals at their initial values and no
// application line attached.
void simulated_pc_reset();

inline constexpr FarPointer BIOS_CLOCK = {0xFEA5, 0xF000};
inline constexpr FarPointer FOUND_AT_80 = {0x2222, 0x1111};
inline constexpr FarPointer FOUND_AT_81 = {0x4444, 0x3333};
inline constexpr FarPointer FOUND_AT_1B = {0x6666, 0x5555};
inline constexpr FarPointer BIOS_KEYBOARD = {0xE82E, 0xF000};
inline constexpr FarPointer DOS_SERVICES = {0x1460, 0x0070};

// As a BIOS may leave them: IRQ 0, 1, 2 and 6 unmasked at the first
// controller, every line of the second masked.
inline constexpr uint8_t BIOS_PIC1_MASK = 0xB8;
inline constexpr uint8_t BIOS_PIC2_MASK = 0xFF;

// The handlers' addresses as the port installs them.
FarPointer tick_isr_address();
FarPointer yield_isr_address();
FarPointer chained_clock_isr_address();
FarPointer break_key_isr_address();
FarPointer bios_keyboard_hook_address();
FarPointer dos_hook_address();
// The offset the simulated line entries have: 0x1000 + line.
FarPointer line_entry_address(uint16_t irq);

// Log entries, for building expected sequences.
PcEvent get_vector_event(uint8_t vector);
PcEvent set_vector_event(uint8_t vector, FarPointer handler);
PcEvent out_event(uint16_t port, uint8_t value);
PcEvent op_event(PcOp op);
PcEvent call_handler_event(FarPointer handler);

#endif
