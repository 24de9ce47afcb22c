// The demonstration end to end: in virtual time (exact and repeatable) and
// the real program in real time (its rhythm, loosely).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "demo/demo_tasks.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"

using namespace tick86::kernel;

namespace {

const std::string kTaskOneLine = "Task 1 is running ....\n";
const std::string kTaskTwoLine = "Task 2 is running ....\n";

void stop_at_tick_10000(void*) {
    task_delay(10000);
    scheduler_stop();
}

// Runs the demonstration's tasks for 10 000 virtual ticks in a child
// process and gives what it wrote.
std::string run_demo_in_virtual_time() {
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDOUT_FILENO);
        hosted_set_tick_source(HostedTickSource::virtual_time);
        (void)task_create(task_one_body, "Task 1", 256, nullptr, 9, nullptr, nullptr, nullptr);
        (void)task_create(task_two_body, "Task 2", 256, nullptr, 8, nullptr, nullptr, nullptr);
        (void)task_create(stop_at_tick_10000, "stopper", 256, nullptr, 9, nullptr, nullptr,
                          nullptr);
        scheduler_start();
        fflush(stdout);
        _exit(tick_count == 10000 ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(count));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return output;
}

struct LineCounts {
    int task_one = 0;
    int task_two = 0;
    int other = 0;
    std::vector<std::string> lines;
};

LineCounts count_lines(const std::string& output) {
    LineCounts counts;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? end : end - start + 1);
        counts.lines.push_back(line);
        if (line == kTaskOneLine) {
            ++counts.task_one;
        } else if (line == kTaskTwoLine) {
            ++counts.task_two;
        } else {
            ++counts.other;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return counts;
}

TEST(DemoVirtualTime, TenThousandTicksGiveTenAndFortyWholeLinesEveryRun) {
    const std::string first_run = run_demo_in_virtual_time();
    const LineCounts counts = count_lines(first_run);
    ASSERT_GE(counts.lines.size(), 2U);
    EXPECT_EQ(counts.lines[0], kTaskOneLine);
    EXPECT_EQ(counts.lines[1], kTaskTwoLine);
    EXPECT_EQ(counts.task_one, 10);
    EXPECT_EQ(counts.task_two, 40);
    EXPECT_EQ(counts.other, 0) << "every line is one whole message";
    EXPECT_EQ(run_demo_in_virtual_time(), first_run);
}

// Reads what the child writes for `seconds` of wall time.
std::string read_for(int fd, double seconds) {
    std::string output;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double elapsed = static_cast<double>(now.tv_sec - start.tv_sec) +
                               static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
        if (elapsed >= seconds) {
            return output;
        }
        pollfd waiting = {fd, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>((seconds - elapsed) * 1000) + 1) > 0) {
            char buffer[1024];
            const ssize_t count = read(fd, buffer, sizeof buffer);
            if (count <= 0) {
                return output;
            }
            output.append(buffer, static_cast<size_t>(count));
        }
    }
}

TEST(DemoRealTime, ThreeSecondsShowTaskTwoAboutFourTimesAsOftenAsTaskOne) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDOUT_FILENO);
        execl(DEMO_PROGRAM, DEMO_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    const std::string output = read_for(pipe_ends[0], 3.1);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_ends[0]);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the demo runs until it is stopped";

    const LineCounts counts = count_lines(output);
    ASSERT_GE(counts.lines.size(), 2U);
    EXPECT_EQ(counts.lines[0], kTaskOneLine);
    EXPECT_EQ(counts.lines[1], kTaskTwoLine);
    EXPECT_EQ(counts.other, 0);
    // Ticks 0, 1000, 2000 (and 3000) for Task 1; every 250 for Task 2. The
    // bounds only allow for a loaded machine, not for a wrong rhythm.
    EXPECT_GE(counts.task_one, 2);
    EXPECT_LE(counts.task_one, 4);
    EXPECT_GE(counts.task_two, 3 * counts.task_one);
    EXPECT_LE(counts.task_two, 5 * counts.task_one);
}

// A time ratio this machine cannot keep: the tick would take the processor
// from the tasks (the demo's printing task holds the scheduler lock, so not
// even the stop-at tick could end the run). The start either refuses the
// ratio with its reason and status 2, or, on a machine fast enough, runs
// the 3000 ticks and ends at the stop-at tick; it never runs on for ever.
TEST(DemoRealTime, ARatioTheMachineCannotKeepIsRefusedAtTheStartOrRunsToItsStop) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDERR_FILENO);
        dup2(pipe_ends[1], STDOUT_FILENO);
        setenv("TICK86_TIME_RATIO", "100", 1);
        setenv("TICK86_STOP_AT", "3000", 1);
        execl(DEMO_PROGRAM, DEMO_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    const std::string output = read_for(pipe_ends[0], 20.0);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_ends[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "still running after 20 s: " << output.size() << " bytes";
    if (WEXITSTATUS(status) == 2) {
        EXPECT_NE(output.find("tick86: time ratio 100 cannot be kept here"), std::string::npos)
            << output;
    } else {
        // Kept: every line at its tick.
        EXPECT_EQ(WEXITSTATUS(status), 1) << "the demo's status after the end";
        EXPECT_EQ(count_lines(output).task_one, 3) << output;
        EXPECT_EQ(count_lines(output).task_two, 12) << output;
    }
}

}  // namespace
