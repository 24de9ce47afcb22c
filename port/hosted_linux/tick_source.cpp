// The hosted port's tick sources, port start and end, and the idle wait.
//
// Real time: a POSIX timer on CLOCK_MONOTONIC, aimed at the main thread,
// expires at base + k periods. The handler counts ticks from the clock, not
// from signals, so expirations the system merged (overruns) and ticks slept
// through by the idle wait arrive as extra ticks and tick_count keeps wall
// time. While only the idle task can run, the timer is re-aimed at the next
// wake-up and the process sleeps; the ticks slept are then taken one by one.
//
// Time control (hosted_time.h): the period is divided by the time ratio (a
// ratio whose period the tick's measured cost cannot keep is refused); a
// catch-up limit drops missed ticks beyond it by moving the start of tick 0
// on by whole periods, so the timer keeps its phase and the lost ticks are
// never due again. Ticks up to the wake-up the idle wait slept for are not
// missed ones.
//
// Virtual time: the idle wait raises at once the ticks until the next
// wake-up. A watchdog timer on the thread's CPU-time clock raises a tick
// whenever a whole period of processor time has been spent since time last
// moved, which happens only while tasks keep the processor busy. Measuring
// processor time, not wall time, keeps a run reproducible when the machine
// is loaded and the process waits for a CPU.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_internal.h"
#include "port/hosted_linux/stack_switch.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

constexpr int64_t NANOS_PER_SECOND = 1000000000;
constexpr int64_t TICK_PERIOD_NS = NANOS_PER_SECOND / TICKS_PER_SECOND;

HostedTickSource tick_source = HostedTickSource::real_time;

uint16_t port_running = 0;
void* port_exit_context = nullptr;

int tick_signal() { return SIGRTMIN; }

struct sigaction saved_tick_action;
timer_t tick_timer;
bool tick_timer_armed = false;

// Real time: the start of tick 0, the number of ticks raised so far, the
// period after the time ratio, and while the idle wait sleeps, the tick it
// sleeps until (0 otherwise).
int64_t base_ns = 0;
int64_t ticks_raised = 0;
int64_t tick_period_ns = TICK_PERIOD_NS;
volatile int64_t idle_wake_tick = 0;
uint32_t ticks_lost = 0;
// Virtual time: the thread's processor time when time last moved.
volatile int64_t last_advance_cpu_ns = 0;

int64_t clock_ns(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return now.tv_sec * NANOS_PER_SECOND + now.tv_nsec;
}

int64_t monotonic_ns() {
    return hosted::clock_override != nullptr ? hosted::clock_override() : clock_ns(CLOCK_MONOTONIC);
}
int64_t thread_cpu_ns() { return clock_ns(CLOCK_THREAD_CPUTIME_ID); }

timespec to_timespec(int64_t ns) {
    timespec t;
    t.tv_sec = ns / NANOS_PER_SECOND;
    t.tv_nsec = ns % NANOS_PER_SECOND;
    return t;
}

// Aims the timer at a time (absolute, or relative to now), periodic from
// there.
void aim_timer(int64_t first_ns, int flags = TIMER_ABSTIME, int64_t period_ns = TICK_PERIOD_NS) {
    itimerspec spec;
    spec.it_value = to_timespec(first_ns);
    spec.it_interval = to_timespec(period_ns);
    timer_settime(tick_timer, flags, &spec, nullptr);
}

// Real time: aims the timer at the start of a tick. A clock given by a test
// is not the timer's, so there the aim is made relative to now.
void aim_timer_at_tick(int64_t tick) {
    const int64_t at = base_ns + tick * tick_period_ns;
    if (hosted::clock_override == nullptr) {
        aim_timer(at, TIMER_ABSTIME, tick_period_ns);
    } else {
        const int64_t wait = at - monotonic_ns();
        aim_timer(wait > 0 ? wait : 1, 0, tick_period_ns);
    }
}

// Turns elapsed real time into pending ticks. Runs in the signal handler
// and with the tick signal blocked, never both at once.
void note_elapsed_time() {
    if (tick_source == HostedTickSource::virtual_time) {
        const int64_t cpu = thread_cpu_ns();
        if (cpu - last_advance_cpu_ns >= TICK_PERIOD_NS) {
            last_advance_cpu_ns = cpu;
            hosted::raise_ticks(1);
        }
        return;
    }
    const int64_t now = monotonic_ns();
    int64_t due = (now - base_ns) / tick_period_ns;
    const int64_t expected = idle_wake_tick > ticks_raised ? idle_wake_tick : ticks_raised;
    if (hosted::catch_up_limit != HOSTED_CATCH_UP_ALL &&
        due - expected > static_cast<int64_t>(hosted::catch_up_limit)) {
        const int64_t lost = due - expected - hosted::catch_up_limit;
        base_ns += lost * tick_period_ns;
        due -= lost;
        ticks_lost += static_cast<uint32_t>(lost);
    }
    if (due > ticks_raised) {
        hosted::raise_ticks(static_cast<uint32_t>(due - ticks_raised));
        ticks_raised = due;
    }
}

