// Shared between the files of the hosted port; nothing outside it uses this.
#ifndef TICK86_PORT_HOSTED_LINUX_HOSTED_INTERNAL_H
#define TICK86_PORT_HOSTED_LINUX_HOSTED_INTERNAL_H

#include <stdint.h>

#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"

extern "C" void hosted_switch_context(void** save_sp, void* load_sp);

// The interrupt flag, the pending requests and the inline critical sections
// are in port_inline.h, which port/port.h brings in.

namespace hosted {

inline void raise_ticks(uint32_t count) {
    __atomic_fetch_add(&pending_ticks, count, __ATOMIC_SEQ_CST);
}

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

// Time control (time_control.cpp), read by the tick sources.
extern uint32_t catch_up_limit;
extern double time_ratio;
extern uint32_t stop_at_tick;
extern HostedClock clock_override;

// True when the tick just taken is one the scheduler ends at.
bool stop_due();

// Counters for tests and benchmarks.
extern uint32_t ticks_taken;

}  // namespace hosted

#endif
