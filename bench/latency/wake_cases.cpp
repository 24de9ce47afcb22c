// The wake-ups `latency` times on the hosted port.
//
// How this works. The port's real-time tick k is due at the start of tick 0
// plus k periods, and the port's timer expires exactly on that grid
// (absolute times on CLOCK_MONOTONIC). The woken task, as it first runs,
// finds that timer (the process's one POSIX timer signalling SIGRTMIN, as
// /proc/self/timers lists it), asks it for the time to its next expiry
// between two reads of the clock, and so knows one point of the grid to
// within a system call. Tick 0 is the grid point between the moment just
// before scheduler_start and the task's first instruction, which lie less
// than a period apart. A wake-up that came before its due time would show
// that the grid was found wrongly: the run then fails instead of reporting
// it.
//
// The three wake-ups of a run never fall on one another: the tick at the
// start of each millisecond, the device thread's raise a quarter of a
// millisecond in, the reference thread's wake-up half a millisecond in.
#include "bench/latency/wake_cases.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "bench/kernel_run.h"
#include "kernel/kernel_state.h"
#include "queues/queue.h"

namespace {

constexpr int64_t NANOS_PER_SECOND = 1000000000;
constexpr int64_t LINE_OFFSET_NS = LATENCY_PERIOD_NS / 4;
constexpr int64_t REFERENCE_OFFSET_NS = LATENCY_PERIOD_NS / 2;
constexpr uint16_t DEVICE_LINE = 3;
constexpr uint16_t WAKE_PRIORITY = 5;
constexpr uint16_t READINGS_QUEUED = 64;
// A reading that has not come after this many ticks means the device or
// its line stopped: the run fails instead of hanging.
constexpr TickType LONGEST_WAIT_TICKS = 1000;
constexpr uint32_t MOST_WAKE_UPS = 30000;

WakeSource source = WakeSource::tick;
WakeSamples* out = nullptr;
uint32_t warm_up = 0;
uint32_t wake_ups = 0;  // warm-up and timed ones
bool failed = false;

volatile int64_t start_ns = 0;
volatile bool reference_done = false;
volatile bool device_running = false;
QueueHandle readings = nullptr;
// The device's registers: the number of the latest reading, and when each
// reading was due and raised.
uint32_t latest_reading = 0;
int64_t line_due_ns[MOST_WAKE_UPS];
int64_t line_raised_ns[MOST_WAKE_UPS];

int64_t now_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * NANOS_PER_SECOND + now.tv_nsec;
}

timespec to_timespec(int64_t ns) {
    timespec t;
    t.tv_sec = ns / NANOS_PER_SECOND;
    t.tv_nsec = ns % NANOS_PER_SECOND;
    return t;
}

void sleep_until(int64_t due) {
    const timespec at = to_timespec(due);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

int64_t started_ns = 0;  // just before scheduler_start

// The kernel's number of the port's tick timer, or -1.
long find_tick_timer() {
    FILE* timers = fopen("/proc/self/timers", "r");
    if (timers == nullptr) {
        return -1;
    }
    long id = -1;
    long found = -1;
    int signal_number = 0;
    int clock = -1;
    char line[128];
    while (fgets(line, sizeof line, timers) != nullptr) {
        if (sscanf(line, "ID: %ld", &id) == 1) {
            signal_number = 0;
            clock = -1;
        } else if (sscanf(line, "signal: %d/", &signal_number) == 1) {
        } else if (sscanf(line, "ClockID: %d", &clock) == 1 && signal_number == SIGRTMIN &&
                   clock == CLOCK_MONOTONIC) {
            found = found == -1 ? id : -2;
        }
    }
    fclose(timers);
    return found >= 0 ? found : -1;
}

// The start of tick 0; false when the port's timer was not found.
bool find_tick_grid() {
    const long timer = find_tick_timer();
    if (timer < 0) {
        fprintf(stderr, "latency: the port's tick timer is not in /proc/self/timers\n");
        return false;
    }
    const int64_t first_run = now_ns();
    // The tightest of a few brackets of one expiry.
    int64_t best_width = INT64_MAX;
    int64_t expiry = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        itimerspec left;
        const int64_t before = now_ns();
        if (syscall(SYS_timer_gettime, timer, &left) != 0) {
            perror("latency: timer_gettime");
            return false;
        }
        const int64_t after = now_ns();
        const int64_t remaining = left.it_value.tv_sec * NANOS_PER_SECOND + left.it_value.tv_nsec;
        if (remaining != 0 && after - before < best_width) {
            best_width = after - before;
            expiry = before + remaining;
        }
    }
    const int64_t since_start = (expiry - started_ns) % LATENCY_PERIOD_NS;
    const int64_t tick_zero = started_ns + (since_start + LATENCY_PERIOD_NS) % LATENCY_PERIOD_NS;
    if (best_width == INT64_MAX || first_run - started_ns >= LATENCY_PERIOD_NS ||
        tick_zero > first_run) {
        fprintf(stderr, "latency: the tick grid could not be found from the port's timer\n");
        return false;
    }
    start_ns = tick_zero;
    return true;
}

