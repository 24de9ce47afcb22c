// The queue object: creation, reset, deletion and the information calls.
#include "kernel/invariants.h"
#include "kernel/misuse.h"
#include "kernel/scheduler.h"
#include "port/port.h"
#include "queues/queue.h"
#include "queues/queue_internal.h"
#include "queues/queue_registry.h"

using namespace tick86::kernel;

namespace {

// The area holds the slots and one byte more, so an area of items of size 0
// still has a non-null start (which tells a semaphore from a mutex).
constexpr uint32_t storage_bytes(uint16_t capacity, uint16_t item_bytes) {
    return static_cast<uint32_t>(capacity) * item_bytes + 1U;
}

bool has_waiting_tasks(const Queue* queue) {
    return !list_is_empty(&queue->senders_waiting) || !list_is_empty(&queue->receivers_waiting);
}

}  // namespace

QueueHandle queue_create(uint16_t capacity, uint16_t item_bytes, uint8_t kind) {
    const CheckedOperation checked(__func__);
    // An area whose size does not fit the 16-bit count it is computed in
    // would come out short and the slots would run past its end.
    if (capacity == 0 || storage_bytes(capacity, item_bytes) > 0xFFFF) {
        return nullptr;
    }
    QueueHandle queue = static_cast<QueueHandle>(kernel_alloc(sizeof(Queue)));
    if (queue == nullptr) {
        return nullptr;
    }
    queue->storage_start = static_cast<uint8_t*>(
        kernel_alloc(static_cast<uint16_t>(storage_bytes(capacity, item_bytes))));
    if (queue->storage_start == nullptr) {
        kernel_free(queue);
        return nullptr;
    }
    queue->capacity = capacity;
    queue->item_bytes = item_bytes;
    queue_registry_add(queue);
    (void)queue_reset(queue, 1);
    queue->kind = kind;
    // No creator writes it otherwise; a known start is kinder than heap noise.
    queue->trace_number = 0;
    return queue;
}

uint16_t queue_reset(QueueHandle queue, uint16_t is_new) {
    const CheckedOperation checked(__func__);
    if (!checked_queue_handle(queue, __func__)) {
        return 0;
    }
    if (is_new != 1 && has_waiting_tasks(queue)) {
        return 0;
    }
    if (is_new != 1 && queue_is_mutex(queue)) {
        // A mutex reset while held leaves its holder's chain first.
        const CriticalState saved = enter_critical();
        mutex_unhold_irqoff(queue);
        exit_critical(saved);
    }
    queue->storage_end = queue->storage_start + queue->capacity * queue->item_bytes;
    queue->items_held = 0;
    queue->write_slot = queue->storage_start;
    queue->read_slot = queue->storage_start + (queue->capacity - 1) * queue->item_bytes;
    queue->receive_lock = LOCK_OPEN;
    queue->send_lock = LOCK_OPEN;
    queue_init_wait_lists(queue);
    return 1;
}

uint16_t queue_delete(QueueHandle queue) {
    const CheckedOperation checked(__func__);
    if (!checked_queue_handle(queue, __func__)) {
        return 0;
    }
    // Waiting tasks have their wait_item linked into this record: freeing it
    // would leave them pointing into released memory, and the tick or a
    // later wake would write there.
    if (has_waiting_tasks(queue)) {
        return 0;
    }
    queue_registry_remove(queue);
    if (queue_is_mutex(queue)) {
        // Nor may its holder's chain of held mutexes lead into it.
        const CriticalState saved = enter_critical();
        mutex_unhold_irqoff(queue);
        exit_critical(saved);
    }
    kernel_free(queue->storage_start);
    kernel_free(queue);
    return 1;
}

uint16_t queue_item_count(QueueHandle queue) {
    if (!checked_queue_handle(queue, __func__)) {
        return 0;
    }
    const CriticalState saved = enter_critical();
    const uint16_t count = queue->items_held;
    exit_critical(saved);
    return count;
}

uint16_t queue_item_count_from_interrupt(QueueHandle queue) {
    if (!checked_queue_handle(queue, __func__)) {
        return 0;
    }
    return queue->items_held;
}

void queue_set_trace_number(QueueHandle queue, uint8_t number) {
    if (checked_queue_handle(queue, __func__)) {
        queue->trace_number = number;
    }
}

uint8_t queue_get_trace_number(QueueHandle queue) {
    return checked_queue_handle(queue, __func__) ? queue->trace_number : 0;
}

uint8_t queue_get_kind(QueueHandle queue) {
    return checked_queue_handle(queue, __func__) ? queue->kind : 0;
}
