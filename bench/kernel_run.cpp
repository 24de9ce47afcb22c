// Running the kernel inside a figure's child process.
#include "bench/kernel_run.h"

#include <stdio.h>
#include <unistd.h>

namespace {

// Set only by bench_stop_scheduler, so that bench_run_scheduler can tell a requested stop from
// scheduler_start returning for another reason.
bool stopped_by_a_task = false;

}  // namespace

TaskHandle bench_create_task(TaskFunction body, const char* name, uint16_t priority,
                             void* parameter) {
    TaskHandle handle = nullptr;
    if (task_create(body, name, BENCH_STACK_WORDS, parameter, priority, &handle, nullptr,
                    nullptr) != 1) {
        fprintf(stderr, "bench: cannot create task %s\n", name);
        _exit(3);
    }
    return handle;
}

void bench_run_scheduler(HostedTickSource source) {
    hosted_set_tick_source(source);
    // Cleared before each start: a value left by an earlier run would hide a scheduler that never
    // ran.
    stopped_by_a_task = false;
    scheduler_start();
    if (!stopped_by_a_task) {
        fprintf(stderr, "bench: the scheduler did not run\n");
        _exit(4);
    }
}

void bench_stop_scheduler() {
    // Must come first, as scheduler_stop does not return here.
    stopped_by_a_task = true;
    scheduler_stop();
}
