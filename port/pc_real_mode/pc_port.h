// The PC real-mode port's constants, globals and private operations.
//
// The port takes over the interval timer and four interrupt vectors while
// the scheduler runs and gives them back when it ends:
//
//   port state   port_running  0x08            0x80             0x81
//   not started  0             as DOS left it  as DOS left it   as DOS left it
//   running      1             port_tick_isr   port_yield_isr   port_chained_clock_isr
//   ended        0             port_old_clock  saved_yield_vector saved_chain_vector
//
// The fourth is 0x1B, the BIOS's Ctrl-Break call: port_break_key_isr while
// running, saved_break_key_vector again at the end.
//
// While running, INT 80h and INT 81h raised by code that is not the
// program's (a resident program's own callers) go on to saved_yield_vector
// and saved_chain_vector; the program's INT 81h reaches port_old_clock.
//
// The timer runs at divisor 1193 (1000 Hz) only while running; it is
// left at divisor 65536, the PC's standard rate, at the end. The vectors of
// application interrupt lines (pc_interrupts.h) go back at every end too.
#ifndef TICK86_PORT_PC_REAL_MODE_PC_PORT_H
#define TICK86_PORT_PC_REAL_MODE_PC_PORT_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "entry_constants.h"
#include "kernel/kernel_config.h"
#include "pc_hardware.h"
#include "port_config.h"

// The PC port's own code, at global scope, sees the kernel's names.
using namespace tick86;

inline constexpr uint8_t TIMER_VECTOR = 0x08;
inline constexpr uint8_t YIELD_VECTOR = 0x80;
inline constexpr uint8_t CHAINED_CLOCK_VECTOR = 0x81;
inline constexpr uint8_t BREAK_KEY_VECTOR = 0x1B;
inline constexpr uint32_t PIT_INPUT_HZ = 1193180;
inline constexpr uint16_t PIT_CONTROL_PORT = 0x43;
inline constexpr uint16_t PIT_COUNTER0_PORT = 0x40;
inline constexpr uint8_t PIT_MODE_SQUARE_WAVE = 0x36;
// Shared with the tick entry's quick way in handlers.S.
inline constexpr uint16_t PIC_COMMAND_PORT = PORT_PIC_COMMAND_PORT;
inline constexpr uint8_t PIC_END_OF_INTERRUPT = PORT_PIC_END_OF_INTERRUPT;

// The timer's divisor while the kernel runs, and the divisor of the PC's
// standard rate, the one the old clock handler counts time in.
inline constexpr uint32_t KERNEL_TICK_DIVISOR = PIT_INPUT_HZ / TICKS_PER_SECOND;
inline constexpr uint32_t STANDARD_TICK_DIVISOR = PORT_STANDARD_TICK_DIVISOR;
static_assert(KERNEL_TICK_DIVISOR > 0 && KERNEL_TICK_DIVISOR < STANDARD_TICK_DIVISOR);
// The quick way's figure is written out for the assembler; it must be the
// one the rate gives.
static_assert(KERNEL_TICK_DIVISOR == PORT_KERNEL_TICK_DIVISOR);

// The interval timer raises IRQ 0.
inline constexpr uint16_t TICK_IRQ = 0;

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

// A switch's frame, from top_of_stack up to FLAGS: what the stack check
// counts as taken from the room kept for a foreign handler.
static_assert(frame::FLAGS + 2 == PORT_SWITCH_FRAME_WORDS * 2);

// The entry check's figures, as the assembler sees them.
static_assert(PORT_ENTRY_CHECK_MARGIN_WORDS * PORT_STACK_WORD_BYTES ==
              PORT_ENTRY_CHECK_MARGIN_BYTES);

// Words of a creation frame, from top_of_stack up to T inclusive.
inline constexpr uint16_t CREATION_FRAME_WORDS = frame::TOP / 2 + 1;
// A running task keeps the markers above its stack pointer and has one
// frame of the same size below it when switched away from.
static_assert(PORT_SAVED_CONTEXT_WORDS == CREATION_FRAME_WORDS);

// --- port globals -----------------------------------------------------------------

extern uint16_t port_running;
extern FarPointer saved_yield_vector;
extern FarPointer saved_chain_vector;
// The clock handler found at vector 0x08 at the start.
extern FarPointer port_old_clock;
extern FarPointer saved_break_key_vector;
extern jmp_buf port_exit_context;

