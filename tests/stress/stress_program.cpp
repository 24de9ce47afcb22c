// A long asynchronous run of everything at once: device threads whose
// interrupts send items, give semaphores and mutexes and resume tasks;
// tasks that send and receive through one queue with and without time
// limits; mutexes taken plainly and recursively by tasks of several
// priorities, so holders run at lent priorities; suspension and
// resumption; a churn of short-lived tasks created and deleted at any
// moment (holding a mutex, waiting on the queue, delayed, suspended); and
// task tables taken under the scheduler lock.
//
//   stress_program virtual|real SECONDS [LEAST_ITEMS]
//
// runs for SECONDS seconds of ticks (virtual time, or the wall clock), and
// on, a second at a time, until LEAST_ITEMS items have been received (at
// most ten times SECONDS in all: a build whose code runs many times slower,
// as under the sanitizers, still moves a count worth checking), then
// accounts for every item: each one sent must be received exactly once,
// and each receiver must see each sender's items in order. It prints one
// line of figures and exits 0 when nothing was lost, duplicated or out of
// order, no mutex was held by two tasks at once, every part made progress
// and every task kept painted stack; 1 otherwise, 2 if the run hung.
//
// The end lets the task senders finish the send under way and stops every
// other task wherever it is; what is still in the queue or in a receiver's
// buffer counts as received, so every count is exact at the stop.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "kernel/task_report.h"
#include "port/hosted_linux/hosted_internal.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "queues/queue.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t STACK_WORDS = 256;

// --- the items and their accounting -----------------------------------------------------------

// Senders: 0 and 1 are device lines, 2 and 3 tasks, 4 the churned tasks.
constexpr uint16_t SENDERS = 5;
constexpr uint16_t CHURN_SENDER = 4;
// Receipts are one bit per item; a sender that reaches the end of its
// range stops sending.
constexpr uint32_t MAX_ITEMS = 1u << 27;

struct Item {
    uint32_t sequence;
    uint16_t sender;
    uint16_t check;  // sender ^ low bits of the sequence: a torn copy shows
};

Item make_item(uint16_t sender, uint32_t sequence) {
    return Item{sequence, sender, static_cast<uint16_t>(sender ^ (sequence & 0xFFFF))};
}

QueueHandle items = nullptr;
uint8_t* seen[SENDERS];      // one bit per item received
uint32_t produced[SENDERS];  // items sent
uint32_t received = 0;
uint32_t duplicated = 0;
uint32_t out_of_order = 0;
uint32_t torn = 0;

bool range_used_up(uint16_t sender) { return produced[sender] >= MAX_ITEMS - 1; }

bool was_seen(uint16_t sender, uint32_t sequence) {
    return (seen[sender][sequence / 8] & (1u << (sequence % 8))) != 0;
}

void account(const Item& item, int32_t* last) {
    if (item.sender >= SENDERS || item.sequence >= MAX_ITEMS ||
        item.check != static_cast<uint16_t>(item.sender ^ (item.sequence & 0xFFFF))) {
        ++torn;
        return;
    }
    uint8_t& byte = seen[item.sender][item.sequence / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (item.sequence % 8));
    if ((byte & bit) != 0) {
        ++duplicated;
    }
    byte = static_cast<uint8_t>(byte | bit);
    ++received;
    if (last != nullptr) {
        if (static_cast<int32_t>(item.sequence) <= last[item.sender]) {
            ++out_of_order;
        }
        last[item.sender] = static_cast<int32_t>(item.sequence);
    }
}

// --- devices and their handler ------------------------------------------------------------------

constexpr uint16_t DEVICE_LINES = 2;
std::atomic<bool> devices_stop{false};
QueueHandle handler_semaphore = nullptr;
QueueHandle given_by_handler = nullptr;  // a mutex its holder lets a handler give
TaskHandle give_requested_by = nullptr;
TaskHandle resumed_by_handler = nullptr;
uint32_t handler_runs = 0;

uint16_t device_handler(void* context) {
    const uint16_t line = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(context));
    uint16_t switch_wanted = 0;
    ++handler_runs;
    const Item item = make_item(line, produced[line]);
    if (!range_used_up(line) &&
        queue_send_from_interrupt(items, &item, &switch_wanted, SEND_AT_BACK) != 0) {
        ++produced[line];
    }
    (void)queue_send_from_interrupt(handler_semaphore, nullptr, &switch_wanted, SEND_AT_BACK);
    if (give_requested_by != nullptr && given_by_handler->holder == give_requested_by) {
        (void)queue_send_from_interrupt(given_by_handler, nullptr, &switch_wanted, SEND_AT_BACK);
        give_requested_by = nullptr;
    }
    if ((handler_runs & 7) == 0 && task_resume_from_interrupt(resumed_by_handler) != 0) {
        switch_wanted = 1;
    }
    return switch_wanted;
}