void on_tick_signal(int, siginfo_t*, void*) {
    const int saved_errno = errno;
    const bool outermost = hosted::enter_port_handler();
    if (port_running != 0) {
        note_elapsed_time();
        if (outermost && hosted::exchange_interrupts_enabled(0) != 0) {
            hosted::take_interrupts();
        }
    }
    hosted::leave_port_handler();
    errno = saved_errno;
}

void install_tick_signal() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_tick_signal;
    // Both port signals stay blocked while a handler runs as delivered, so
    // the system never stacks their frames one on another (see
    // hosted_internal.h for the bound and for the unblocking when a
    // handler switches to a task outside any handler).
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_mask = hosted::port_signal_set();
    sigaction(tick_signal(), &action, &saved_tick_action);
}

// The tick's cost as tests give it (0: measured).
int64_t given_tick_cost_ns = 0;

void empty_handler(int) {}

// A tick's cost on this machine now: the tick signal sent to this thread
// and taken by an empty handler, timed one by one, the median of a few
// (one preempted sample does not decide). 0 when it cannot be measured.
int64_t measure_tick_cost_ns() {
    constexpr int SAMPLES = 15;
    struct sigaction probe;
    memset(&probe, 0, sizeof probe);
    probe.sa_handler = empty_handler;
    sigemptyset(&probe.sa_mask);
    struct sigaction previous;
    sigaction(tick_signal(), &probe, &previous);
    sigset_t tick;
    sigemptyset(&tick);
    sigaddset(&tick, tick_signal());
    sigset_t previous_mask;
    pthread_sigmask(SIG_UNBLOCK, &tick, &previous_mask);
    int64_t samples[SAMPLES];
    int taken = 0;
    for (; taken < SAMPLES; ++taken) {
        const int64_t before = clock_ns(CLOCK_MONOTONIC);
        // A signal sent to the calling thread, unblocked, is taken before
        // the call returns.
        if (pthread_kill(pthread_self(), tick_signal()) != 0) {
            break;
        }
        samples[taken] = clock_ns(CLOCK_MONOTONIC) - before;
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    sigaction(tick_signal(), &previous, nullptr);
    if (taken < SAMPLES) {
        // Perhaps no queued signal to spare; the timer then says why.
        return 0;
    }
    for (int i = 1; i < SAMPLES; ++i) {
        for (int j = i; j > 0 && samples[j - 1] > samples[j]; --j) {
            const int64_t swap = samples[j];
            samples[j] = samples[j - 1];
            samples[j - 1] = swap;
        }
    }
    return samples[SAMPLES / 2];
}

// A tick costs several times the bare delivery measured (the timer's
// expiry, the handler's reading of the clock, the kernel's tick and often a
// switch, all with the tasks' memory pushed out of the caches). Measured
// with the demo on these machines: with a delivery of about 3 us, ratios up
// to 30 kept every line at its tick and 50 did not; a period of ten times
// the delivery is where that lies.
constexpr int64_t PERIOD_PER_DELIVERY = 10;

// Refuses, before anything runs, a real-time ratio whose period is less
// than PERIOD_PER_DELIVERY times the tick signal's delivery: the tasks
// would miss their ticks, and at a period below the tick's cost get no
// processor at all.
void refuse_a_ratio_that_cannot_be_kept() {
    if (tick_source != HostedTickSource::real_time || hosted::time_ratio <= 1.0) {
        return;
    }
    int64_t cost = given_tick_cost_ns;
    if (cost == 0) {
        if (hosted::clock_override != nullptr) {
            return;
        }
        cost = measure_tick_cost_ns();
        if (cost == 0) {
            return;
        }
    }
    const double highest =
        static_cast<double>(TICK_PERIOD_NS) / static_cast<double>(PERIOD_PER_DELIVERY * cost);
    if (hosted::time_ratio <= highest) {
        return;
    }
    fprintf(stderr,
            "tick86: time ratio %g cannot be kept here: a tick signal takes about %.1f us, "
            "which allows at most %.1f\n",
            hosted::time_ratio, static_cast<double>(cost) / 1000.0, highest);
    exit(2);
}

void create_tick_timer(clockid_t clock) {
    sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = tick_signal();
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    // The timer's signal comes out of the queued-signal budget that every
    // process of the user shares; when others have used it up, wait a
    // little for them. Running on without a tick would hang every task that
    // delays, so a timer still refused ends the start.
    constexpr int ATTEMPTS = 1000;
    const timespec pause = {0, 1000000};
    for (int attempt = 1;; ++attempt) {
        if (timer_create(clock, &event, &tick_timer) == 0) {
            tick_timer_armed = true;
            return;
        }
        if (errno != EAGAIN || attempt == ATTEMPTS) {
            break;
        }
        nanosleep(&pause, nullptr);
    }
    fprintf(stderr, "tick86: the tick timer could not be made: %s\n", strerror(errno));
    exit(2);
}

}  // namespace

