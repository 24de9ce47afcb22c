// The PC real-mode port's constants, globals and private operations.
//
// The port takes over the interval timer and three interrupt vectors while
// the scheduler runs and gives them back when it ends:
//
//   port state   port_running  0x08            0x80             0x81
//   not started  0             as DOS left it  as DOS left it   as DOS left it
//   running      1             port_tick_isr   port_yield_isr   old clock handler
//   ended        0             old clock       saved_yield_vector saved_chain_vector
//
// and the timer runs at divisor 1193 (1000 Hz) only while running; it is
// left at divisor 65536, the PC's standard rate, at the end.
#ifndef TICK86_PORT_PC_REAL_MODE_PC_PORT_H
#define TICK86_PORT_PC_REAL_MODE_PC_PORT_H

#include <setjmp.h>
#include <stdint.h>

#include "kernel/kernel_config.h"
#include "pc_hardware.h"

inline constexpr uint8_t TIMER_VECTOR = 0x08;
inline constexpr uint8_t YIELD_VECTOR = 0x80;
inline constexpr uint8_t CHAINED_CLOCK_VECTOR = 0x81;
inline constexpr uint32_t PIT_INPUT_HZ = 1193180;
inline constexpr uint16_t PIT_CONTROL_PORT = 0x43;
inline constexpr uint16_t PIT_COUNTER0_PORT = 0x40;
inline constexpr uint8_t PIT_MODE_SQUARE_WAVE = 0x36;
inline constexpr uint16_t PIC_COMMAND_PORT = 0x20;
inline constexpr uint8_t PIC_END_OF_INTERRUPT = 0x20;

// FLAGS with only the interrupt-enable bit (9) and the always-one bit 1.
inline constexpr uint16_t INITIAL_FLAGS = 0x0202;
inline constexpr uint16_t FLAGS_INTERRUPT_ENABLE = 0x0200;

// --- the saved context frame ----------------------------------------------------
//
// Byte offsets from top_of_stack; every slot is a 16-bit word. The 16-bit
// frame (markers to the local word) keeps its place relative to the stack's
// top word T; below its local word lie the upper halves of the seven 32-bit
// registers the generated code keeps values in, so a new task's top_of_stack
// is T - 54, not T - 40. ESP's upper half is always zero and is not saved.
namespace frame {
inline constexpr uint16_t EDI_HIGH = 0;
inline constexpr uint16_t ESI_HIGH = 2;
inline constexpr uint16_t EBP_HIGH = 4;
inline constexpr uint16_t EBX_HIGH = 6;
inline constexpr uint16_t EDX_HIGH = 8;
inline constexpr uint16_t ECX_HIGH = 10;
inline constexpr uint16_t EAX_HIGH = 12;
inline constexpr uint16_t LOCAL_WORD = 14;
inline constexpr uint16_t DISCARDED_LOW = 16;
inline constexpr uint16_t DISCARDED_HIGH = 18;
inline constexpr uint16_t ES = 20;
inline constexpr uint16_t DS = 22;
inline constexpr uint16_t DI = 24;
inline constexpr uint16_t SI = 26;
inline constexpr uint16_t BP = 28;
inline constexpr uint16_t SP = 30;
inline constexpr uint16_t BX = 32;
inline constexpr uint16_t DX = 34;
inline constexpr uint16_t CX = 36;
inline constexpr uint16_t AX = 38;
inline constexpr uint16_t IP = 40;
inline constexpr uint16_t CS = 42;
inline constexpr uint16_t FLAGS = 44;
// The five marker words of a creation frame: 0x5555 here up to 0x1111 at T.
inline constexpr uint16_t MARKERS = 46;
inline constexpr uint16_t TOP = 54;
}  // namespace frame

// Words of a creation frame, from top_of_stack up to T inclusive.
inline constexpr uint16_t CREATION_FRAME_WORDS = frame::TOP / 2 + 1;

// --- port globals -----------------------------------------------------------------

extern uint16_t port_running;
extern FarPointer saved_yield_vector;
extern FarPointer saved_chain_vector;
extern jmp_buf port_exit_context;
extern int16_t clock_chain_countdown;

// --- private operations -------------------------------------------------------------

// Once per tick, on the chosen task's stack: the end-of-interrupt, or on
// every 55th tick the previous clock handler (which acknowledges the
// interrupt controller itself).
extern "C" void port_chain_system_clock();

// The trace clock's value (timer clocks since the tick began) for a reading
// of the interval timer; trace_clock.cpp, built with tracing only.
uint16_t pc_trace_clock_from(TimerReading reading);

// Gives back vectors 0x08, 0x80, 0x81 and the timer's standard rate if the
// port is running; enables interrupts in any case.
void port_restore_vectors();

void port_set_tick_rate(uint32_t rate);
void port_restore_tick_rate();

// What the Ctrl-C handler (INT 23h) does, decided here: ends the scheduler
// when tasks are running (never returns then), or says what DOS should do.
enum class BreakAction : uint16_t {
    // Nothing of the kernel is installed: DOS's own handling ends the program.
    let_dos_end_program = 0,
    // The vectors are being given back right now: the break is ignored and
    // the program ends by itself a moment later.
    ignore = 1,
};
extern "C" BreakAction port_on_break();

// For exit: gives the PC back if the port is running (from a task, say), so
// DOS never ends the program with the kernel's handlers installed.
extern "C" void port_leave_program();

// The segment and offset words of a pointer into the program's segment;
// the null pointer is 0:0.
inline uint16_t pc_offset_of(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}
inline uint16_t pc_segment_of(const void* pointer) {
    return pointer == nullptr ? 0 : pc_program_segment();
}

#endif
