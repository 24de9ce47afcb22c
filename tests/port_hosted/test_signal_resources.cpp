// The hosted port and the system's budget of queued signals, which every
// process of a user shares: the port must not use it up, and must say so
// when it finds it used up by others instead of running without a tick.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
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

}  // namespace
