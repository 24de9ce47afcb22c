// The port contract: every operation the kernel needs from the platform.
//
// The kernel calls nothing else of the machine. A port provides all of these
// (the hosted Linux port in port/hosted_linux/, the PC real-mode port in
// port/pc_real_mode/); one that leaves any out does not link.
//
// Interrupt state is a value: enter_critical gives the state it found and
// exit_critical puts it back, so pairs nest and the state belongs to the
// task that saved it (on the PC it is the FLAGS word, pushed and popped).
#ifndef TICK86_PORT_PORT_H
#define TICK86_PORT_PORT_H

#include <stdint.h>

#include "kernel/task_record.h"
// The selected port's constants (PORT_MIN_STACK_WORDS), found on the include
// path that the build gives the chosen port.
#include "port_config.h"

// Saved interrupt-enable state: non-zero when interrupts were enabled.
using CriticalState = uint16_t;

struct KernelFault;

// The port's operations are the kernel's, in its namespace; the critical
// section is the application's too, at global scope (below).
namespace tick86 {

// Masks every interrupt whose handler calls into the kernel and gives the
// state found. Callable at task level at any time, also before the start.
// A port may define this pair inline in its port_inline.h (included at the
// end of this header), since the kernel enters them on every list change.
CriticalState enter_critical();

// Puts back a state given by enter_critical. When that enables interrupts,
// an interrupt that was held pending meanwhile is taken here, at once.
void exit_critical(CriticalState saved);

// The plain disable and enable that scheduler start and end use: no state is
// kept, because nothing restores it.
void port_disable_interrupts();
void port_enable_interrupts();

// For the checks: whether the running code has interrupts enabled, and
// whether it is an interrupt handler the port runs (a port that cannot tell
// gives false; its handlers still run with interrupts disabled).
bool port_interrupts_enabled();
bool port_in_interrupt();

// For the checks: whether the caller runs on a thread the kernel does not
// schedule (on the host, a device thread, which may only raise interrupt
// lines). A port without threads gives false.
bool port_in_foreign_thread();

// Lays down, below `top` inside the task's own stack area, a context whose
// first resumption calls task_function(parameter) with interrupts enabled.
// Gives the value for the task's top_of_stack. Uses no other memory.
void* port_init_task_frame(void* top, TaskFunction task_function, void* parameter);

// From task level only, while the scheduler runs: saves the caller's whole
// context (its interrupt state included) into current_task->top_of_stack,
// calls task_select_next and resumes whatever current_task then names. It
// returns when the caller is next chosen, with its interrupt state as it was.
void port_yield();

// Starts the tick and enters current_task for the first time. Called with
// interrupts disabled. Returns 0, with the platform restored and interrupts
// enabled, only after a task has called port_stop.
uint16_t port_start();

// Called by a task with interrupts disabled; continues as the return from
// port_start on the stack of the code that called it. Never returns.
[[noreturn]] void port_stop();

// Called by the idle task with interrupts disabled when no task but the idle
// task can run and nothing waits to be reclaimed. Waits until an interrupt
// is pending, or at most until `ticks` ticks have passed (a bound, not a
// promise: returning earlier is always allowed). Interrupts are still
// disabled on return; the caller's exit_critical takes what is pending.
void port_idle_wait(TickType ticks);

// Bracket the report's scan of the painted, unused low end of task stacks,
// the running task's included: those reads below live stack pointers are
// meant, and a port under a memory checker says so. A port may define them
// inline in its port_inline.h; the scan runs with the scheduler locked.
void port_stack_scan_begin();
void port_stack_scan_end();

// --- faults -------------------------------------------------------------------------

// The default end of a fault: the platform given back (on the PC the vectors
// and the timer), the report printed, the program ended with a failure
// status. Callable from task level, from the kernel's switch path and from
// an interrupt handler.
[[noreturn]] void port_fault_stop(const KernelFault* fault);

// Called at a fatal fault, on a stack that may be exhausted: a port with a
// stack of its own to report from continues there in kernel_fault_finish
// and does not return; otherwise it returns and the report runs here.
void port_fault_leave_stack(const KernelFault* fault);

#if TICK86_TRACE
// Only in a build with tracing (kernel/trace.h).
//
// The time elapsed since the present tick began, in units of which
// PORT_TRACE_CLOCKS_PER_TICK make one tick; below that figure. Called with
// interrupts disabled, at task and at interrupt level.
uint16_t port_trace_clock();

// Called by scheduler_start after port_start has returned, with the
// platform given back: keeps the trace where this platform keeps one.
void port_trace_stopped();

// The critical section around one trace record: enter_critical and
// exit_critical as far as the interrupts are concerned, but a port that
// tells apart the places where code enables interrupts (the hosted port
// counts them, and injects interrupts at chosen ones) does not count these,
// so a traced build has the same such places as an untraced one.
CriticalState port_trace_enter();
void port_trace_exit(CriticalState saved);
#endif

}  // namespace tick86

using tick86::enter_critical;
using tick86::exit_critical;

// The chosen port's inline definitions of operations declared above.
#include "port_inline.h"

#endif