// How much longer the devices wait between requests than in the plain
// build. The sanitized kernel takes each interrupt many times slower, while
// the devices' pace is the host's: at the plain pace their requests alone
// kept the task thread busy on an idle machine, the tasks barely ran and a
// sender could miss its parking within the stop's 1000 ticks.
#ifndef STRESS_DEVICE_PACE_FACTOR
#define STRESS_DEVICE_PACE_FACTOR 1
#endif

void device(uint16_t line) {
    hosted_device_thread_init();
    const auto pause = std::chrono::microseconds((20 + 30 * line) * STRESS_DEVICE_PACE_FACTOR);
    while (!devices_stop.load(std::memory_order_relaxed)) {
        hosted_raise_interrupt_from_device(line);
        std::this_thread::sleep_for(pause);
    }
}

// --- queue tasks ------------------------------------------------------------------------------

uint32_t next_random(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// Set by the stopper before it stops the run. A task sender stopped inside
// its send could not tell whether its item went into the queue, so each
// one parks between two sends instead, with every item it counted sent and
// none under way, and the stopper waits for both.
volatile bool stopping = false;
volatile bool parked[SENDERS];

// Ticks the stopper gives the task senders to finish the send under way.
// They run above every task but the stopper meanwhile, so that a loaded
// machine, where the tasks above them may keep the processor for long,
// does not hold them up; and a receiver drains the queue every few ticks.
// One that has not parked by then is stuck in its send.
constexpr uint16_t PARKING_TICKS = 1000;
constexpr uint16_t PARKING_PRIORITY = 8;
TaskHandle task_senders[2];
bool senders_parked = false;

// Called by the stopper.
void park_task_senders() {
    stopping = true;
    for (TaskHandle task : task_senders) {
        task_set_priority(task, PARKING_PRIORITY);
    }
    for (uint16_t waited = 0; waited < PARKING_TICKS && !senders_parked; ++waited) {
        task_delay(1);
        senders_parked = parked[2] && parked[3];
    }
}

void sender(void* parameter) {
    const uint16_t id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(parameter));
    for (;;) {
        if (stopping) {
            parked[id] = true;
            task_suspend(nullptr);
            continue;
        }
        if (range_used_up(id)) {
            task_delay(1000);
            continue;
        }
        const Item item = make_item(id, produced[id]);
        const uint16_t sent = id == 2
                                  ? queue_send(items, &item, 3, SEND_AT_BACK)
                                  : queue_send_critical(items, &item, WAIT_FOREVER, SEND_AT_BACK);
        if (sent != 0) {
            ++produced[id];
            // Bursts, so that the tasks below get the processor too.
            if (produced[id] % 64 == 0) {
                task_delay(1);
            }
        }
    }
}

int32_t last_seen[2][SENDERS];

// Where each receiver takes its item. A buffer holds an item from the
// moment the receive copies it out of the queue until the receiver has
// counted it, and NO_SENDER at every other moment; the end counts what a
// buffer holds. Counting and emptying the buffer are one step under the
// scheduler lock: the stopper, a task, cannot stop the run between them,
// so a stop can neither leave a taken item uncounted (a loss that did not
// happen) nor count one twice; and the two receivers cannot interleave
// their read-modify-writes of the receipt bits.
constexpr uint16_t NO_SENDER = 0xFFFF;
Item receive_buffer[2] = {{0, NO_SENDER, 0}, {0, NO_SENDER, 0}};

void receiver(void* parameter) {
    const uintptr_t id = reinterpret_cast<uintptr_t>(parameter);
    for (;;) {
        // A receive copies into the buffer only when it takes an item.
        const uint16_t got = id == 0 ? queue_receive(items, &receive_buffer[id], 7, 0)
                                     : queue_receive_critical(items, &receive_buffer[id], 5, 0);
        scheduler_lock();
        if (got != 0) {
            account(receive_buffer[id], last_seen[id]);
        }
        receive_buffer[id] = Item{0, NO_SENDER, 0};
        (void)scheduler_unlock();
    }
}

// --- mutexes ------------------------------------------------------------------------------------

QueueHandle shared = nullptr;  // taken plainly and recursively
TaskHandle section_owner = nullptr;
uint32_t mutex_rounds = 0;
uint32_t exclusion_violations = 0;

