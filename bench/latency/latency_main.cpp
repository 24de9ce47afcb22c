// `latency`: how late a 1 ms wake-up comes on the hosted port, with no
// load and with a processor hog on every core, against a plain thread's
// clock_nanosleep in the same run. `make latency` runs it and turns the
// samples into the table and the pictures (tools/latency).
//
//   latency [--periods N] [--warm-up N] [--source tick|line] [--load none|hog] FOLDER
//
// Every case runs in a child process of its own (a fresh kernel each) and
// writes one file per series into FOLDER, one lateness in nanoseconds per
// line: host-SOURCE-LOAD-kernel.txt, -reference.txt and, for the line,
// -from-raise.txt. host-conditions.txt gets the machine's load average as
// each case began.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "bench/latency/wake_cases.h"

namespace {

constexpr uint32_t DEFAULT_PERIODS = 10000;
constexpr uint32_t DEFAULT_WARM_UP = 100;
// Size of the pid array in run_in_child; start_hogs never starts more than this.
constexpr int MOST_HOGS = 64;

// The strings point into argv or stay null; nothing here owns memory.
struct Options {
    uint32_t periods = DEFAULT_PERIODS;
    uint32_t warm_up = DEFAULT_WARM_UP;
    const char* source = nullptr;  // null: both
    const char* load = nullptr;    // null: both
    const char* folder = nullptr;
};

// The same words serve as the --source values, so main can compare them, and as part of the file
// names.
const char* source_name(WakeSource source) { return source == WakeSource::tick ? "tick" : "line"; }

bool write_series(const Options& options, const char* source, const char* load,
                  const char* series, const int64_t* values, uint32_t count) {
    char path[512];
    snprintf(path, sizeof path, "%s/host-%s-%s-%s.txt", options.folder, source, load, series);
    FILE* file = fopen(path, "w");
    if (file == nullptr) {
        perror(path);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        fprintf(file, "%lld\n", static_cast<long long>(values[i]));
    }
    // Buffered numbers may reach the disk only at the close, so its result decides whether the
    // series counts as written.
    return fclose(file) == 0;
}

// The child's work: one case, its files, its exit status.
int run_case(const Options& options, WakeSource source, const char* load) {
    const uint32_t n = options.periods;
    // Each array has room for the timed wake-ups only, since warm-up ones are not stored. They are
    // never freed: the child exits after its one case.
    WakeSamples samples = {new int64_t[n], new int64_t[n], new int64_t[n], 0, 0, 0};
    if (source == WakeSource::tick) {
        // Null tells the recording code to skip this series, and no file is written for it below.
        samples.from_raise = nullptr;
    }
    // A failed run leaves before any series is written, so no file holds its partial samples.
    if (!run_wake_case(source, options.warm_up, n, &samples)) {
        return 1;
    }
    const char* name = source_name(source);
    bool written = write_series(options, name, load, "kernel", samples.kernel, samples.count) &&
                   write_series(options, name, load, "reference", samples.reference, n);
    if (samples.from_raise != nullptr) {
        written = written &&
                  write_series(options, name, load, "from-raise", samples.from_raise, samples.count);
    }
    printf("  %s, %s: %u wake-ups timed", name, load, samples.count);
    if (source == WakeSource::line) {
        printf(", %u readings overwritten before their interrupt was taken, %u lost to a full queue",
               samples.readings_missed, samples.overruns);
    }
    printf("\n");
    return written ? 0 : 1;
}

int start_hogs(pid_t* hogs) {
    // sysconf gives -1 when the number is unknown; one hog is started then. With 8 cores there are
    // 8 hogs, with 128 there are 64.
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 1) {
        cores = 1;
    }
    const int count = cores < MOST_HOGS ? static_cast<int>(cores) : MOST_HOGS;
    const pid_t parent = getpid();
    for (int i = 0; i < count; ++i) {
        // A failed fork leaves -1 in the array, which stop_hogs must skip: kill with pid -1 would
        // signal every process it may reach.
        hogs[i] = fork();
        if (hogs[i] == 0) {
            // Gone with the program, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal covers only a parent that dies after the prctl call. If it was gone
            // before, the hog has a new parent by now and ends itself.
            if (getppid() != parent) {
                _exit(0);
            }
            for (;;) {
                // Emits no instruction, but keeps the compiler from dropping the empty loop. With
                // no system call in it, the hog never gives up its processor by itself.
                __asm__ volatile("" ::: "memory");
            }
        }
    }
    // Let the hogs reach their processors before the timing starts.
    const timespec settle = {0, 200000000};
    nanosleep(&settle, nullptr);
    return count;
}

