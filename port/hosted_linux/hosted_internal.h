// Shared between the files of the hosted port; nothing outside it uses this.
#ifndef TICK86_PORT_HOSTED_LINUX_HOSTED_INTERNAL_H
#define TICK86_PORT_HOSTED_LINUX_HOSTED_INTERNAL_H

#include <stdint.h>

#include "port/hosted_linux/hosted_port.h"

extern "C" void hosted_switch_context(void** save_sp, void* load_sp);

namespace hosted {

// The running code's virtual interrupt-enable flag. Each task keeps its own
// value on its stack across a switch; the variable holds the running one's.
extern volatile uint16_t interrupts_enabled;

// Ticks raised and not yet taken. Raised by the signal handler, by the idle
// wait and by tests; taken by take_interrupts. Every change is one atomic
// read-modify-write, so a signal cannot split it.
extern uint32_t pending_ticks;

// Application interrupt lines raised and not yet taken, one bit each; set
// by the task thread and by device threads, taken by take_interrupts, but
// only while `lines_live` says the scheduler runs: before that there is no
// task for a handler to interrupt, and a request waits.
extern uint32_t pending_lines;
extern volatile uint16_t lines_live;

// One indivisible exchange: a signal sees either the old or the new value.
inline uint16_t exchange_interrupts_enabled(uint16_t value) {
    return __atomic_exchange_n(&interrupts_enabled, value, __ATOMIC_SEQ_CST);
}

inline bool any_pending() {
    return __atomic_load_n(&pending_ticks, __ATOMIC_SEQ_CST) != 0 ||
           (lines_live != 0 && __atomic_load_n(&pending_lines, __ATOMIC_SEQ_CST) != 0);
}

inline void raise_ticks(uint32_t count) {
    __atomic_fetch_add(&pending_ticks, count, __ATOMIC_SEQ_CST);
}

// Takes every pending interrupt, one by one, each as if it had interrupted
// the code running now. Called with interrupts disabled by the caller that
// found them enabled; returns with them enabled.
void take_interrupts();

// Enables interrupts, taking at once whatever became pending meanwhile.
void enable_interrupts_and_take_pending();

// Tick-source hooks, called with interrupts disabled.
void tick_source_start();
void tick_source_stop();

// Application interrupt lines (app_interrupts.cpp). take_one_line runs the
// handler of the lowest pending line, with interrupts disabled.
enum TakenLine : uint16_t { TOOK_NOTHING, TOOK_INTERRUPT, TOOK_INTERRUPT_WANTING_SWITCH };
uint16_t take_one_line();
void latch_line(uint16_t line);
int device_signal();
void lines_start();
void lines_stop();

// Injection at chosen enabling points (injection.cpp). Every place where the
// running code enables interrupts calls note_enable_point just before, with
// them still disabled.
extern uint32_t enable_points;
extern uint32_t injection_countdown;
void fire_injection();
inline void note_enable_point() {
    ++enable_points;
    if (injection_countdown != 0 && --injection_countdown == 0) {
        fire_injection();
    }
}

// Counters for tests and benchmarks.
extern uint32_t ticks_taken;

}  // namespace hosted

#endif
