// Asynchronous stress: a device thread raises interrupts whose handler
// sends into a queue, while tasks of several priorities send into it and
// receive from it, with and without time limits, through both the
// locking and the critical-section calls. Every item must arrive exactly
// once, and each receiver must see each sender's items in order.
//
// The device has a small FIFO of its own, as hardware would: the handler
// moves what the queue accepts and leaves the rest, and the device raises
// its line again while anything is left. A watchdog thread stops the
// scheduler (through an interrupt that resumes a top-priority task) if the
// run has not finished in time, so a failure never hangs the suite.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kernel/task_control.h"
#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"

namespace {

constexpr uint16_t DEVICE_LINE = 3;
constexpr uint16_t WATCHDOG_LINE = 4;
constexpr uint16_t SENDERS = 3;  // 0: the device, 1 and 2: tasks
constexpr uint16_t ITEMS_PER_SENDER = 2000;
constexpr uint16_t RECEIVERS = 2;
constexpr uint32_t TOTAL_ITEMS = uint32_t{SENDERS} * ITEMS_PER_SENDER;

struct Item {
    uint16_t sender;
    uint16_t sequence;
};

QueueHandle queue = nullptr;

// --- the device ----------------------------------------------------------------------------

constexpr uint32_t FIFO_SIZE = 16;
Item fifo[FIFO_SIZE];
std::atomic<uint32_t> fifo_head{0};  // written by the handler
std::atomic<uint32_t> fifo_tail{0};  // written by the device
std::atomic<bool> device_stop{false};

void device_thread() {
    hosted_device_thread_init();
    uint16_t next = 0;
    while (!device_stop.load()) {
        const uint32_t tail = fifo_tail.load();
        const bool room = tail - fifo_head.load() < FIFO_SIZE;
        if (next < ITEMS_PER_SENDER && room) {
            fifo[tail % FIFO_SIZE] = Item{0, next++};
            fifo_tail.store(tail + 1);
        } else if (next == ITEMS_PER_SENDER && tail == fifo_head.load()) {
            return;  // everything delivered
        } else {
            // Full, or the queue was full when the handler last ran.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        hosted_raise_interrupt_from_device(DEVICE_LINE);
    }
}

uint16_t device_handler(void*) {
    uint16_t switch_wanted = 0;
    uint32_t head = fifo_head.load();
    while (head != fifo_tail.load()) {
        if (queue_send_from_interrupt(queue, &fifo[head % FIFO_SIZE], &switch_wanted,
                                      SEND_AT_BACK) == 0) {
            break;  // left in the FIFO; the device raises the line again
        }
        fifo_head.store(++head);
    }
    return switch_wanted;
}

// --- the watchdog ----------------------------------------------------------------------------

std::mutex watchdog_mutex;
std::condition_variable watchdog_wake;
bool run_finished = false;
TaskHandle watchdog_task = nullptr;

void watchdog_thread() {
    hosted_device_thread_init();
    std::unique_lock<std::mutex> lock(watchdog_mutex);
    if (!watchdog_wake.wait_for(lock, std::chrono::seconds(20), [] { return run_finished; })) {
        hosted_raise_interrupt_from_device(WATCHDOG_LINE);
    }
}

uint16_t watchdog_handler(void*) { return task_resume_from_interrupt(watchdog_task); }

void watchdog_body(void*) {
    task_suspend(nullptr);
    trace_put('!');
    end_scenario();
}

// --- the tasks --------------------------------------------------------------------------------

uint32_t received_total = 0;
uint32_t duplicates = 0;
uint32_t out_of_order = 0;
uint32_t send_timeouts = 0;
uint32_t receive_timeouts = 0;
bool seen[SENDERS][ITEMS_PER_SENDER];
int32_t last_seen[RECEIVERS][SENDERS];

void sender_body(void* parameter) {
    const uint16_t sender = *static_cast<const uint16_t*>(parameter);
    for (uint16_t sequence = 0; sequence < ITEMS_PER_SENDER; ++sequence) {
        const Item item{sender, sequence};
        // Sender 1 waits at most 3 ticks a time, sender 2 for ever with the
        // critical-section call; a wait that runs out is retried.
        for (;;) {
            const uint16_t sent =
                sender == 1 ? queue_send(queue, &item, 3, SEND_AT_BACK)
                            : queue_send_critical(queue, &item, WAIT_FOREVER, SEND_AT_BACK);
            if (sent != 0) {
                break;
            }
            ++send_timeouts;
        }
    }
    task_suspend(nullptr);
}

void receiver_body(void* parameter) {
    const uint16_t receiver = *static_cast<const uint16_t*>(parameter);
    for (;;) {
        Item item{0xFFFF, 0xFFFF};
        const uint16_t got = receiver == 0 ? queue_receive(queue, &item, 7, 0)
                                           : queue_receive_critical(queue, &item, 5, 0);
        if (got == 0) {
            ++receive_timeouts;
            continue;
        }
        if (item.sender >= SENDERS || item.sequence >= ITEMS_PER_SENDER) {
            ++out_of_order;
            continue;
        }
        if (seen[item.sender][item.sequence]) {
            ++duplicates;
        }
        seen[item.sender][item.sequence] = true;
        if (item.sequence <= last_seen[receiver][item.sender]) {
            ++out_of_order;
        }
        last_seen[receiver][item.sender] = item.sequence;
        if (++received_total == TOTAL_ITEMS) {
            end_scenario();
        }
    }
}

class QueueStress : public RunningScenario {};

TEST_F(QueueStress, EveryItemArrivesOnceAndInOrderPerSender) {
    queue = queue_create(8, sizeof(Item), 0);
    ASSERT_NE(queue, nullptr);
    fifo_head.store(0);
    fifo_tail.store(0);
    device_stop.store(false);
    run_finished = false;
    received_total = 0;
    duplicates = 0;
    out_of_order = 0;
    send_timeouts = 0;
    receive_timeouts = 0;
    memset(seen, 0, sizeof seen);
    for (auto& row : last_seen) {
        for (int32_t& last : row) {
            last = -1;
        }
    }
    ASSERT_TRUE(hosted_attach_interrupt(DEVICE_LINE, device_handler, nullptr));
    ASSERT_TRUE(hosted_attach_interrupt(WATCHDOG_LINE, watchdog_handler, nullptr));

    // Deep stacks: a task may be interrupted inside the device handler's
    // switch and keep that signal frame while others run, and under the
    // sanitizers every frame is several times larger.
    constexpr uint16_t STACK_WORDS = 256;
    static const uint16_t ids[] = {0, 1, 2};
    watchdog_task = spawn(watchdog_body, "watchdog", 9, nullptr, STACK_WORDS);
    const TaskHandle tasks[] = {
        watchdog_task,
        spawn(receiver_body, "receiver0", 5, const_cast<uint16_t*>(&ids[0]), STACK_WORDS),
        spawn(sender_body, "sender1", 4, const_cast<uint16_t*>(&ids[1]), STACK_WORDS),
        spawn(receiver_body, "receiver1", 3, const_cast<uint16_t*>(&ids[1]), STACK_WORDS),
        spawn(sender_body, "sender2", 2, const_cast<uint16_t*>(&ids[2]), STACK_WORDS),
    };
    driver_tick_limit = 0xFFFFFFFF;  // the watchdog bounds the run instead
    spawn_driver(1, STACK_WORDS);

    std::thread watchdog(watchdog_thread);
    std::thread device(device_thread);
    scheduler_start();
    device_stop.store(true);
    {
        std::lock_guard<std::mutex> lock(watchdog_mutex);
        run_finished = true;
    }
    watchdog_wake.notify_all();
    device.join();
    watchdog.join();

    EXPECT_EQ(trace_text(), "") << "the watchdog ended the run";
    EXPECT_EQ(received_total, TOTAL_ITEMS);
    EXPECT_EQ(duplicates, 0u);
    EXPECT_EQ(out_of_order, 0u);
    uint32_t missing = 0;
    for (const auto& row : seen) {
        for (bool arrived : row) {
            missing += arrived ? 0 : 1;
        }
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_GT(hosted_interrupts_taken(DEVICE_LINE), 0u);
    for (TaskHandle task : tasks) {
        EXPECT_GT(stack_unused_words(task->stack_base), 0) << task->name << " ran out of stack";
        RecordProperty(task->name, stack_unused_words(task->stack_base));
    }
    // Informative only: how often the limits were reached in this run.
    RecordProperty("send_timeouts", static_cast<int>(send_timeouts));
    RecordProperty("receive_timeouts", static_cast<int>(receive_timeouts));
}

}  // namespace
