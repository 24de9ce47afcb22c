// Application interrupt lines of the hosted port.
//
// How this works. Each line is one bit of `pending.lines`. A request sets
// its bit (one atomic OR, so device threads and the task thread never lose
// one another's requests) and is taken by take_interrupts like a tick: at
// once if the running code has interrupts enabled, else when it enables
// them. A device thread cannot run kernel code itself, so after setting the
// bit it sends the device signal to the task thread; the signal handler
// takes the request if that thread has interrupts enabled, and otherwise the
// bit simply waits for the next enabling point. The idle wait blocks the
// device signal with the tick signal while it looks for pending work, so a
// request that comes in between wakes the wait instead of being missed.
//
// The device signal's handler is installed while the scheduler runs and the
// disposition found is put back at the end. A device thread signals only
// while the scheduler runs (a request raised otherwise just waits, latched,
// for the next start); the end waits for any signal already on its way and
// consumes it before the old disposition, which may end the process, is
// back.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>

#include "kernel/trace.h"
#include "port/hosted_linux/hosted_internal.h"
#include "port/hosted_linux/hosted_interrupts.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace tick86::hosted {

volatile uint16_t interrupts_live = 0;

namespace {

// Each field a table indexed by the line, all three from one base
// address: taking a line then reads its handler and context and counts it
// with the line's number as the index, with no multiply for a record's
// size.
struct Lines {
    HostedInterruptHandler handler[HOSTED_INTERRUPT_LINES];
    void* context[HOSTED_INTERRUPT_LINES];
    uint32_t taken[HOSTED_INTERRUPT_LINES];
};

Lines lines;

pthread_t task_thread;
struct sigaction saved_device_action;
// Device threads between their look at interrupts_live and their signal.
uint32_t signals_in_flight = 0;

void on_device_signal(int, siginfo_t*, void*) {
    const int saved_errno = errno;
    // A nested handler leaves the request latched for the handler below it
    // or the next enabling point.
    const bool outermost = enter_port_handler();
    if (outermost && interrupts_live != 0 && exchange_interrupts_enabled(0) != 0) {
        take_interrupts();
    }
    leave_port_handler();
    errno = saved_errno;
}

void install_device_signal() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_device_signal;
    // Blocking both port signals while it runs, as the tick's handler does.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_mask = port_signal_set();
    sigaction(device_signal(), &action, &saved_device_action);
}

void restore_device_signal() {
    sigset_t device;
    sigemptyset(&device);
    sigaddset(&device, device_signal());
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &device, &previous);
    while (__atomic_load_n(&signals_in_flight, __ATOMIC_SEQ_CST) != 0) {
    }
    sigaction(device_signal(), &saved_device_action, nullptr);
    const timespec no_wait = {0, 0};
    while (sigtimedwait(&device, nullptr, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// True when the request is new: the line was not pending already.
bool latch(uint16_t line) {
    const uint32_t bit = uint32_t{1} << line;
    return (__atomic_fetch_or(&pending.lines, bit, __ATOMIC_SEQ_CST) & bit) == 0;
}

}  // namespace

// The doorbell of application interrupts: a signal that does not queue. The
// request itself is in pending.lines; the signal only makes the task thread
// look, so one pending is as good as many, and a flood of requests while
// it is blocked (a task switched out inside a handler runs on with it
// blocked) keeps one queued instead of one per request. Queued signals come
// out of a budget every process of the user shares; a real-time signal per
// request used it up on a loaded machine, and then other programs' timers
// could not be made. Ignored by default, so a stray one after the end is
// harmless.
int device_signal() { return SIGURG; }

void lines_start() {
    task_thread = pthread_self();
    install_device_signal();
    for (uint32_t& taken : lines.taken) {
        taken = 0;
    }
    __atomic_store_n(&interrupts_live, 1, __ATOMIC_SEQ_CST);
}

void lines_stop() {
    __atomic_store_n(&interrupts_live, 0, __ATOMIC_SEQ_CST);
    restore_device_signal();
    __atomic_store_n(&pending.lines, 0, __ATOMIC_SEQ_CST);
}

bool take_one_line(uint32_t raised) {
    // The lowest line first, as a PC's interrupt controller ranks IRQs.
    const uint32_t number = static_cast<uint32_t>(__builtin_ctz(raised));
    // Cleared with one locked bit reset: device threads set other bits
    // meanwhile.
    asm volatile("lock btrl %k1, %0" : "+m"(pending.lines) : "r"(number) : "memory");
    const HostedInterruptHandler handler = lines.handler[number];
    if (handler == nullptr) {
        return false;
    }
    ++lines.taken[number];
    ++depths.handler;
    TRACE_INTERRUPT_ENTER(InterruptSource::line, static_cast<uint16_t>(number));
    const uint16_t wants_switch = handler(lines.context[number]);
    TRACE_INTERRUPT_EXIT(InterruptSource::line, static_cast<uint16_t>(number), wants_switch != 0);
    --depths.handler;
    return wants_switch != 0;
}

void latch_line(uint16_t line) { (void)latch(line); }

}  // namespace tick86::hosted

