// The hosted port's critical sections, inline: in the common case entering
// is a load and a store of the running task's interrupt flag, and leaving is
// a store and one look at the pending requests. Only a request that is
// pending when interrupts come back on takes the out-of-line path.
#ifndef TICK86_PORT_HOSTED_LINUX_PORT_INLINE_H
#define TICK86_PORT_HOSTED_LINUX_PORT_INLINE_H

// The end of port/port.h, which includes this file last; included first,
// this brings port.h in ahead of it.
#include "port/port.h"

#include <stdint.h>

namespace tick86::hosted {

// The running code's virtual interrupt-enable flag. Each task keeps its own
// value on its stack across a switch; the variable holds the running one's.
// A full word: a 16-bit store of a constant is an instruction with a
// prefix the processor decodes slowly, so the compiler would build the
// constant in a register first, an instruction more at every change.
extern volatile uint32_t interrupts_enabled;

// The requests raised and not yet taken, side by side in one aligned
// doubleword, so that every enabling point asks whether anything at all is
// pending with one load.
struct alignas(8) PendingRequests {
    // Ticks: raised by the signal handler, by the idle wait and by tests;
    // taken by take_interrupts. Every change is one atomic
    // read-modify-write, so a signal cannot split it.
    uint32_t ticks;
    // Application interrupt lines, one bit each: set by the task thread and
    // by device threads, taken by take_interrupts.
    uint32_t lines;
};
extern PendingRequests pending;

// 1 while the scheduler runs. Only then is anything taken, a tick or a
// line: before that there is no task for a handler to interrupt, and no
// tick may run kernel_tick and switch the program's main flow into a task.
// A line raised meanwhile waits for the next start; a tick is dropped,
// since time begins at the start.
extern volatile uint16_t interrupts_live;

// Injection at chosen enabling points (injection.cpp), in the test builds
// only (TICK86_INJECTION): every place where the running code enables
// interrupts calls note_enable_point just before, with them still disabled.
// Elsewhere the call is nothing at all.
#if TICK86_INJECTION
extern uint32_t enable_points;
extern uint32_t injection_countdown;
void fire_injection();
#endif

// Takes every pending interrupt, one by one, each as if it had interrupted
// the code running now. Called with interrupts disabled by the caller that
// found them enabled; returns with them enabled.
void take_interrupts();

inline void compiler_barrier() { asm volatile("" ::: "memory"); }

// One indivisible exchange: a signal sees either the old or the new value.
inline uint32_t exchange_interrupts_enabled(uint32_t value) {
    return __atomic_exchange_n(&interrupts_enabled, value, __ATOMIC_SEQ_CST);
}

// interrupts_live != 0, asked with one compare in memory (a compiler loads
// a volatile into a register first).
inline bool scheduler_live() {
    bool live;
    asm volatile("cmpw $0, %1" : "=@ccnz"(live) : "m"(interrupts_live) : "memory");
    return live;
}

// Both words in one look: one compare of the aligned doubleword in memory,
// which the processor reads whole (a compiler would load it into a
// register first). A compiler barrier as well: the look stays after the
// store that enabled interrupts. Whether the scheduler runs is asked only
// when something is pending (before the start a line may wait latched).
inline bool any_pending() {
    bool raised;
    asm volatile("cmpq $0, %1" : "=@ccnz"(raised) : "m"(pending) : "memory");
    return raised && scheduler_live();
}

inline void note_enable_point() {
#if TICK86_INJECTION
    ++enable_points;
    if (injection_countdown != 0 && --injection_countdown == 0) {
        fire_injection();
    }
#endif
}

// The out-of-line end of enabling with a request pending: the exchange
// settles a race with a signal that took the request first.
void take_pending_at_enable();

// Sets the flag and takes at once whatever became pending meanwhile.
inline void set_enabled_and_take_pending() {
    interrupts_enabled = 1;
    if (any_pending()) [[unlikely]] {
        take_pending_at_enable();
    }
}

// Enables interrupts, taking at once whatever became pending meanwhile.
inline void enable_interrupts_and_take_pending() {
    compiler_barrier();
    note_enable_point();
    set_enabled_and_take_pending();
    compiler_barrier();
}

}  // namespace tick86::hosted

namespace tick86 {

inline CriticalState enter_critical() {
    const CriticalState saved = static_cast<CriticalState>(hosted::interrupts_enabled);
    hosted::interrupts_enabled = 0;
    hosted::compiler_barrier();
    return saved;
}

inline void exit_critical(CriticalState saved) {
    if (saved != 0) {
        hosted::enable_interrupts_and_take_pending();
    } else {
        hosted::compiler_barrier();
        hosted::interrupts_enabled = 0;
    }
}

// The stack pointer of a task being switched away from: the code runs on
// its stack until the register switch, a few frames below this point.
inline const void* port_switch_stack_pointer(const TaskControlBlock* outgoing) {
    (void)outgoing;
    void* sp;
    asm volatile("movq %%rsp, %0" : "=r"(sp));
    return sp;
}

#if TICK86_TRACE
inline CriticalState port_trace_enter() { return enter_critical(); }

// Not an enabling point: injection and its counts see a traced build as an
// untraced one.
inline void port_trace_exit(CriticalState saved) {
    hosted::compiler_barrier();
    if (saved != 0) {
        hosted::set_enabled_and_take_pending();
    } else {
        hosted::interrupts_enabled = 0;
    }
    hosted::compiler_barrier();
}
#endif

}  // namespace tick86

#endif
