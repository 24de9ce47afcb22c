// Application interrupts on the hosted port, and interrupts injected at
// chosen points for tests.
//
// An application attaches a handler to one of the port's interrupt lines.
// The handler runs as an interrupt does on the PC: with interrupts disabled,
// on the stack of the task it interrupted, between two instructions of that
// task's code; it may call only the kernel's _from_interrupt operations. It
// gives 1 when a task it readied should preempt the interrupted one (the
// switch_wanted of those operations), and the port then selects and switches
// as the handler returns.
//
// A line is raised either by the running code itself (taken at once if it
// has interrupts enabled, otherwise the moment it enables them), or by a
// separate thread standing for a device, which latches the request and
// signals the task thread.
//
// Injection makes the taking point exact without any timing: an interrupt
// (the tick or a line) is armed to be taken at the k-th point, counted from
// arming, at which the running code enables interrupts: an exit_critical
// whose saved state enables them, the end of a yield or of an interrupt
// handler, a task's entry. Sweeping k over every such point of one
// operation reaches each of its windows in turn.
#ifndef TICK86_PORT_HOSTED_LINUX_HOSTED_INTERRUPTS_H
#define TICK86_PORT_HOSTED_LINUX_HOSTED_INTERRUPTS_H

#include <stdint.h>

inline constexpr uint16_t HOSTED_INTERRUPT_LINES = 16;

// Gives 1 when a switch is due.
using HostedInterruptHandler = uint16_t (*)(void* context);

// Attaches the handler of a line (null detaches it; a request on a line
// without handler is dropped). False when the line does not exist.
bool hosted_attach_interrupt(uint16_t line, HostedInterruptHandler handler, void* context);

// Detaches every handler and drops every request still latched.
void hosted_detach_all_interrupts();

// Raises a line from the task thread, at this point of the running code.
// Before the scheduler runs the request is only latched.
void hosted_raise_interrupt(uint16_t line);

// Raises a line from a device thread. Safe from any thread at any time,
// also while the scheduler is not running (the request then waits).
void hosted_raise_interrupt_from_device(uint16_t line);

// The first call of every device thread: keeps the port's signals off it,
// so the tick and device signals always reach the task thread.
void hosted_device_thread_init();

// Times a line's handler has run since the scheduler last started.
uint32_t hosted_interrupts_taken(uint16_t line);

// --- injection at chosen points ----------------------------------------------------
//
// In the test builds only (TICK86_INJECTION 1): the count of enabling points
// costs an increment and a test at every one of them, which a build an
// application ships has no use for.
#if TICK86_INJECTION

// Arms one tick, or one request on `line`, to be taken at the k-th enabling
// point from now (k from 1). Arming again replaces what was armed.
void hosted_inject_tick_at(uint32_t k);
void hosted_inject_interrupt_at(uint16_t line, uint32_t k);

// Drops what is armed and not yet fired.
void hosted_cancel_injection();

// True while an injection is armed and has not fired yet.
bool hosted_injection_armed();

// Enabling points passed since the scheduler last started: the difference
// over one operation tells how many points a sweep has to cover.
uint32_t hosted_enable_points();
#endif

#endif