void mutex_user(void* parameter) {
    uint32_t random = 0x9E3779B9u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parameter));
    for (;;) {
        const bool nested = (next_random(&random) & 1) != 0;
        const uint16_t taken =
            nested ? mutex_acquire_nested(shared, 20) : queue_receive(shared, nullptr, 20, 0);
        if (taken == 0) {
            task_delay(1);
            continue;
        }
        if (nested) {
            (void)mutex_acquire_nested(shared, 0);
        }
        if (section_owner != nullptr || mutex_current_holder(shared) != task_self()) {
            ++exclusion_violations;
        }
        section_owner = task_self();
        task_delay(static_cast<TickType>(next_random(&random) % 3));
        if (section_owner != task_self()) {
            ++exclusion_violations;
        }
        section_owner = nullptr;
        ++mutex_rounds;
        if (nested) {
            (void)mutex_release_nested(shared);
            (void)mutex_release_nested(shared);
        } else {
            (void)queue_send(shared, nullptr, 0, SEND_AT_BACK);
        }
        task_delay(static_cast<TickType>(next_random(&random) % 2));
    }
}

uint32_t handler_gives = 0;

// Takes the mutex and asks a handler to give it back, while a more urgent
// task waits for it and lends its priority.
void lets_a_handler_give(void*) {
    for (;;) {
        if (queue_receive(given_by_handler, nullptr, 10, 0) != 0) {
            give_requested_by = task_self();
            while (give_requested_by != nullptr) {
                task_delay(1);
            }
            ++handler_gives;
        }
    }
}

void takes_what_the_handler_gives(void*) {
    for (;;) {
        if (queue_receive(given_by_handler, nullptr, 5, 0) != 0) {
            (void)queue_send(given_by_handler, nullptr, 0, SEND_AT_BACK);
        }
        task_delay(1);
    }
}

// --- suspension, the report, the churn ----------------------------------------------------------

uint32_t resumes_seen = 0;

void suspends_itself(void*) {
    for (;;) {
        task_suspend(nullptr);
        ++resumes_seen;
    }
}

uint32_t semaphore_takes = 0;

void semaphore_taker(void*) {
    for (;;) {
        if (queue_receive(handler_semaphore, nullptr, 4, 0) != 0) {
            ++semaphore_takes;
        }
    }
}

char report[4096];
uint32_t reports = 0;

void reporter(void*) {
    for (;;) {
        (void)kernel_task_table_bounded(report, sizeof report);
        ++reports;
        task_delay(3);
    }
}

constexpr uint16_t CHURN_SLOTS = 4;
TaskHandle churned[CHURN_SLOTS];
uint32_t churn_created = 0;
uint32_t churn_deleted = 0;

void churned_task(void* parameter) {
    uint32_t random = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parameter)) | 1;
    for (;;) {
        const uint32_t step = next_random(&random) % 8;
        if (step < 3) {
            // Take the mutex and maybe be deleted while holding it.
            if (queue_receive(shared, nullptr, 3, 0) != 0) {
                task_delay(static_cast<TickType>(step));
                (void)queue_send(shared, nullptr, 0, SEND_AT_BACK);
            }
        } else if (step < 6) {
            // Each send and its count under the lock: a deletion cannot
            // come between them.
            scheduler_lock();
            const Item item = make_item(CHURN_SENDER, produced[CHURN_SENDER]);
            if (!range_used_up(CHURN_SENDER) && queue_send(items, &item, 0, SEND_AT_BACK) != 0) {
                ++produced[CHURN_SENDER];
            }
            (void)scheduler_unlock();
            task_delay(1);
        } else if (step == 6) {
            task_delay(static_cast<TickType>(next_random(&random) % 4));
        } else {
            scheduler_lock();
            for (TaskHandle& slot : churned) {
                if (slot == task_self()) {
                    slot = nullptr;
                }
            }
            ++churn_deleted;
            task_delete(nullptr);  // takes effect at the unlock
            (void)scheduler_unlock();
        }
    }
}

