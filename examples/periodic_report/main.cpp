// A periodic task: task_delay_periodic keeps a steady rhythm however long
// each round's work takes, so the reports come exactly once a second
// (1000 ticks). Each prints the task table; two workers with rhythms of
// their own are in it, delayed (B) or ready (R). After three reports the
// program ends.
#include "examples/common/console.h"
#include "kernel/scheduler.h"

namespace {

// Sleeps `period` ticks at a time, counting its rounds.
struct Worker {
    TickType period;
    uint16_t rounds;
};
Worker fast = {100, 0};
Worker slow = {700, 0};

void worker(void* parameter) {
    Worker* self = static_cast<Worker*>(parameter);
    TickType previous = kernel_ticks();
    for (;;) {
        task_delay_periodic(&previous, self->period);
        ++self->rounds;
    }
}

void reporter(void*) {
    TickType previous = kernel_ticks();
    for (int report = 1; report <= 3; ++report) {
        task_delay_periodic(&previous, 1000);
        console_print("tick %u: Fast has run %u times, Slow %u times", kernel_ticks(), fast.rounds,
                      slow.rounds);
        console_print_task_table();
    }
    scheduler_stop();
}

}  // namespace

int main() {
    if (task_create(reporter, "Reporter", 256, nullptr, 5, nullptr, nullptr, nullptr) != 1 ||
        task_create(worker, "Fast", 256, &fast, 4, nullptr, nullptr, nullptr) != 1 ||
        task_create(worker, "Slow", 256, &slow, 3, nullptr, nullptr, nullptr) != 1) {
        return 1;
    }
    scheduler_start();
    return 0;
}
