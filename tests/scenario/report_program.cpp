// A program that prints the task table while its tasks run, as an
// application does, meant to be run under valgrind: the report reads the
// unused, painted part of every task's stack, live stacks included, and the
// run must still be free of errors. Exits with 1 when the scheduler returns.
#include <stdio.h>

#include "kernel/scheduler.h"
#include "kernel/task_report.h"
#include "port/hosted_linux/hosted_port.h"

namespace {

char report[1024];

void sleeper(void*) {
    for (;;) {
        task_delay(3);
    }
}

void reporter(void*) {
    for (int round = 0; round < 3; ++round) {
        task_delay(10);
        scheduler_lock();
        kernel_task_table(report);
        printf("%s", report);
        fflush(stdout);
        (void)scheduler_unlock();
    }
    scheduler_stop();
}

}  // namespace

int main() {
    hosted_set_tick_source(HostedTickSource::virtual_time);
    if (task_create(sleeper, "sleeper", 256, nullptr, 3, nullptr, nullptr, nullptr) != 1 ||
        task_create(reporter, "reporter", 256, nullptr, 5, nullptr, nullptr, nullptr) != 1) {
        return 3;
    }
    scheduler_start();
    return 1;
}