void churner(void*) {
    uint32_t random = 12345;
    for (;;) {
        task_delay(static_cast<TickType>(1 + next_random(&random) % 3));
        const uint16_t slot = static_cast<uint16_t>(next_random(&random) % CHURN_SLOTS);
        scheduler_lock();
        TaskHandle victim = churned[slot];
        churned[slot] = nullptr;
        if (victim != nullptr) {
            ++churn_deleted;
            task_delete(victim);
        }
        (void)scheduler_unlock();
        if ((next_random(&random) & 3) == 0) {
            task_resume(resumed_by_handler);
        }
        TaskHandle fresh = nullptr;
        const uint16_t priority = static_cast<uint16_t>(1 + next_random(&random) % 7);
        if (task_create(churned_task, "churn", STACK_WORDS,
                        reinterpret_cast<void*>(uintptr_t{next_random(&random)}), priority, &fresh,
                        nullptr, nullptr) == 1) {
            ++churn_created;
            scheduler_lock();
            // A fresh task that has already deleted itself is gone: it is
            // neither kept nor deleted again (it counted its own deletion).
            const bool gone = fresh->state_item.home_list == &deleted_task_list;
            if (churned[slot] == nullptr && !gone) {
                churned[slot] = fresh;
            } else if (!gone) {
                ++churn_deleted;
                task_delete(fresh);
            }
            (void)scheduler_unlock();
        }
    }
}

// --- the run ---------------------------------------------------------------------------------

uint32_t run_seconds = 0;
uint32_t seconds_run = 0;
uint32_t least_items = 0;

bool run_is_long_enough() {
    if (seconds_run < run_seconds) {
        return false;
    }
    return received >= least_items || seconds_run >= 10 * run_seconds;
}

void stopper(void*) {
    while (!run_is_long_enough()) {
        task_delay(1000);
        ++seconds_run;
    }
    park_task_senders();
    scheduler_stop();
}

// What a hung run was doing, from a signal handler: only write(2) and plain
// reads of the kernel's and the port's state.
void write_text(const char* text) { (void)write(2, text, strlen(text)); }

void write_number(const char* label, uint32_t value) {
    char digits[12];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    write_text(label);
    (void)write(2, p, static_cast<size_t>(end - p));
}

void on_alarm(int) {
    write_text("stress: the run hung:");
    write_number(" tick ", tick86::kernel::tick_count);
    write_number(", ticks taken ", hosted_ticks_taken());
    write_number(", pending ticks ", hosted_ticks_pending());
    write_number(", pending lines ", __atomic_load_n(&hosted::pending.lines, __ATOMIC_SEQ_CST));
    write_number(", interrupts enabled ", hosted::interrupts_enabled);
    write_number(", live ", hosted::interrupts_live);
    write_number(", signal depth ", hosted::depths.signal);
    write_number(", lock depth ", tick86::kernel::scheduler_lock_depth);
    write_number(", handler runs ", handler_runs);
    write_number(", seconds run ", seconds_run);
    write_text(", running '");
    const TaskHandle running = tick86::kernel::current_task;
    if (running != nullptr) {
        (void)write(2, running->name, strnlen(running->name, sizeof running->name));
    }
    write_text("'\n");
    _exit(2);
}

// For the report of a sender that did not park: the list a task's item is in.
const char* where_is(const List* list) {
    if (list == nullptr) {
        return "in no list";
    }
    if (list == &items->senders_waiting) {
        return "waiting to send";
    }
    if (list == &items->receivers_waiting) {
        return "waiting to receive";
    }
    if (list == delayed_list || list == wrapped_delayed_list) {
        return "delayed";
    }
    if (list == &suspended_list) {
        return "suspended";
    }
    if (list == &deferred_ready_list) {
        return "ready, deferred";
    }
    for (const List& ready : ready_lists) {
        if (list == &ready) {
            return "ready";
        }
    }
    return "in another list";
}

