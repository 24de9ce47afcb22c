// Priority inheritance: a low-priority task holds a mutex that a
// high-priority task waits for, and is lent the waiter's priority, so a
// middle-priority task that becomes ready meanwhile cannot hold both up.
//
//   tick 0   High (3) and Middle (2) sleep; Low (1) takes the mutex and
//            sleeps too, holding it
//   tick 10  High wakes and waits for the mutex: Low now runs at 3
//   tick 20  Low and Middle wake together; Low, at 3, runs first and
//            prints the task table, then gives the mutex back and drops
//            to 1; High takes the mutex at once and prints the table again
//   then     Middle runs, ahead of Low, and ends the program
#include "examples/common/console.h"
#include "kernel/scheduler.h"
#include "queues/queue.h"

namespace {

QueueHandle mutex = nullptr;

void high(void*) {
    task_delay(10);
    (void)queue_receive(mutex, nullptr, WAIT_FOREVER, 0);
    console_print("High has the mutex, priority %u\n", task_get_priority(nullptr));
    console_print_task_table();
    (void)queue_send(mutex, nullptr, 0, SEND_AT_BACK);
    task_delete(nullptr);
}

void middle(void*) {
    task_delay(20);
    console_print("Middle runs at last\n");
    scheduler_stop();
}

void low(void*) {
    (void)queue_receive(mutex, nullptr, WAIT_FOREVER, 0);
    console_print("Low has the mutex, priority %u\n", task_get_priority(nullptr));
    task_delay(20);
    console_print("Low runs before Middle, priority %u (inherited from High)\n",
                  task_get_priority(nullptr));
    console_print_task_table();
    // Gives the mutex back: High, waiting for it, runs at once.
    (void)queue_send(mutex, nullptr, 0, SEND_AT_BACK);
    task_delete(nullptr);
}

}  // namespace

int main() {
    mutex = mutex_create(0);
    if (mutex == nullptr ||
        task_create(high, "High", 256, nullptr, 3, nullptr, nullptr, nullptr) != 1 ||
        task_create(middle, "Middle", 256, nullptr, 2, nullptr, nullptr, nullptr) != 1 ||
        task_create(low, "Low", 256, nullptr, 1, nullptr, nullptr, nullptr) != 1) {
        return 1;
    }
    scheduler_start();
    return 0;
}