void wait_for_start() {
    const timespec pause = {0, 100000};
    while (start_ns == 0) {
        nanosleep(&pause, nullptr);
    }
}

void* reference_body(void*) {
    hosted_device_thread_init();
    wait_for_start();
    const int64_t first = start_ns + REFERENCE_OFFSET_NS;
    for (uint32_t k = 1; k <= wake_ups; ++k) {
        const int64_t due = first + k * LATENCY_PERIOD_NS;
        sleep_until(due);
        const int64_t late = now_ns() - due;
        if (k > warm_up) {
            out->reference[k - 1 - warm_up] = late;
        }
    }
    reference_done = true;
    return nullptr;
}

uint16_t on_device_line(void*) {
    const uint32_t reading = __atomic_load_n(&latest_reading, __ATOMIC_ACQUIRE);
    uint16_t switch_wanted = 0;
    if (queue_send_from_interrupt(readings, &reading, &switch_wanted, SEND_AT_BACK) != 1) {
        ++out->overruns;
    }
    return switch_wanted;
}

void* device_body(void*) {
    hosted_device_thread_init();
    wait_for_start();
    const int64_t first = start_ns + LINE_OFFSET_NS;
    for (uint32_t k = 0; device_running && k < MOST_WAKE_UPS; ++k) {
        const int64_t due = first + (k + 1) * LATENCY_PERIOD_NS;
        sleep_until(due);
        line_due_ns[k] = due;
        line_raised_ns[k] = now_ns();
        // Published after the times it indexes, for the task that reads them.
        __atomic_store_n(&latest_reading, k, __ATOMIC_RELEASE);
        hosted_raise_interrupt_from_device(DEVICE_LINE);
    }
    return nullptr;
}

void record(uint32_t k, int64_t late, int64_t from_raise) {
    if (late < 0) {
        fprintf(stderr, "latency: wake-up %u came %lld ns before its due time\n", k,
                static_cast<long long>(-late));
        failed = true;
    }
    if (k >= warm_up) {
        out->kernel[out->count] = late;
        if (out->from_raise != nullptr) {
            out->from_raise[out->count] = from_raise;
        }
        ++out->count;
    }
}

void tick_woken_task() {
    TickType previous = tick86::kernel::tick_count;
    int64_t tick = previous;
    for (uint32_t k = 0; k < wake_ups; ++k) {
        task_delay_periodic(&previous, 1);
        const int64_t now = now_ns();
        ++tick;
        record(k, now - (start_ns + tick * LATENCY_PERIOD_NS), 0);
    }
}

void line_woken_task() {
    uint32_t expected = 0;
    while (out->count < wake_ups - warm_up) {
        uint32_t reading = 0;
        if (queue_receive(readings, &reading, LONGEST_WAIT_TICKS, 0) != 1) {
            fprintf(stderr, "latency: no reading from the device line for %u ticks\n",
                    LONGEST_WAIT_TICKS);
            failed = true;
            return;
        }
        const int64_t now = now_ns();
        // A device thread that woke too late to keep its rhythm makes the
        // readings it owes in a row, each overwriting the register before
        // the line (still pending) is taken: the numbers show the gaps.
        out->readings_missed += reading - expected;
        expected = reading + 1;
        record(reading, now - line_due_ns[reading], now - line_raised_ns[reading]);
        if (expected == MOST_WAKE_UPS) {
            fprintf(stderr, "latency: the device made its last reading before the run ended\n");
            failed = true;
            return;
        }
    }
}

void woken_task(void*) {
    if (!find_tick_grid()) {
        failed = true;
        // The threads wait for the grid: give them one, and let them end.
        start_ns = now_ns();
    } else if (source == WakeSource::tick) {
        tick_woken_task();
    } else {
        line_woken_task();
    }
    while (!reference_done && !failed) {
        task_delay(10);
    }
    bench_stop_scheduler();
}

}  // namespace

bool run_wake_case(WakeSource wake_source, uint32_t warm, uint32_t timed, WakeSamples* samples) {
    source = wake_source;
    out = samples;
    out->count = 0;
    out->overruns = 0;
    out->readings_missed = 0;
    warm_up = warm;
    wake_ups = warm + timed;
    if (wake_ups > MOST_WAKE_UPS / 2) {
        fprintf(stderr, "latency: at most %u wake-ups in a run\n", MOST_WAKE_UPS / 2);
        return false;
    }
    bench_create_task(woken_task, "Woken", WAKE_PRIORITY);
    pthread_t reference;
    pthread_t device;
    pthread_create(&reference, nullptr, reference_body, nullptr);
    if (source == WakeSource::line) {
        readings = queue_create(READINGS_QUEUED, sizeof(uint32_t), 0);
        (void)hosted_attach_interrupt(DEVICE_LINE, on_device_line, nullptr);
        device_running = true;
        pthread_create(&device, nullptr, device_body, nullptr);
    }
    started_ns = now_ns();
    bench_run_scheduler(HostedTickSource::real_time);
    if (source == WakeSource::line) {
        device_running = false;
        pthread_join(device, nullptr);
        hosted_detach_all_interrupts();
    }
    pthread_join(reference, nullptr);
    return !failed;
}
