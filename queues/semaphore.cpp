// Counting semaphores: queues of items of size 0, whose items_held is the
// count. A send signals (up to max_count), a receive waits.
#include "queues/queue.h"

using namespace tick86::kernel;

QueueHandle semaphore_create(uint16_t max_count, uint16_t initial_count) {
    // A count above the capacity would never read as full, and a send or a
    // receive that finds neither room nor a reason to block would loop for
    // ever instead of waiting.
    if (initial_count > max_count) {
        return nullptr;
    }
    QueueHandle semaphore = queue_create(max_count, 0, KIND_COUNTING_SEMAPHORE);
    if (semaphore != nullptr) {
        semaphore->items_held = initial_count;
    }
    return semaphore;
}