// Timer input cycles that have passed since the old clock handler last ran:
// each tick adds KERNEL_TICK_DIVISOR, each call of the old handler takes
// STANDARD_TICK_DIVISOR off. The old handler thus runs at its own rate on
// average, 54 or 55 ticks apart, and the time of day keeps step.
extern uint32_t clock_chain_owed;

// --- the interrupt entries' state -------------------------------------------------

// What an entry found it had interrupted (dos/handlers.S decides).
enum class Interrupted : uint32_t {
    // A task's own code: its frame is saved on its stack; a switch may follow.
    task = PORT_INTERRUPTED_TASK,
    // Anything else outside the port's entries: no switch.
    other_code = PORT_INTERRUPTED_OTHER_CODE,
    // The code of an entry, reached while the old clock ran with interrupts
    // enabled: no switch, and the old clock is not raised again.
    nested_handler = PORT_INTERRUPTED_NESTED_HANDLER,
};

// Entries inside one another: 0 at task level, 1 on the interrupt stack,
// 2 on the nested stack. Nothing nests deeper: only the old clock and the
// handler found at a chained line (at 1) may enable interrupts, and
// nothing at 2 does (a chained line's previous handler run there may; a
// tick it lets in is owed, see below).
inline constexpr uint16_t PORT_INTERRUPT_LEVELS = 2;
extern uint16_t port_interrupt_depth;

// What a tick must see to before its usual work, side by side in one
// 32-bit word so that the tick's entry asks about both with one compare
// (dos/handlers.S, port_service_tick_from_task):
//  - ticks_owed: if something on the nested stack enables interrupts (no
//    handler may), a request that comes then has no stack to run on: it is
//    acknowledged and dropped. A dropped tick is owed and counted at the
//    next tick; other dropped requests are only counted
//    (port_requests_dropped).
//  - break_pending: set by the Ctrl-Break handler (INT 1Bh), which the BIOS
//    raises from inside its keyboard interrupt, on whatever stack that
//    interrupted: nothing can be ended from there. The next tick that finds
//    a task's own code ends the scheduler with scheduler_stop, so a break is
//    honoured within a tick while the tasks only compute, and as soon as a
//    DOS or BIOS call returns to its task otherwise. Cleared at every start.
struct alignas(4) PortTickNotes {
    uint16_t ticks_owed;
    uint16_t break_pending;
};
extern "C" PortTickNotes port_tick_notes;
static_assert(sizeof(PortTickNotes) == 4, "the tick's entry reads both notes as one 32-bit word");
static_assert(offsetof(PortTickNotes, ticks_owed) == PORT_TICK_NOTES_TICKS_OWED &&
                  offsetof(PortTickNotes, break_pending) == PORT_TICK_NOTES_BREAK_PENDING,
              "the entries' offsets of the notes");
extern uint16_t port_requests_dropped;
// Counted for pc_spurious_interrupts.
extern uint16_t port_spurious_interrupts;

// The request line each level is serving until its end-of-interrupt has
// been sent (NO_SOURCE afterwards), so a way out taken from inside a
// handler can acknowledge the controllers.
inline constexpr uint8_t NO_SOURCE = 0xFF;
extern uint8_t port_sources_in_service[PORT_INTERRUPT_LEVELS + 1];

// The port's two stacks. All kernel code run by the handlers, the old clock
// and the resident hooks it calls, and application interrupt handlers run
// on these, never on a task's stack.
inline constexpr uint16_t INTERRUPT_STACK_BYTES = PORT_INTERRUPT_STACK_BYTES;
inline constexpr uint16_t NESTED_STACK_BYTES = PORT_NESTED_STACK_BYTES;
extern "C" uint8_t port_interrupt_stack[INTERRUPT_STACK_BYTES];
extern "C" uint8_t port_nested_stack[NESTED_STACK_BYTES];

// Checked build: the fatal fault of a stack found below its limit at a
// function entry (dos/entry_check.S calls it, on a stack of its own, with
// interrupts disabled): `stack` is one of the PORT_OVERFLOW_ON_ codes.
extern "C" [[noreturn]] void port_stack_overflow_at_entry(uint32_t stack);

// Checked build: a stack_overflow fault when the guard words at the low end
// of the interrupt stack or of the nested stack have lost their paint.
// Called on the way out of the entries, on the interrupt stack.
void port_check_own_stacks();

