// Queue operations for interrupt handlers: they never wait and never switch.
// They run with interrupts disabled, which makes each atomic with respect
// to tasks and other handlers. On a queue that a task holds locked they move
// the item but leave the wait lists to that task, counting the wake-up they
// owe for queue_release_locks to replay.
#include "kernel/invariants.h"
#include "kernel/misuse.h"
#include "kernel/wait_list.h"
#include "queues/queue.h"
#include "queues/queue_internal.h"
#include "queues/queue_registry.h"
#include "queues/queue_trace.h"

using namespace tick86::kernel;

namespace {

// After moving an item: wakes the first task waiting on the other side, or,
// while a task holds the queue locked, counts the wake-up owed in `lock`.
inline void wake_or_owe(int16_t* lock, List* waiting, uint16_t* switch_wanted) {
    if (*lock != LOCK_OPEN) {
        ++*lock;
    } else if (!list_is_empty(waiting)) {
        // The wake gives 1 or 0, so this writes 1 or leaves the flag as it
        // was, and a handler's flag that starts at 0 is the wake's answer
        // itself, with no test of it.
        *switch_wanted |= task_wake_first_waiter_irqoff(waiting);
    }
}

}  // namespace

uint16_t queue_send_from_interrupt(QueueHandle queue, const void* item, uint16_t* switch_wanted,
                                   uint16_t position) {
    const CheckedOperation checked(__func__, true);
    if (!checked_queue_handle(queue, __func__)) {
        return 0;
    }
    if (queue->items_held >= queue->capacity) {
        return 0;
    }
    queue_store_item_irqoff(queue, item, position);
    TRACE_QUEUE(queue_send, queue, 1);
    wake_or_owe(&queue->send_lock, &queue->receivers_waiting, switch_wanted);
    return 1;
}

uint16_t queue_receive_from_interrupt(QueueHandle queue, void* buffer, uint16_t* switch_wanted) {
    const CheckedOperation checked(__func__, true);
    if (!checked_queue_handle(queue, __func__)) {
        return 0;
    }
    if (queue->items_held == 0) {
        return 0;
    }
    queue_fetch_item_irqoff(queue, buffer);
    --queue->items_held;
    TRACE_QUEUE(queue_receive, queue, 1);
    wake_or_owe(&queue->receive_lock, &queue->senders_waiting, switch_wanted);
    return 1;
}

uint16_t queue_is_empty_from_interrupt(QueueHandle queue) {
    if (!checked_queue_handle(queue, __func__)) {
        return 0;
    }
    return queue->items_held == 0 ? 1 : 0;
}

uint16_t queue_is_full_from_interrupt(QueueHandle queue) {
    if (!checked_queue_handle(queue, __func__)) {
        return 0;
    }
    return queue->items_held == queue->capacity ? 1 : 0;
}