bool tick86::port_in_interrupt() { return hosted::depths.handler != 0; }

// Only while the scheduler runs is there a thread of the tasks to tell the
// others from.
bool tick86::port_in_foreign_thread() {
    return hosted::interrupts_live != 0 && pthread_equal(pthread_self(), hosted::task_thread) == 0;
}

bool hosted_attach_interrupt(uint16_t line, HostedInterruptHandler handler, void* context) {
    if (line >= HOSTED_INTERRUPT_LINES) {
        return false;
    }
    // Not while a request of this line could be taken half-attached.
    const CriticalState saved = enter_critical();
    hosted::lines.handler[line] = handler;
    hosted::lines.context[line] = context;
    exit_critical(saved);
    return true;
}

void hosted_detach_all_interrupts() {
    const CriticalState saved = enter_critical();
    for (uint16_t line = 0; line < HOSTED_INTERRUPT_LINES; ++line) {
        hosted::lines.handler[line] = nullptr;
        hosted::lines.context[line] = nullptr;
    }
    __atomic_store_n(&hosted::pending.lines, 0, __ATOMIC_SEQ_CST);
    exit_critical(saved);
}

void hosted_raise_interrupt(uint16_t line) {
    if (line >= HOSTED_INTERRUPT_LINES) {
        return;
    }
    (void)hosted::latch(line);
    if (hosted::scheduler_live() && hosted::exchange_interrupts_enabled(0) != 0) {
        hosted::take_interrupts();
    }
}

void hosted_raise_interrupt_from_device(uint16_t line) {
    if (line >= HOSTED_INTERRUPT_LINES) {
        return;
    }
    // A request already pending needs no signal: the one sent when it was
    // latched has either found interrupts disabled, and the request waits
    // for the next enabling point, or is still on its way. Signalling every
    // time would send one signal per call for nothing.
    if (!hosted::latch(line)) {
        return;
    }
    // Counted in flight before the look at interrupts_live, so the end,
    // which clears that flag first and then waits for the count to drain,
    // never gives the old disposition back with a signal still on its way.
    // Only a new request is counted: a device that raises its line in a
    // tight loop cannot keep the count up and hold the end off.
    __atomic_fetch_add(&hosted::signals_in_flight, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&hosted::interrupts_live, __ATOMIC_SEQ_CST) != 0) {
        (void)pthread_kill(hosted::task_thread, hosted::device_signal());
    }
    __atomic_fetch_sub(&hosted::signals_in_flight, 1, __ATOMIC_SEQ_CST);
}

void hosted_device_thread_init() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGRTMIN);
    sigaddset(&blocked, hosted::device_signal());
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

uint32_t hosted_interrupts_taken(uint16_t line) {
    return line < HOSTED_INTERRUPT_LINES ? hosted::lines.taken[line] : 0;
}
