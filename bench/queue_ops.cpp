// Queues, semaphores and mutexes between tasks, and a send from an
// interrupt handler that wakes a waiting task. Manual ticks throughout, so
// nothing but the operations measured moves the tasks.
#include <stdint.h>

#include "bench/figures.h"
#include "bench/kernel_run.h"
#include "bench/measure.h"
#include "bench/results.h"
#include "port/hosted_linux/hosted_interrupts.h"
#include "port/port.h"
#include "queues/queue.h"

using namespace tick86;

namespace {

constexpr uint16_t BENCH_PRIORITY = 5;
constexpr uint16_t WAITER_PRIORITY = 6;
constexpr uint8_t PLAIN_KIND = 0;
constexpr uint16_t BENCH_LINE = 3;

QueueHandle request_queue = nullptr;
QueueHandle reply_queue = nullptr;

// Creates a queue (or a semaphore, or a mutex) or ends the child: a figure
// without its object would measure nothing.
QueueHandle must_exist(QueueHandle object) {
    if (object == nullptr) {
        bench_stop_scheduler();
    }
    return object;
}

// --- queue round trip: a 4-byte request, and the reply through a second queue

void queue_responder(void*) {
    uint32_t item = 0;
    for (;;) {
        if (queue_receive(request_queue, &item, WAIT_FOREVER, 0) == 1) {
            ++item;
            (void)queue_send(reply_queue, &item, WAIT_FOREVER, SEND_AT_BACK);
        }
    }
}

void queue_measurer(void*) {
    request_queue = must_exist(queue_create(1, sizeof(uint32_t), PLAIN_KIND));
    reply_queue = must_exist(queue_create(1, sizeof(uint32_t), PLAIN_KIND));
    bench_create_task(queue_responder, "responder", BENCH_PRIORITY);
    // The responder runs first (equal priority, created later) and waits.
    port_yield();
    uint32_t wrong_replies = 0;
    const Timing round_trip = time_batches({31, 10000}, [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t reply = 0;
            (void)queue_send(request_queue, &i, WAIT_FOREVER, SEND_AT_BACK);
            (void)queue_receive(reply_queue, &reply, WAIT_FOREVER, 0);
            wrong_replies += reply == i + 1 ? 0 : 1;
        }
    });
    if (wrong_replies == 0) {
        print_figure("queue round trip, two tasks (4-byte item, reply queue)", round_trip, nullptr,
                     &bench_results()->queue_round_trip);
    } else {
        print_figure("queue round trip (wrong replies: not a valid figure)", round_trip);
    }
    bench_stop_scheduler();
}

// --- semaphore: each task gives the other's semaphore and takes its own

QueueHandle to_partner = nullptr;
QueueHandle to_measurer = nullptr;

void semaphore_partner(void*) {
    for (;;) {
        if (queue_receive(to_partner, nullptr, WAIT_FOREVER, 0) == 1) {
            (void)queue_send(to_measurer, nullptr, 0, SEND_AT_BACK);
        }
    }
}

void semaphore_measurer(void*) {
    to_partner = must_exist(semaphore_create(1, 0));
    to_measurer = must_exist(semaphore_create(1, 0));
    bench_create_task(semaphore_partner, "partner", BENCH_PRIORITY);
    port_yield();
    const Timing round_trip = time_batches({31, 10000}, [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            (void)queue_send(to_partner, nullptr, 0, SEND_AT_BACK);
            (void)queue_receive(to_measurer, nullptr, WAIT_FOREVER, 0);
        }
    });
    print_figure("semaphore give + take round trip between two tasks", round_trip, nullptr,
                 &bench_results()->semaphore_round_trip);
    // A round trip is two give/take pairs, each waking the other task. (Its
    // count is the round trip's: the count of a batch is dumped only once.)
    if (!bench_counting()) {
        print_figure("semaphore give + take between two tasks (per pair)",
                     per_operation(round_trip, 2.0), nullptr, &bench_results()->semaphore_pair);
    }
    bench_stop_scheduler();
}

// --- mutex: taken and given by one task, nobody else wants it

void mutex_measurer(void*) {
    QueueHandle mutex = must_exist(mutex_create(PLAIN_KIND));
    uint32_t failures = 0;
    const Timing pair = time_batches({31, 100000}, [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            failures += queue_receive(mutex, nullptr, 0, 0) == 1 ? 0 : 1;
            failures += queue_send(mutex, nullptr, 0, SEND_AT_BACK) == 1 ? 0 : 1;
        }
    });
    if (failures == 0) {
        print_figure("mutex take + give, no contention", pair, nullptr,
                     &bench_results()->mutex_pair);
    } else {
        print_figure("mutex take + give (a call failed: not a valid figure)", pair);
    }
    failures = 0;
    const Timing nested = time_batches({31, 100000}, [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            failures += mutex_acquire_nested(mutex, 0) == 1 ? 0 : 1;
            failures += mutex_release_nested(mutex) == 1 ? 0 : 1;
        }
    });
    print_figure(failures == 0 ? "recursive mutex take + give, no contention"
                               : "recursive mutex take + give (a call failed: not valid)",
                 nested);
    bench_stop_scheduler();
}

// --- an interrupt handler's send wakes a task waiting on the queue

QueueHandle interrupt_queue = nullptr;
uint32_t interrupt_item = 0;
uint32_t items_received = 0;

uint16_t sending_handler(void*) {
    uint16_t switch_wanted = 0;
    ++interrupt_item;
    (void)queue_send_from_interrupt(interrupt_queue, &interrupt_item, &switch_wanted, SEND_AT_BACK);
    return switch_wanted;
}

void interrupt_waiter(void*) {
    uint32_t item = 0;
    for (;;) {
        if (queue_receive(interrupt_queue, &item, WAIT_FOREVER, 0) == 1) {
            ++items_received;
        }
    }
}

// Each repetition: the line is raised, the handler sends, the waiter (of
// higher priority) runs at once, takes the item and waits again, and the
// interrupted measurer resumes.
void interrupt_measurer(void*) {
    interrupt_queue = must_exist(queue_create(1, sizeof(uint32_t), PLAIN_KIND));
    if (!hosted_attach_interrupt(BENCH_LINE, sending_handler, nullptr)) {
        bench_stop_scheduler();
    }
    bench_create_task(interrupt_waiter, "waiter", WAITER_PRIORITY);
    const Timing cycle = time_batches({31, 10000}, [](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            hosted_raise_interrupt(BENCH_LINE);
        }
    });
    if (items_received == interrupt_item) {
        print_figure("interrupt send waking a waiting task, back to the interrupted", cycle,
                     nullptr, &bench_results()->interrupt_send_wake);
    } else {
        print_figure("interrupt send (items lost: not a valid figure)", cycle);
    }
    bench_stop_scheduler();
}

void run_alone(TaskFunction measurer) {
    bench_create_task(measurer, "measure", BENCH_PRIORITY);
    bench_run_scheduler(HostedTickSource::manual);
}

}  // namespace

void figure_queue_round_trip() { run_alone(queue_measurer); }
void figure_semaphore_pair() { run_alone(semaphore_measurer); }
void figure_mutex_pair() { run_alone(mutex_measurer); }
void figure_interrupt_send() { run_alone(interrupt_measurer); }