// The second return of port_exit_context's setjmp: 1 from port_stop; from
// a fatal fault, whose handler has not run yet; from the default end of a
// fault, to be reported once the PC is back. The fault waits in
// pending_fault.
inline constexpr int PORT_EXIT_AT_FAULT = 2;
inline constexpr int PORT_EXIT_TO_REPORT = 3;
struct KernelFault;
extern const KernelFault* pending_fault;

// --- private operations -------------------------------------------------------------

// What an interrupt entry does on the port's stack (see interrupts.cpp):
// `source` is the request line (TICK_IRQ for the timer), `interrupted` an
// Interrupted value. Interrupts are disabled on entry and on return.
extern "C" void port_service_interrupt(uint32_t source, uint32_t interrupted);

// The same for the commonest case, a tick that interrupted a task's own
// code: without arguments, so that the path taken 1000 times a second keeps
// no register across its calls.
extern "C" void port_service_tick_from_task();

// Once per tick: owes the old clock one tick's period and raises it through
// vector 0x81 when a whole standard period is owed and `may_raise` (it then
// acknowledges the interrupt controller itself); else sends the
// end-of-interrupt command.
void port_chain_system_clock(bool may_raise);

// The trace clock's value (timer clocks since the tick began) for a reading
// of the interval timer; trace_clock.cpp, built with tracing only.
uint16_t pc_trace_clock_from(TimerReading reading);

// Gives back vectors 0x08, 0x80, 0x81 and the timer's standard rate if the
// port is running; enables interrupts in any case.
void port_restore_vectors();

// Puts the PC back as it was before the program took it over, from any way
// out (scheduler end, break, exit, a critical error, a fault), at any time
// and as often as called: ends the scheduler, acknowledges the interrupt
// controllers for requests that a handler calling this was serving, gives
// every attached application line its vector and mask back, then vectors
// 0x08, 0x80, 0x81 and the timer's rate if the port runs. Returns with
// interrupts enabled and port_running 0.
void port_restore_pc();

// Runs and forgets every registered device give-back (pc_add_give_back),
// newest first. pc_detach_all_interrupts starts with it, through the
// pointer that the first pc_add_give_back sets: a program that registers
// none does not carry the list's code.
void pc_run_give_backs();
extern void (*pc_give_backs_runner)();

// Sends the end-of-interrupt for every request that the entries the caller
// is nested in have not acknowledged yet, and leaves them (depth 0).
void port_acknowledge_interrupts_in_service();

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

// For exit: gives the PC back (port_restore_pc), so DOS never ends the
// program with the kernel's handlers installed.
extern "C" void port_leave_program();

// DOS's critical-error handler (INT 24h) asks here what to answer, with the
// AH that DOS gave it. Gives the AL to return: "fail" (3) where DOS offers
// it; otherwise DOS is about to end the program, so the PC is given back
// first (without DOS calls, which are not allowed there) and the answer is
// "abort" (2).
inline constexpr uint8_t CRITICAL_ERROR_FAIL_OFFERED = 0x08;
inline constexpr uint8_t CRITICAL_ERROR_ABORT = 2;
inline constexpr uint8_t CRITICAL_ERROR_FAIL = 3;
extern "C" uint8_t port_on_critical_error(uint8_t dos_ah);

// The idle wait's view of DOS and of a host (idle.cpp): the InDOS flag,
// located at every start, and whether INT 2Fh AX=1680h was answered.
extern FarPointer port_dos_busy_flag;
enum class TimeSliceHost : uint8_t { not_asked, present, absent };
extern TimeSliceHost port_time_slice_host;

// The DOS version found at start-up (major in the high byte); set by the
// start-up. Versions before 3.0 cannot answer "fail"; the start-up refuses
// them. Before 3.1 DOS does not say which answers it offers, and "fail" is
// taken as offered.
extern uint16_t pc_dos_version;
inline constexpr uint16_t PC_DOS_FIRST_SUPPORTED = 0x0300;
inline constexpr uint16_t PC_DOS_REPORTS_ANSWERS = 0x030A;

// The segment and offset words of a pointer into the program's segment;
// the null pointer is 0:0.
inline uint16_t pc_offset_of(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}
inline uint16_t pc_segment_of(const void* pointer) {
    return pointer == nullptr ? 0 : pc_program_segment();
}

#endif