TaskHandle spawn(TaskFunction body, const char* name, uint16_t priority, uintptr_t parameter = 0) {
    TaskHandle handle = nullptr;
    if (task_create(body, name, STACK_WORDS, reinterpret_cast<void*>(parameter), priority, &handle,
                    nullptr, nullptr) != 1) {
        fprintf(stderr, "stress: cannot create %s\n", name);
        exit(1);
    }
    return handle;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc != 3 && argc != 4) ||
        (strcmp(argv[1], "virtual") != 0 && strcmp(argv[1], "real") != 0)) {
        fprintf(stderr, "usage: %s virtual|real SECONDS [LEAST_ITEMS]\n", argv[0]);
        return 1;
    }
    const bool virtual_time = strcmp(argv[1], "virtual") == 0;
    run_seconds = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    least_items = argc == 4 ? static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)) : 0;
    hosted_set_tick_source(virtual_time ? HostedTickSource::virtual_time
                                        : HostedTickSource::real_time);
    signal(SIGALRM, on_alarm);
    alarm(run_seconds * (least_items != 0 ? 10 : 1) * (virtual_time ? 20 : 2) + 60);

    for (uint8_t*& receipts : seen) {
        receipts = static_cast<uint8_t*>(calloc(MAX_ITEMS / 8, 1));
    }
    for (auto& row : last_seen) {
        for (int32_t& last : row) {
            last = -1;
        }
    }
    items = queue_create(8, sizeof(Item), 0);
    handler_semaphore = semaphore_create(100, 0);
    shared = mutex_create(1);
    given_by_handler = mutex_create(1);
    if (items == nullptr || handler_semaphore == nullptr || shared == nullptr ||
        given_by_handler == nullptr) {
        return 1;
    }
    for (uint16_t line = 0; line < DEVICE_LINES; ++line) {
        (void)hosted_attach_interrupt(line, device_handler,
                                      reinterpret_cast<void*>(uintptr_t{line}));
    }
    TaskHandle fixed[] = {
        spawn(stopper, "stopper", 9),
        spawn(takes_what_the_handler_gives, "urgent", 6),
        spawn(mutex_user, "mutex-high", 6, 1),
        spawn(receiver, "receiver0", 5, 0),
        (task_senders[0] = spawn(sender, "sender2", 4, 2)),
        spawn(semaphore_taker, "semaphore", 4),
        (resumed_by_handler = spawn(suspends_itself, "suspender", 4)),
        spawn(churner, "churner", 7),
        spawn(receiver, "receiver1", 3, 1),
        spawn(mutex_user, "mutex-mid", 3, 2),
        spawn(reporter, "reporter", 3),
        (task_senders[1] = spawn(sender, "sender3", 2, 3)),
        spawn(lets_a_handler_give, "handler-give", 2),
        spawn(mutex_user, "mutex-low", 1, 3),
    };

    std::thread devices[DEVICE_LINES] = {std::thread(device, 0), std::thread(device, 1)};
    scheduler_start();
    devices_stop.store(true);
    for (std::thread& thread : devices) {
        thread.join();
    }

    // What is still in the queue counts as received, and so does an item a
    // stopped receiver holds.
    for (const Item& held : receive_buffer) {
        if (held.sender != NO_SENDER) {
            account(held, nullptr);
        }
    }
    Item item{};
    while (queue_receive(items, &item, 0, 0) != 0) {
        account(item, nullptr);
    }
    uint32_t lost = 0;
    uint32_t sent = 0;
    for (uint16_t id = 0; id < SENDERS; ++id) {
        // Every sender's count is exact: a handler sends and counts in one
        // go, a churned task under the scheduler lock, and the task senders
        // parked between sends.
        const uint32_t count = produced[id];
        sent += count;
        for (uint32_t sequence = 0; sequence < count; ++sequence) {
            lost += was_seen(id, sequence) ? 0 : 1;
        }
    }
    uint16_t least_free_words = 0xFFFF;
    for (TaskHandle task : fixed) {
        const uint16_t free_words = stack_unused_words(task->stack_base);
        least_free_words = free_words < least_free_words ? free_words : least_free_words;
    }
    uint32_t interrupts = 0;
    for (uint16_t line = 0; line < DEVICE_LINES; ++line) {
        interrupts += hosted_interrupts_taken(line);
    }
    printf(
        "stress %s %u s: items moved %u, lost %u, duplicated %u, out of order %u, torn %u; "
        "mutex rounds %u, exclusion violations %u, handler gives %u; "
        "interrupts %u, semaphore takes %u, resumes %u, reports %u; "
        "tasks created %u, deleted %u; least free stack %u of %u words\n",
        argv[1], seconds_run, sent, lost, duplicated, out_of_order, torn, mutex_rounds,
        exclusion_violations, handler_gives, interrupts, semaphore_takes, resumes_seen, reports,
        churn_created, churn_deleted, least_free_words, STACK_WORDS);
    for (uint16_t id = 2; id <= 3; ++id) {
        if (!parked[id]) {
            const TaskHandle task = task_senders[id - 2];
            fprintf(stderr,
                    "stress: sender%u had not parked %u ticks after the stop began: %u sent, %s, "
                    "%s; queue holds %u of %u\n",
                    id, PARKING_TICKS, produced[id], where_is(task->state_item.home_list),
                    where_is(task->wait_item.home_list), items->items_held, items->capacity);
        }
    }
    const bool sound = senders_parked && lost == 0 && duplicated == 0 && out_of_order == 0 &&
                       torn == 0 && exclusion_violations == 0 && least_free_words > 0;
    const bool progressed = received > 0 && mutex_rounds > 0 && handler_gives > 0 &&
                            interrupts > 0 && churn_created > 0 && reports > 0;
    return sound && progressed ? 0 : 1;
}
