// Timing helpers shared by every figure.
#include "bench/measure.h"

#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string.h>
#include <sys/mman.h>
#include <valgrind/callgrind.h>

#include <algorithm>

// Times and reports the program's figures, and isolates their runs. Batch means are reduced to a
// median and a minimum, and print_figure then sends the result one of three ways: to a callgrind
// dump, into a table kept across rounds, or straight to standard output. Two globals, `counting`
// and `kept`, choose the way; forked children inherit both, so the mode has to be set before the
// first figure is run. The table lies in shared memory, which lets the parent print what its
// children measured. Pinning likewise comes first, since children inherit the processor mask.
int64_t bench_now_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double bench_batch_mean(int64_t elapsed_ns, uint32_t repetitions) {
    return static_cast<double>(elapsed_ns) / static_cast<double>(repetitions);
}

// Sorts in place, so callers lose the order of their samples. An even count averages the two
// middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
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

// Times shrink while the count grows: 100 ns over 10000 repetitions of 2 operations becomes 50 ns
// over 20000.
Timing per_operation(Timing timing, double operations) {
    return {timing.median / operations, timing.fastest / operations,
            timing.operations * operations};
}

// Needs at least one mean, because means[0] is read unconditionally. The operation count stays 0
// here; only counting mode fills it.
Timing bench_summarise(double* means, uint32_t count) {
    double fastest = means[0];
    for (uint32_t i = 1; i < count; ++i) {
        fastest = std::min(fastest, means[i]);
    }
    const double median = median_of(means, count);
    return {median, fastest, 0.0};
}

namespace {

// Equals the upper limit main puts on --rounds; raising that limit alone would make keep_line drop
// the extra rounds.
constexpr uint32_t MAX_ROUNDS = 15;
constexpr uint32_t MAX_LINES = 48;

struct KeptLine {
    char name[80];
    char remark[120];
    double medians[MAX_ROUNDS];
    double fastests[MAX_ROUNDS];
    uint32_t rounds;
    double* result;
};

// Shared by the parent and every child forked after bench_collect_rounds.
struct KeptLines {
    uint32_t count;
    KeptLine lines[MAX_LINES];
};

// Null means figure lines are printed at once.
KeptLines* kept = nullptr;
bool counting = false;

void print_line(const char* name, Timing timing, const char* remark, const char* rounds) {
    char fastest[40] = "";
    // A single value or a lone batch has equal figures, so the "min" column stays blank.
    if (timing.fastest != timing.median) {
        snprintf(fastest, sizeof fastest, "min %9.1f", timing.fastest);
    }
    printf("%-62s %9.1f ns  %-13s %s%s%s\n", name, timing.median, fastest, rounds,
           remark != nullptr && remark[0] != '\0' ? "  " : "", remark != nullptr ? remark : "");
    fflush(stdout);
}

// Finds the figure's line by name, or adds one, and appends this round's sample. There is no lock:
// writers must run one after another, as run_in_child ensures by waiting for each child. Lines
// beyond MAX_LINES are dropped.
void keep_line(const char* name, Timing timing, const char* remark, double* result) {
    KeptLine* line = nullptr;
    for (uint32_t i = 0; i < kept->count; ++i) {
        if (strcmp(kept->lines[i].name, name) == 0) {
            line = &kept->lines[i];
        }
    }
    if (line == nullptr) {
        if (kept->count == MAX_LINES) {
            return;
        }
        line = &kept->lines[kept->count++];
        snprintf(line->name, sizeof line->name, "%s", name);
        // The pointer stays valid in the parent, because fork keeps addresses the same.
        line->result = result;
    }
    snprintf(line->remark, sizeof line->remark, "%s", remark != nullptr ? remark : "");
    if (line->rounds < MAX_ROUNDS) {
        line->medians[line->rounds] = timing.median;
        line->fastests[line->rounds] = timing.fastest;
        ++line->rounds;
    }
}

}  // namespace

void print_figure(const char* name, Timing timing, const char* remark, double* result) {
    if (counting) {
        // The dump is named "figure|operations"; bench/count.sh divides.
        char description[128];
        snprintf(description, sizeof description, "%s|%.0f", name, timing.operations);
        CALLGRIND_DUMP_STATS_AT(description);
        // Turns collection back on after bench_count_end turned it off. It is a toggle, so a
        // second figure printed from the same batch would switch collection off again.
        CALLGRIND_TOGGLE_COLLECT;
        printf("%-62s counted over %.0f operations\n", name, timing.operations);
        fflush(stdout);
        return;
    }
    if (result != nullptr) {
        *result = timing.median;
    }
    if (kept != nullptr) {
        keep_line(name, timing, remark, result);
        return;
    }
    print_line(name, timing, remark, "");
}

void print_figure(const char* name, double nanoseconds, const char* remark, double* result) {
    print_figure(name, Timing{nanoseconds, nanoseconds, 1.0}, remark, result);
}

void bench_collect_rounds() {
    // Anonymous pages start zeroed, which is what gives an empty table and zero rounds per line.
    // MAP_SHARED makes the children's writes visible to the parent.
    void* memory =
        mmap(nullptr, sizeof(KeptLines), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        abort();
    }
    kept = static_cast<KeptLines*>(memory);
}

void bench_print_rounds() {
    KeptLines* lines = kept;
    // Cleared first, so figures run after the rounds print directly.
    kept = nullptr;
    if (lines == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < lines->count; ++i) {
        KeptLine& line = lines->lines[i];
        double fastest = line.fastests[0];
        for (uint32_t round = 1; round < line.rounds; ++round) {
            fastest = std::min(fastest, line.fastests[round]);
        }
        // This is a median of the rounds' medians, while the fastest is the minimum over all of
        // them.
        const double median = median_of(line.medians, line.rounds);
        if (line.result != nullptr) {
            *line.result = median;
        }
        char rounds[16];
        snprintf(rounds, sizeof rounds, "(%u)", line.rounds);
        print_line(line.name, {median, fastest, 0.0}, line.remark, rounds);
    }
}

void bench_count_instructions() { counting = true; }
bool bench_counting() { return counting; }

// Zeroing drops the warm-up batch and everything before; the collection
// stays off from the end of the batch to the dump and is turned back on
// after it.
void bench_count_begin() { CALLGRIND_ZERO_STATS; }
void bench_count_end() { CALLGRIND_TOGGLE_COLLECT; }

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
        // _exit does not flush stdio buffers, so the child's lines would be lost without this.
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
            // Waiting for I/O counts as idle. Processors without a line keep their previous entry,
            // zero at first.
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
    // The fallback when the idle times cannot be read or no allowed processor gained any.
    int chosen = sched_getcpu();
    if (read_idle_times(before, MAX_CPUS)) {
        usleep(200000);
        if (read_idle_times(after, MAX_CPUS)) {
            uint64_t most_idle = 0;
            for (int cpu = 0; cpu < MAX_CPUS && cpu < CPU_SETSIZE; ++cpu) {
                // Compares growth between the two readings, not totals since boot: 5000 to 5018
                // beats 9000 to 9003. On a tie the lower number stays.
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
