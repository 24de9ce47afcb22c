// Moving items in and out of the ring, and the queue lock.
//
// Ring. The items held are the items_held slots after read_slot in reading
// order, wrapping from the last slot to slot 0; write_slot is the slot after
// the newest. A read steps read_slot on and copies from there, so a front
// send writes at read_slot and steps it back: the next read finds that item
// before every other.
//
// Queue lock. A task that is about to block on a queue holds the scheduler
// lock, and sets both lock fields from LOCK_OPEN to 0 while it decides. An
// interrupt handler that sends or receives meanwhile still moves the item,
// but leaves the wait lists to that task and counts the wake-up it owes in
// send_lock or receive_lock. queue_release_locks replays the counts once the
// task is in its wait list (or has decided not to wait), so a wake-up owed
// to the task that has just blocked is not lost.
#include <string.h>

#include "kernel/kernel_internal.h"
#include "kernel/task_info.h"
#include "kernel/wait_list.h"
#include "port/port.h"
#include "queues/queue_internal.h"
#include "queues/queue_trace.h"

using namespace tick86::kernel;

void tick86::kernel::queue_store_item(QueueHandle queue, const void* item, uint16_t position) {
    if (queue->item_bytes == 0) {
        if (queue_is_mutex(queue)) {
            // The give: whoever calls it, the holder's loan ends here.
            TRACE_PRIORITY_RETURNED(queue->holder, queue->trace_number);
            mutex_restore_holder(queue->holder);
            mutex_unhold(queue);
            // Given back: no nested take of the old holder is left.
            queue->nesting = 0;
        }
    } else if (position == SEND_AT_BACK) {
        memcpy(queue->write_slot, item, queue->item_bytes);
        queue->write_slot += queue->item_bytes;
        if (queue->write_slot >= queue->storage_end) {
            queue->write_slot = queue->storage_start;
        }
    } else {
        memcpy(queue->read_slot, item, queue->item_bytes);
        if (queue->read_slot == queue->storage_start) {
            queue->read_slot = queue->storage_end - queue->item_bytes;
        } else {
            queue->read_slot -= queue->item_bytes;
        }
    }
    ++queue->items_held;
}

void tick86::kernel::queue_fetch_item(QueueHandle queue, void* buffer) {
    if (queue_is_mutex(queue)) {
        return;
    }
    queue->read_slot += queue->item_bytes;
    if (queue->read_slot >= queue->storage_end) {
        queue->read_slot = queue->storage_start;
    }
    // A semaphore's buffer may be null, which even a copy of 0 bytes must
    // not be given.
    if (queue->item_bytes != 0) {
        memcpy(buffer, queue->read_slot, queue->item_bytes);
    }
}

namespace {

// Wakes the first task of a wait list, if any, and yields inside the
// caller's critical section when it should preempt; the caller leaves the
// section when it runs again.
void wake_one(List* waiting) {
    if (!list_is_empty(waiting) && task_wake_first_waiter(waiting) != 0) {
        kernel_yield();
    }
}

// One wake-up per unit owed, as long as tasks wait; what is left over is
// dropped with the lock.
void replay_owed_wakes(int16_t* lock, List* waiting) {
    const CriticalState saved = enter_critical();
    while (*lock > 0) {
        if (list_is_empty(waiting)) {
            break;
        }
        if (task_wake_first_waiter(waiting) != 0) {
            scheduler_defer_switch();
        }
        --*lock;
    }
    *lock = LOCK_OPEN;
    exit_critical(saved);
}

}  // namespace

uint16_t tick86::kernel::queue_try_send(QueueHandle queue, const void* item, uint16_t position) {
    if (queue->items_held >= queue->capacity) {
        return 0;
    }
    queue_store_item(queue, item, position);
    TRACE_QUEUE(queue_send, queue, 0);
    wake_one(&queue->receivers_waiting);
    return 1;
}

uint16_t tick86::kernel::queue_try_receive(QueueHandle queue, void* buffer, uint16_t peek) {
    if (queue->items_held == 0) {
        return 0;
    }
    uint8_t* const read_slot = queue->read_slot;
    queue_fetch_item(queue, buffer);
    if (peek == 0) {
        --queue->items_held;
        if (queue_is_mutex(queue)) {
            mutex_hold(queue, task_self());
        }
        TRACE_QUEUE(queue_receive, queue, 0);
        wake_one(&queue->senders_waiting);
    } else {
        // The item stays first in line, so it may serve another waiting
        // receiver too.
        queue->read_slot = read_slot;
        wake_one(&queue->receivers_waiting);
    }
    return 1;
}

void tick86::kernel::queue_release_locks(QueueHandle queue) {
    replay_owed_wakes(&queue->send_lock, &queue->receivers_waiting);
    replay_owed_wakes(&queue->receive_lock, &queue->senders_waiting);
}

void tick86::kernel::queue_lock(QueueHandle queue) {
    const CriticalState saved = enter_critical();
    if (queue->receive_lock == LOCK_OPEN) {
        queue->receive_lock = 0;
    }
    if (queue->send_lock == LOCK_OPEN) {
        queue->send_lock = 0;
    }
    exit_critical(saved);
}

uint16_t tick86::kernel::queue_is_full(QueueHandle queue) {
    const CriticalState saved = enter_critical();
    const uint16_t full = queue->items_held == queue->capacity ? 1 : 0;
    exit_critical(saved);
    return full;
}

uint16_t tick86::kernel::queue_is_empty(QueueHandle queue) {
    const CriticalState saved = enter_critical();
    const uint16_t empty = queue->items_held == 0 ? 1 : 0;
    exit_critical(saved);
    return empty;
}
