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

namespace {

constexpr int MAX_CPUS = 256;

// Idle time of every processor so far, in the units of /proc/stat; false
// when it cannot be read.
bool read_idle_times(uint64_t* idle, int count) {
    FILE* stat = fopen("/proc/stat", "r");
    if (stat == nullptr) {
        return false;
    }
    char line[512];
    while (fgets(line, sizeof line, stat) != nullptr) {
        int cpu = 0;
        unsigned long long user = 0, nice = 0, system = 0, idle_time = 0, iowait = 0;
        if (sscanf(line, "cpu%d %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle_time,
                   &iowait) == 6 &&
            cpu >= 0 && cpu < count) {
            idle[cpu] = idle_time + iowait;
        }
    }
    fclose(stat);
    return true;
}

}  // namespace

int pin_to_idlest_cpu() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return -1;
    }
    static uint64_t before[MAX_CPUS];
    static uint64_t after[MAX_CPUS];
    int chosen = sched_getcpu();
    if (read_idle_times(before, MAX_CPUS)) {
        usleep(200000);
        if (read_idle_times(after, MAX_CPUS)) {
            uint64_t most_idle = 0;
            for (int cpu = 0; cpu < MAX_CPUS && cpu < CPU_SETSIZE; ++cpu) {
                if (CPU_ISSET(cpu, &allowed) && after[cpu] - before[cpu] > most_idle) {
                    most_idle = after[cpu] - before[cpu];
                    chosen = cpu;
                }
            }
        }
    }
    if (chosen < 0) {
        return -1;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(chosen, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? chosen : -1;
}
