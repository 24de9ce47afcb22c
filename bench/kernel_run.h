// Running the kernel inside a figure's child process: creating the tasks of
// a figure, starting the scheduler with a chosen tick source and ending it
// from the task that has its figures.
#ifndef TICK86_BENCH_KERNEL_RUN_H
#define TICK86_BENCH_KERNEL_RUN_H

#include <stdint.h>

#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"

// Every benchmark task gets this depth: 32 KiB on the hosted port.
inline constexpr uint16_t BENCH_STACK_WORDS = 256;

// Creates a task; ends the child process (status 3) if that fails, since a
// figure without its tasks would measure something else.
TaskHandle bench_create_task(TaskFunction body, const char* name, uint16_t priority,
                             void* parameter = nullptr);

// Runs the scheduler with `source` until a task calls bench_stop_scheduler;
// ends the child process (status 4) if the scheduler returned otherwise.
void bench_run_scheduler(HostedTickSource source);

// Ends the scheduler from a task: bench_run_scheduler then returns.
[[noreturn]] void bench_stop_scheduler();

#endif
