// What the hosted Linux port offers beyond the port contract: the choice of
// tick source, ticks and interrupts raised by tests, and application
// interrupt handlers.
//
// The port runs every task on the process's main thread. Interrupts are a
// virtual interrupt controller: the per-task interrupt-enable flag is a
// variable saved with each task's context, a request that arrives while it
// is clear is latched and taken the moment it is set again, and the timer
// and device requests arrive as signals whose handler runs the "interrupt"
// on the interrupted task's stack.
#ifndef TICK86_PORT_HOSTED_LINUX_HOSTED_PORT_H
#define TICK86_PORT_HOSTED_LINUX_HOSTED_PORT_H

#include <stdint.h>

// Application interrupt lines and injection at chosen points.
#include "port/hosted_linux/hosted_interrupts.h"
// Catch-up limit, speed, stop-at tick and the environment's choices.
#include "port/hosted_linux/hosted_time.h"

enum class HostedTickSource : uint8_t {
    // A POSIX timer at TICKS_PER_SECOND; the idle task sleeps until the next
    // wake-up is due. The default.
    real_time,
    // No timer: ticks come only from hosted_raise_tick.
    manual,
    // Time jumps to the next wake-up whenever only the idle task can run, so
    // a simulation runs as fast as the processor allows and is reproducible.
    // A real-time watchdog still raises ticks while tasks keep the processor
    // busy, so a task that busy-waits does not freeze time.
    virtual_time,
};

// Chosen before scheduler_start; it holds until it is changed.
void hosted_set_tick_source(HostedTickSource source);
HostedTickSource hosted_tick_source();

// Raises one tick as an interrupt at this point of the calling code: taken at
// once if interrupts are enabled, otherwise when they are enabled again.
// Before the scheduler starts (and after it ends) the tick is dropped: there
// is no task for it to interrupt, and time begins at the start.
void hosted_raise_tick();

// True while the running code has interrupts enabled.
bool hosted_interrupts_enabled();

// Ticks the port has taken since the scheduler last started (each ran
// kernel_tick), and ticks raised but not yet taken.
uint32_t hosted_ticks_taken();
uint32_t hosted_ticks_pending();

#endif