namespace tick86::hosted {

void tick_source_start() {
    const char* error = nullptr;
    if (!hosted_apply_time_environment(&error)) {
        fprintf(stderr, "tick86: %s\n", error);
        exit(2);
    }
    refuse_a_ratio_that_cannot_be_kept();
    pending.ticks = 0;
#if TICK86_INJECTION
    enable_points = 0;
#endif
    lines_start();
    stack_guard_install();
    ticks_taken = 0;
    ticks_raised = 0;
    ticks_lost = 0;
    idle_wake_tick = 0;
    tick_period_ns = static_cast<int64_t>(static_cast<double>(TICK_PERIOD_NS) / time_ratio + 0.5);
    base_ns = monotonic_ns();
    install_tick_signal();
    if (tick_source == HostedTickSource::real_time) {
        create_tick_timer(CLOCK_MONOTONIC);
        aim_timer_at_tick(1);
    } else if (tick_source == HostedTickSource::virtual_time) {
        last_advance_cpu_ns = thread_cpu_ns();
        create_tick_timer(CLOCK_THREAD_CPUTIME_ID);
        aim_timer(TICK_PERIOD_NS, 0);
    }
}

void tick_source_stop() {
    if (tick_timer_armed) {
        timer_delete(tick_timer);
        tick_timer_armed = false;
    }
    sigaction(tick_signal(), &saved_tick_action, nullptr);
    lines_stop();
    stack_guard_remove();
#if TICK86_INJECTION
    injection_countdown = 0;
#endif
    // A signal already queued for the old disposition is dropped with it.
    __atomic_store_n(&pending.ticks, 0, __ATOMIC_SEQ_CST);
}

// Never while the scheduler is locked: the task that holds the lock may be
// inside the C library, which it must be able to finish.
bool stop_due() {
    return stop_at_tick != 0 && ticks_taken >= stop_at_tick && scheduler_lock_depth == 0;
}

}  // namespace tick86::hosted

uint32_t hosted_ticks_lost() { return ticks_lost; }

void hosted_set_tick_cost(int64_t nanoseconds) { given_tick_cost_ns = nanoseconds; }

void hosted_set_tick_source(HostedTickSource source) { tick_source = source; }
HostedTickSource hosted_tick_source() { return tick_source; }

uint16_t tick86::port_start() {
    hosted::tick_source_start();
    port_running = 1;
    hosted::note_starter_stack();
    hosted::switch_to_task(&port_exit_context, current_task);
    // Back from port_stop, on the stack of the code that started.
    hosted::tick_source_stop();
    port_running = 0;
    hosted::enable_interrupts_and_take_pending();
    return port_running;
}

void tick86::port_stop() {
    void* abandoned = nullptr;
    hosted::switch_to_starter(&abandoned, port_exit_context);
    __builtin_unreachable();
}

namespace {

// The idle wait never runs past the stop-at tick: a run ends at that tick,
// not at the first wake-up after it. Once the tick has passed (the stop
// waits for the scheduler's unlock) one tick is enough.
TickType ticks_until_stop(TickType ticks) {
    if (hosted::stop_at_tick == 0) {
        return ticks;
    }
    const uint32_t left = hosted::stop_at_tick > hosted::ticks_taken
                              ? hosted::stop_at_tick - hosted::ticks_taken
                              : 1;
    return left < ticks ? static_cast<TickType>(left) : ticks;
}

}  // namespace

void tick86::port_idle_wait(TickType ticks) {
    if (hosted::any_pending()) {
        return;
    }
    ticks = ticks_until_stop(ticks);
    if (tick_source == HostedTickSource::virtual_time) {
        last_advance_cpu_ns = thread_cpu_ns();
        hosted::raise_ticks(ticks);
        return;
    }
    // Block the tick and device signals first so one that comes between the look at the
    // pending count and the wait wakes the wait instead of being missed.
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, tick_signal());
    sigaddset(&blocked, hosted::device_signal());
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    if (!hosted::any_pending()) {
        if (tick_source == HostedTickSource::real_time) {
            idle_wake_tick = ticks_raised + ticks;
            aim_timer_at_tick(idle_wake_tick);
        }
        sigsuspend(&previous);
        if (tick_source == HostedTickSource::real_time) {
            idle_wake_tick = 0;
            aim_timer_at_tick(ticks_raised + 1);
        }
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}
