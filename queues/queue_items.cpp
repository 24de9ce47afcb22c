// Moving items in and out of the ring.
//
// Ring. The items held are the items_held slots after read_slot in reading
// order, wrapping from the last slot to slot 0; write_slot is the slot after
// the newest. A read steps read_slot on and copies from there, so a front
// send writes at read_slot and steps it back: the next read finds that item
// before every other.
#include <string.h>

#include "kernel/context_check.h"
#include "kernel/kernel_internal.h"
#include "kernel/task_info.h"
#include "kernel/wait_list.h"
#include "port/port.h"
#include "queues/queue_internal.h"
#include "queues/queue_trace.h"

using namespace tick86::kernel;

namespace {

// Items of the common small sizes are copied inline, one move each, rather
// than through the library's copy and its call; the rest go there. The
// moves go through types that may alias anything and sit anywhere.
using Bytes2 = uint16_t __attribute__((may_alias, aligned(1)));
using Bytes4 = uint32_t __attribute__((may_alias, aligned(1)));

inline void copy_item(void* to, const void* from, uint16_t bytes) {
    if (bytes == 4) {
        *static_cast<Bytes4*>(to) = *static_cast<const Bytes4*>(from);
    } else if (bytes == 2) {
        *static_cast<Bytes2*>(to) = *static_cast<const Bytes2*>(from);
    } else {
        memcpy(to, from, bytes);
    }
}

}  // namespace

void tick86::kernel::queue_store_item_irqoff(QueueHandle queue, const void* item,
                                             uint16_t position) {
    kernel_assert_interrupts_disabled(__func__);
    if (queue->item_bytes == 0) {
        if (queue_is_mutex(queue)) {
            // The give: whoever calls it, the holder keeps only what the
            // waiters of the mutexes it still holds lend it.
            const TaskHandle holder = queue->holder;
            TRACE_PRIORITY_RETURNED(holder, queue->trace_number);
            mutex_unhold_irqoff(queue);
            // A holder that holds nothing more and was lent nothing keeps
            // its base priority: the common give needs no look at the rest.
            if (holder != nullptr &&
                (holder->held_mutexes != nullptr || holder->priority != holder->base_priority)) {
                mutex_restore_holder_irqoff(holder);
            }
            // Given back: no nested take of the old holder is left.
            queue->nesting = 0;
        }
    } else if (position == SEND_AT_BACK) {
        copy_item(queue->write_slot, item, queue->item_bytes);
        queue->write_slot += queue->item_bytes;
        if (queue->write_slot >= queue->storage_end) {
            queue->write_slot = queue->storage_start;
        }
    } else {
        copy_item(queue->read_slot, item, queue->item_bytes);
        if (queue->read_slot == queue->storage_start) {
            queue->read_slot = queue->storage_end - queue->item_bytes;
        } else {
            queue->read_slot -= queue->item_bytes;
        }
    }
    ++queue->items_held;
}

void tick86::kernel::queue_fetch_item_irqoff(QueueHandle queue, void* buffer) {
    kernel_assert_interrupts_disabled(__func__);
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
        copy_item(buffer, queue->read_slot, queue->item_bytes);
    }
}

namespace {

// Wakes the first task of a wait list, if any, and yields inside the
// caller's critical section when it should preempt; the caller leaves the
// section when it runs again. A waiter of the caller's own priority woken
// behind it is often passed over by the yield's round-robin step (always,
// when the two are alone at that priority): that yield is made in place,
// without the port's switch.
//
// Out of line behind the look at the list: a send or receive that wakes
// nobody (a mutex nobody waits for) keeps its own code short, and one that
// wakes a task makes one call for the wake and the choice after it.
[[gnu::noinline]] void wake_first_and_yield(List* waiting) {
    if (task_wake_first_waiter_irqoff(waiting) != 0 && !task_select_keeps_current_irqoff()) {
        kernel_yield();
    }
}

inline void wake_one(List* waiting) {
    if (!list_is_empty(waiting)) {
        wake_first_and_yield(waiting);
    }
}

}  // namespace

uint16_t tick86::kernel::queue_try_send_irqoff(QueueHandle queue, const void* item,
                                               uint16_t position) {
    kernel_assert_interrupts_disabled(__func__);
    if (queue->items_held >= queue->capacity) {
        return 0;
    }
    queue_store_item_irqoff(queue, item, position);
    TRACE_QUEUE(queue_send, queue, 0);
    wake_one(&queue->receivers_waiting);
    return 1;
}

uint16_t tick86::kernel::queue_try_receive_irqoff(QueueHandle queue, void* buffer, uint16_t peek) {
    kernel_assert_interrupts_disabled(__func__);
    if (queue->items_held == 0) {
        return 0;
    }
    uint8_t* const read_slot = queue->read_slot;
    queue_fetch_item_irqoff(queue, buffer);
    if (peek == 0) {
        --queue->items_held;
        if (queue_is_mutex(queue)) {
            mutex_hold_irqoff(queue, mutex_caller());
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
