// The thin layer between the PC port's logic and the machine: port writes,
// the DOS vector services, software interrupts, the interrupt flag and the
// one piece of hand assembly that enters a task.
//
// On DOS these are single instructions or INT 21h calls (dos/hardware.cpp,
// dos/handlers.S). The host tests link a simulated PC in their place, so the
// port's logic (frames, start and end, the clock chaining) is compiled and
// checked on the host against a log of what it did to the machine.
#ifndef TICK86_PORT_PC_REAL_MODE_PC_HARDWARE_H
#define TICK86_PORT_PC_REAL_MODE_PC_HARDWARE_H

#include <stdint.h>

// A real-mode address as the interrupt vector table holds it: offset first.
struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

inline bool operator==(FarPointer a, FarPointer b) {
    return a.offset == b.offset && a.segment == b.segment;
}

// The program's one segment: a .COM has CS = DS = ES = SS.
uint16_t pc_program_segment();

// OUT to and IN from an I/O port. On the machine each is its one
// instruction, inline: the tick acknowledges through pc_out_byte, and a
// call would cost it more than the write. The host tests, which define
// TICK86_PC_SIMULATED, link the simulated PC's.
#if defined(TICK86_PC_SIMULATED)
void pc_out_byte(uint16_t port, uint8_t value);
uint8_t pc_in_byte(uint16_t port);
#else
inline void pc_out_byte(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline uint8_t pc_in_byte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}
#endif

// A register of the interrupt controller at a command port (0x20, 0xA0),
// chosen by its read command; reads of that port give the request register
// again after, as the BIOS leaves it.
inline constexpr uint8_t PIC_READ_REQUESTS = 0x0A;
inline constexpr uint8_t PIC_READ_IN_SERVICE = 0x0B;
uint8_t pc_read_interrupt_controller(uint16_t command_port, uint8_t read_command);

// Counter 0 of the interval timer, latched together with its status by
// the read-back command (an 8254's, as every AT has). The status's bit 7 is
// the counter's output; the count is what it held at the latch.
struct TimerReading {
    uint8_t status;
    uint16_t count;
};
TimerReading pc_read_timer();

// INT 21h function 35h and function 25h; or, once
// pc_use_vector_table_directly has been called, plain reads and writes of
// the vector table at 0000:0000 with interrupts disabled, for the one place
// where DOS may not be called (its critical-error handler).
FarPointer pc_get_vector(uint8_t vector);
void pc_set_vector(uint8_t vector, FarPointer handler);
void pc_use_vector_table_directly();

// The registers a BIOS or DOS service takes and gives, and FLAGS as it
// returned them (carry in bit 0, zero in bit 6).
struct PcRegisters {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t flags;
};
inline constexpr uint16_t PC_FLAGS_CARRY = 0x0001;
inline constexpr uint16_t PC_FLAGS_ZERO = 0x0040;

// Calls an interrupt handler as the processor would (FLAGS pushed, a far
// call, interrupts as the caller has them), with these registers in and
// its results out: the handler found at a vector the port hooked, reached
// without passing through the port's own hook again.
void pc_call_interrupt_handler(FarPointer handler, PcRegisters& registers);

// INT 81h: the clock handler that was in force before the start.
void pc_raise_chained_clock();
// INT 80h: the yield.
void pc_raise_yield();

// The FLAGS register; CLI; STI; and STI, HLT, CLI (waits for an interrupt
// and takes it, then disables again; the tick that ends it may switch
// tasks before it returns).
uint16_t pc_flags();
void pc_disable_interrupts();
void pc_enable_interrupts();
void pc_wait_for_interrupt();
// STI, NOP, CLI: takes an interrupt that is waiting, if one is, and never
// waits for one.
void pc_take_waiting_interrupt();
// With interrupts disabled and the timer's request waiting at the first
// controller: STI, NOP, CLI with vector 0x08 pointing, for that moment, at
// an entry that only ends the request (a specific end-of-interrupt), so
// that no handler counts it. The vector table is written directly, the
// vector put back as it was.
void pc_absorb_timer_request();

// For the idle wait (idle.cpp). INT 21h function 34h: where DOS keeps its
// InDOS flag, non-zero while a DOS call is under way; a byte read through
// a far pointer; INT 28h, DOS's idle call, which gives resident programs
// their background time (raised as it is, a hook may enable interrupts);
// and INT 2Fh AX=1680h with interrupts enabled, disabled again after: gives
// the rest of the time slice back to a host that runs the program in a
// window, true when the host answered (AL = 0).
FarPointer pc_dos_busy_flag_address();
uint8_t pc_far_byte(FarPointer address);
void pc_raise_dos_idle();
bool pc_release_time_slice();

// Loads SS:SP from current_task's top_of_stack and carries out the restore
// sequence: the task continues from its frame and this never returns.
extern "C" [[noreturn]] void pc_resume_current_task();

// The handlers the port installs. Entered by the processor only.
extern "C" void port_tick_isr();
extern "C" void port_yield_isr();
extern "C" void port_chained_clock_isr();
extern "C" void port_break_key_isr();

// The entry of an application's interrupt request line (1 to 15 but 2),
// which the port installs at the line's vector when a handler is attached.
FarPointer pc_irq_entry_address(uint16_t irq);

#endif
