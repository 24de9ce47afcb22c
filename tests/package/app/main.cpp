// A producer hands five numbers to a consumer through a queue; the consumer
// prints their sum and ends the scheduler, and main says so. The consumer
// also counts into the application's own globals, which bear the names of
// the kernel's state (own_names.cpp); main checks that they kept their
// values.
#include <stdio.h>
// The whole public interface in one (own_names.cpp includes each public
// header on its own).
#include <tick86/tick86.h>

#include "own_names.h"

namespace {

QueueHandle numbers = nullptr;

void producer(void*) {
    for (uint16_t n = 1; n <= 5; ++n) {
        (void)queue_send(numbers, &n, WAIT_FOREVER, SEND_AT_BACK);
        task_delay(2);
    }
    task_delete(nullptr);
}

void consumer(void*) {
    unsigned sum = 0;
    for (int i = 0; i < 5; ++i) {
        uint16_t n = 0;
        if (queue_receive(numbers, &n, 100, 0) == 1) {
            sum += n;
            note_item(n);
        }
    }
    scheduler_lock();
    printf("sum %u\n", sum);
    (void)scheduler_unlock();
    scheduler_stop();
}

}  // namespace

int main() {
    reset_own_names();
    numbers = queue_create(2, sizeof(uint16_t), 0);
    (void)task_create(producer, "Producer", 256, nullptr, 2, nullptr, nullptr, nullptr);
    (void)task_create(consumer, "Consumer", 256, nullptr, 3, nullptr, nullptr, nullptr);
    scheduler_start();
    printf("scheduler ended\n");
    printf("own names %s\n", own_names_kept(5, 15) ? "kept" : "lost");
    return 0;
}
