// Shared between the files of the hosted port; nothing outside it uses this.
#ifndef TICK86_PORT_HOSTED_LINUX_HOSTED_INTERNAL_H
#define TICK86_PORT_HOSTED_LINUX_HOSTED_INTERNAL_H

#include <signal.h>
#include <stdint.h>

#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"

// The register switch (context_switch.S): besides the callee-saved
// registers it keeps each side's floating-point control state and errno,
// read through hosted_errno_slot, the address of the thread's errno.
extern "C" void hosted_switch_context(void** save_sp, void* load_sp);
extern "C" __attribute__((visibility("hidden"))) int* hosted_errno_slot;

// The interrupt flag, the pending requests and the inline critical sections
// are in port_inline.h, which port/port.h brings in.

namespace tick86::hosted {

inline void raise_ticks(uint32_t count) {
    __atomic_fetch_add(&pending.ticks, count, __ATOMIC_SEQ_CST);
}

// Tick-source hooks, called with interrupts disabled.
void tick_source_start();
void tick_source_stop();

// Application interrupt lines (app_interrupts.cpp). take_one_line takes
// the lowest of the lines in `raised`, a look at pending.lines that found
// one at least, while the scheduler runs, with interrupts disabled: it runs
// that line's handler and gives true when the handler asks for a switch.
bool take_one_line(uint32_t raised);
void latch_line(uint16_t line);
int device_signal();
void lines_start();
void lines_stop();

// Time control (time_control.cpp), read by the tick sources.
extern uint32_t catch_up_limit;
extern double time_ratio;
extern uint32_t stop_at_tick;
extern HostedClock clock_override;

// True when the tick just taken is one the scheduler ends at.
bool stop_due();

// Port signal handlers running on the running code's stack (stack_switch.cpp).
// Each context keeps its own count across a switch. Only the outermost
// handler takes interrupts; one that finds itself nested on top of another
// handler's frame only latches its request and returns.
//
// How the frames stay bounded. The handlers run with both port signals
// blocked (the system blocks them as it builds the frame), so no second
// frame lands on a handler that is running as delivered. A handler may
// switch to another task and leave its frame behind: that is the one frame
// a task keeps while it is switched out. When the task is resumed by a
// switch from code that runs with the signals unblocked, its handler
// finishes unblocked, and one more signal may land on top of it; that one
// is nested, latches and returns, blocked meanwhile. So a task's stack holds
// at most PORT_SIGNAL_FRAMES_MAX frames at once, whatever the load. A switch
// that leaves a handler for code outside any handler unblocks the signals
// for that code: the only system call on a switch, and only on one that a
// signal made.
//
// Both depths, the port signal handlers' and the line handlers' (how many
// line handlers the running context is inside), are part of the running
// context: each switch keeps the outgoing one's and takes up the incoming
// one's (stack_switch.cpp), a new task starts at 0, and so does a start.
// They share one word, so code at task level, where both are 0, finds that
// out with one look.
struct alignas(4) ContextDepths {
    volatile uint16_t signal;
    uint16_t handler;
};
extern ContextDepths depths;

// Both depths at once, the signal handlers' in the low half: 0 at task
// level.
using DepthsWord = volatile uint32_t __attribute__((may_alias));
inline uint32_t depths_word() { return *reinterpret_cast<DepthsWord*>(&depths); }
// depths_word() == 0, asked with one compare of the word in memory (a
// compiler loads it into a register first, an instruction more on every
// yield).
inline bool at_task_level() {
    bool inside_a_handler;
    asm("cmpl $0, %1" : "=@ccnz"(inside_a_handler) : "m"(depths));
    return !inside_a_handler;
}
// depths.signal != 0, asked with one compare in memory, whose answer a
// store of the depths right after it leaves in the flags.
inline bool inside_a_signal_handler() {
    bool inside;
    asm volatile("cmpw $0, %1" : "=@ccnz"(inside) : "m"(depths.signal) : "memory");
    return inside;
}
inline void set_depths_word(uint32_t word) { *reinterpret_cast<DepthsWord*>(&depths) = word; }
inline uint16_t signal_depth_of(uint32_t word) { return static_cast<uint16_t>(word); }

void unblock_port_signals();
sigset_t port_signal_set();

// The first and last steps of each port signal handler. True for the
// outermost handler, the only one that may take interrupts.
inline bool enter_port_handler() {
    return __atomic_add_fetch(&depths.signal, 1, __ATOMIC_SEQ_CST) == 1;
}
inline void leave_port_handler() { __atomic_sub_fetch(&depths.signal, 1, __ATOMIC_SEQ_CST); }

// Catches an overflow into the protected page below a task stack and
// reports it (stack_guard.cpp). Installed at each start; the end puts back
// the fault disposition and the alternate signal stack found.
void stack_guard_install();
void stack_guard_remove();

// Counters for tests and benchmarks.
extern uint32_t ticks_taken;

}  // namespace tick86::hosted

#endif
