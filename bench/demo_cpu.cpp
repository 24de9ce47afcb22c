// Processor time of the demonstration program running in real time: it is
// started as a child process with its output in a pipe, left to run for
// 10 s of wall time, ended, and its user + system time read from rusage.
// The lines it printed are counted to show that it really ran.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/figures.h"
#include "bench/measure.h"
#include "bench/results.h"

namespace {

constexpr int64_t RUN_NS = 10000000000;

int64_t to_ns(const timeval& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 +
           static_cast<int64_t>(time.tv_usec) * 1000;
}

// Reads the demo's output until the run time is over; gives the lines seen.
uint32_t count_lines_until(int output, int64_t deadline) {
    uint32_t lines = 0;
    char buffer[512];
    for (int64_t now = bench_now_ns(); now < deadline; now = bench_now_ns()) {
        pollfd watched = {output, POLLIN, 0};
        const int timeout_ms = static_cast<int>((deadline - now) / 1000000) + 1;
        if (poll(&watched, 1, timeout_ms) <= 0) {
            continue;
        }
        const ssize_t got = read(output, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            lines += buffer[i] == '\n' ? 1 : 0;
        }
    }
    return lines;
}

}  // namespace

void figure_demo_cpu() {
    const char* name = "demo CPU time per second of wall time (10 s run)";
    int output[2];
    if (pipe(output) != 0) {
        print_figure(name, -1.0, "no pipe");
        return;
    }
    const int64_t started = bench_now_ns();
    const pid_t demo = fork();
    if (demo == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        execl(TICK86_BENCH_DEMO_PATH, TICK86_BENCH_DEMO_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    if (demo < 0) {
        close(output[0]);
        print_figure(name, -1.0, "cannot start the demo");
        return;
    }
    const uint32_t lines = count_lines_until(output[0], started + RUN_NS);
    kill(demo, SIGTERM);
    int status = 0;
    rusage usage;
    while (wait4(demo, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const int64_t wall_ns = bench_now_ns() - started;
    close(output[0]);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) {
        // It ended by itself: whatever it used, it was not a 10 s run.
        print_figure(name, -1.0, "the demo ended before it was stopped");
        return;
    }
    const int64_t cpu_ns = to_ns(usage.ru_utime) + to_ns(usage.ru_stime);
    const double fraction = static_cast<double>(cpu_ns) / static_cast<double>(wall_ns);
    bench_results()->demo_cpu_fraction = fraction;
    char remark[120];
    snprintf(remark, sizeof remark, "%.3f%% of one CPU; %lld ms CPU in %.2f s; %u lines",
             fraction * 100.0, static_cast<long long>(cpu_ns / 1000000),
             static_cast<double>(wall_ns) / 1e9, lines);
    print_figure(name, fraction * 1e9, remark);
}
