// The hosted port and the process's signal resources: the system's budget
// of queued signals, which every process of a user shares (the port must not
// use it up, and must say so when it finds it used up by others instead of
// running without a tick), and the fault handler and alternate signal stack
// it installs while the scheduler runs, which the end must give back.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "kernel/task_control.h"
#include "port/hosted_linux/hosted_internal.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "tests/kernel/running_scenario.h"

using namespace tick86::kernel;

namespace {

class SignalResources : public RunningScenario {};

constexpr uint16_t LINE = 5;
constexpr uint32_t REQUESTS = 200;

uint32_t handler_runs = 0;
uint32_t signals_queued = 0;

uint16_t counting_handler(void*) {
    ++handler_runs;
    return 0;
}

// A task switched out inside a signal handler runs on with the port's
// signals blocked until its handler returns; meanwhile every request that
// is taken at an enabling point and raised again sends the doorbell anew.
void raises_with_the_doorbell_blocked(void*) {
    sigset_t doorbell;
    sigemptyset(&doorbell);
    sigaddset(&doorbell, hosted::device_signal());
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &doorbell, &previous);
    for (uint32_t i = 0; i < REQUESTS; ++i) {
        hosted_raise_interrupt_from_device(LINE);
        // An enabling point: the request is taken and its latch cleared.
        exit_critical(enter_critical());
    }
    const timespec no_wait = {0, 0};
    while (sigtimedwait(&doorbell, nullptr, &no_wait) > 0) {
        ++signals_queued;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    end_scenario();
}

TEST_F(SignalResources, DeviceRequestsKeepAtMostOneSignalQueuedHoweverMany) {
    handler_runs = 0;
    signals_queued = 0;
    ASSERT_TRUE(hosted_attach_interrupt(LINE, counting_handler, nullptr));
    spawn(raises_with_the_doorbell_blocked, "raiser", 3);
    scheduler_start();
    EXPECT_EQ(handler_runs, REQUESTS);
    // Each queued one counts against the user's limit, shared with every
    // other process: a flood of them starves the others' timers.
    EXPECT_LE(signals_queued, 1u);
}

void never_runs(void*) {
    for (;;) {
        port_yield();
    }
}

// Every signal the user may queue is taken: the timer cannot be made.
// Bounded, so that a start that runs on without a tick fails the test
// instead of hanging it.
void start_without_signals_to_spare() {
    rlimit none;
    none.rlim_cur = 0;
    none.rlim_max = 0;
    setrlimit(RLIMIT_SIGPENDING, &none);
    alarm(20);
    hosted_set_tick_source(HostedTickSource::real_time);
    TaskHandle task = nullptr;
    (void)task_create(never_runs, "task", TEST_STACK_WORDS, nullptr, 3, &task, nullptr, nullptr);
    scheduler_start();
    _exit(0);
}

TEST_F(SignalResources, ATickTimerThatCannotBeMadeEndsTheStartWithAReason) {
    EXPECT_EXIT(start_without_signals_to_spare(), ::testing::ExitedWithCode(2),
                "tick86: the tick timer could not be made");
}

// --- the fault handler and the alternate stack, given back at the end --------------------

alignas(16) uint8_t own_alternate_stack[64 * 1024];

void own_fault_handler(int, siginfo_t*, void*) {}

struct SignalSetting {
    void* handler;
    int flags;
    void* alternate_stack;
    size_t alternate_size;
    int alternate_flags;
    bool operator==(const SignalSetting&) const = default;
};

SignalSetting read_setting() {
    struct sigaction action;
    sigaction(SIGSEGV, nullptr, &action);
    stack_t alternate;
    sigaltstack(nullptr, &alternate);
    return {reinterpret_cast<void*>(action.sa_sigaction), action.sa_flags, alternate.ss_sp,
            alternate.ss_size, alternate.ss_flags};
}

SignalSetting seen_while_running;

void notes_the_setting(void*) {
    seen_while_running = read_setting();
    end_scenario();
}

TEST_F(SignalResources, TheEndGivesBackTheFaultHandlerAndAlternateStackFoundAtTheStart) {
    struct sigaction kept_action;
    sigaction(SIGSEGV, nullptr, &kept_action);
    stack_t kept_alternate;
    sigaltstack(nullptr, &kept_alternate);

    stack_t alternate;
    memset(&alternate, 0, sizeof alternate);
    alternate.ss_sp = own_alternate_stack;
    alternate.ss_size = sizeof own_alternate_stack;
    ASSERT_EQ(sigaltstack(&alternate, nullptr), 0);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = own_fault_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ASSERT_EQ(sigaction(SIGSEGV, &action, nullptr), 0);
    const SignalSetting before = read_setting();

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        kernel_test_reset();
        seen_while_running = before;
        spawn(notes_the_setting, "noter", 3);
        scheduler_start();
        EXPECT_NE(seen_while_running.handler, before.handler) << "the kernel's own while it runs";
        EXPECT_NE(seen_while_running.alternate_stack, before.alternate_stack);
        EXPECT_EQ(read_setting(), before) << "given back at the end";
    }

    sigaction(SIGSEGV, &kept_action, nullptr);
    sigaltstack(&kept_alternate, nullptr);
}

}  // namespace
