// A program whose task ends the scheduler after a few real-time ticks. It
// exits with 1, as the demonstration does when its scheduler returns, only
// if the port left no timer armed and put the signal disposition back; 2
// otherwise.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"

using namespace tick86::kernel;

namespace {

// The C library adds flags of its own to every disposition it installs.
constexpr int kFlagsWeSet = SA_SIGINFO | SA_RESTART | SA_NODEFER;

void stop_after_a_while(void*) {
    task_delay(25);
    scheduler_stop();
}

bool process_has_posix_timers() {
    FILE* timers = fopen("/proc/self/timers", "r");
    if (timers == nullptr) {
        return false;
    }
    char line[256];
    bool any = false;
    while (fgets(line, sizeof line, timers) != nullptr) {
        if (strncmp(line, "ID:", 3) == 0) {
            any = true;
        }
    }
    fclose(timers);
    return any;
}

bool same_disposition(const struct sigaction& a, const struct sigaction& b) {
    return a.sa_handler == b.sa_handler && (a.sa_flags & kFlagsWeSet) == (b.sa_flags & kFlagsWeSet);
}

}  // namespace

int main() {
    // The tick's signal and the device signal of application interrupts.
    const int signals[2] = {SIGRTMIN, SIGURG};
    struct sigaction before[2];
    for (int i = 0; i < 2; ++i) {
        sigaction(signals[i], nullptr, &before[i]);
    }
    if (task_create(stop_after_a_while, "stopper", 256, nullptr, 5, nullptr, nullptr, nullptr) !=
        1) {
        return 3;
    }
    scheduler_start();
    bool restored = true;
    for (int i = 0; i < 2; ++i) {
        struct sigaction after;
        sigaction(signals[i], nullptr, &after);
        restored = restored && same_disposition(after, before[i]);
    }
    if (!restored || process_has_posix_timers() || tick_count < 25 ||
        !hosted_interrupts_enabled()) {
        fprintf(stderr, "restored=%d timers=%d tick_count=%u\n", restored ? 1 : 0,
                process_has_posix_timers() ? 1 : 0, tick_count);
        return 2;
    }
    return 1;
}
