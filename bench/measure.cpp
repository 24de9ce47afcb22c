// Timing helpers shared by every figure.
#include "bench/measure.h"

#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

int64_t bench_now_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double bench_batch_mean(int64_t elapsed_ns, uint32_t repetitions) {
    return static_cast<double>(elapsed_ns) / static_cast<double>(repetitions);
}

double median_of(double* values, uint32_t count) {
    if (count == 0) {
        return 0.0;
    }
    std::sort(values, values + count);
    if (count % 2 == 1) {
        return values[count / 2];
    }
    return (values[count / 2 - 1] + values[count / 2]) / 2.0;
}

void print_figure(const char* name, double nanoseconds, const char* remark) {
    if (remark != nullptr && remark[0] != '\0') {
        printf("%-62s %12.1f ns   %s\n", name, nanoseconds, remark);
    } else {
        printf("%-62s %12.1f ns\n", name, nanoseconds);
    }
    fflush(stdout);
}

void run_in_child(const char* name, void (*figure)()) {
    // Anything still buffered would be printed twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        printf("%-62s   failed: no child process\n", name);
        return;
    }
    if (child == 0) {
        figure();
        fflush(stdout);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status)) {
        printf("%-62s   failed: signal %d\n", name, WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        printf("%-62s   failed: exit status %d\n", name, WEXITSTATUS(status));
    }
    fflush(stdout);
}

int pin_to_current_cpu() {
    const int cpu = sched_getcpu();
    if (cpu < 0) {
        return -1;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        return -1;
    }
    return cpu;
}