// Signals all hogs before waiting for the first, so they end side by side. The waits reap them and
// make sure none still runs into the next case.
void stop_hogs(const pid_t* hogs, int count) {
    for (int i = 0; i < count; ++i) {
        if (hogs[i] > 0) {
            kill(hogs[i], SIGKILL);
        }
    }
    for (int i = 0; i < count; ++i) {
        if (hogs[i] > 0) {
            waitpid(hogs[i], nullptr, 0);
        }
    }
}

void note_conditions(const Options& options, const char* source, const char* load) {
    char path[512];
    snprintf(path, sizeof path, "%s/host-conditions.txt", options.folder);
    // Appends one line per case; main removes the file of an earlier run first.
    FILE* file = fopen(path, "a");
    FILE* loadavg = fopen("/proc/loadavg", "r");
    char line[128] = "unknown\n";
    if (loadavg != nullptr) {
        if (fgets(line, sizeof line, loadavg) == nullptr) {
            strcpy(line, "unknown\n");
        }
        fclose(loadavg);
    }
    if (file != nullptr) {
        // No newline in the format: the line from /proc/loadavg brings its own, as does the
        // "unknown" text.
        fprintf(file, "%s %s load average %s", source, load, line);
        fclose(file);
    }
}

bool run_in_child(const Options& options, WakeSource source, const char* load) {
    // Noted before the hogs start, so the figure shows the machine without this case's own load.
    note_conditions(options, source_name(source), load);
    pid_t hogs[MOST_HOGS];
    const int hog_count = strcmp(load, "hog") == 0 ? start_hogs(hogs) : 0;
    // Text still buffered at the fork would be copied into the child and printed twice. The hogs
    // forked above need no such care, as they end by SIGKILL or _exit and never flush.
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int status = run_case(options, source, load);
        // _exit does not flush stdio, so the case's summary line would be lost without this.
        fflush(stdout);
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    stop_hogs(hogs, hog_count);
    // A child killed by a signal fails the case just as a nonzero status does, including the 3 and
    // 4 that the kernel_run helpers exit with.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "latency: the %s case with load %s failed\n", source_name(source), load);
        return false;
    }
    return true;
}

// An option given last without its value matches no branch and is refused, as is a second folder.
// Text that is no number reads as 0, which is refused for the periods but accepted for the
// warm-up.
bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (strcmp(argv[i], "--periods") == 0 && has_value) {
            options->periods = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        } else if (strcmp(argv[i], "--warm-up") == 0 && has_value) {
            options->warm_up = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        } else if (strcmp(argv[i], "--source") == 0 && has_value) {
            options->source = argv[++i];
        } else if (strcmp(argv[i], "--load") == 0 && has_value) {
            options->load = argv[++i];
        } else if (argv[i][0] != '-' && options->folder == nullptr) {
            options->folder = argv[i];
        } else {
            return false;
        }
    }
    const bool source_ok = options->source == nullptr || strcmp(options->source, "tick") == 0 ||
                           strcmp(options->source, "line") == 0;
    const bool load_ok = options->load == nullptr || strcmp(options->load, "none") == 0 ||
                         strcmp(options->load, "hog") == 0;
    return options->folder != nullptr && options->periods > 0 && source_ok && load_ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, &options)) {
        fprintf(stderr,
                "usage: latency [--periods N] [--warm-up N] [--source tick|line] "
                "[--load none|hog] FOLDER\n");
        return 2;
    }
    char path[512];
    snprintf(path, sizeof path, "%s/host-conditions.txt", options.folder);
    remove(path);
    printf("latency: %u periods of 1 ms per case, after %u untimed\n", options.periods,
           options.warm_up);
    bool all = true;
    const WakeSource sources[] = {WakeSource::tick, WakeSource::line};
    const char* const loads[] = {"none", "hog"};
    for (const WakeSource source : sources) {
        for (const char* load : loads) {
            if ((options.source == nullptr || strcmp(options.source, source_name(source)) == 0) &&
                (options.load == nullptr || strcmp(options.load, load) == 0)) {
                // The case stands before "&& all" so that it runs even after an earlier failure;
                // one failed case still makes the exit status 1. Without filters four cases run,
                // with --source tick two.
                all = run_in_child(options, source, load) && all;
            }
        }
    }
    return all ? 0 : 1;
}
