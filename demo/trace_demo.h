// The demonstration with its trace: the demo's two tasks and a third that
// ends the run after a fixed number of ticks, so that both ports trace the
// same stretch of the same program.
#ifndef TICK86_DEMO_TRACE_DEMO_H
#define TICK86_DEMO_TRACE_DEMO_H

#include "kernel/kernel_state.h"

// "Stopper" ends the scheduler at this tick, after the demo's tasks have
// printed their lines of that tick.
inline constexpr TickType TRACE_DEMO_TICKS = 2000;

// Creates "Task 1", "Task 2" and "Stopper" and runs the scheduler until
// "Stopper" ends it. Gives true if that is how it ended.
bool trace_demo_run();

#endif
