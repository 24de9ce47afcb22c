// The steps shared by the task-level and interrupt-level queue operations;
// not part of the application interface.
#ifndef TICK86_QUEUES_QUEUE_INTERNAL_H
#define TICK86_QUEUES_QUEUE_INTERNAL_H

#include <stdint.h>

#include "kernel/invariants.h"
#include "kernel/kernel_state.h"
#include "kernel/misuse.h"
#include "kernel/trace.h"
#include "queues/queue.h"
// The queue lock's steps, inline on the blocking path.
#include "queues/queue_lock.h"
#include "queues/queue_registry.h"

namespace tick86::kernel {

// Copies an item in at the back or the front and counts it; for a mutex (no
// storage) gives it back instead: the holder returns to its base priority and
// is cleared. Interrupts disabled.
void queue_store_item_irqoff(QueueHandle queue, const void* item, uint16_t position);

// Steps read_slot on and copies the item there out; items_held is the
// caller's to change. Nothing for a mutex. Interrupts disabled.
void queue_fetch_item_irqoff(QueueHandle queue, void* buffer);

// The first step of every task-level send and receive, with interrupts
// disabled. If the queue has room (send) or an item (receive): moves the
// item, wakes one waiting task on the other side (for a peek, another
// receiver), yields when that task should preempt, and gives 1. Otherwise 0
// with nothing changed.
uint16_t queue_try_send_irqoff(QueueHandle queue, const void* item, uint16_t position);
uint16_t queue_try_receive_irqoff(QueueHandle queue, void* buffer, uint16_t peek);

// Who takes or gives a mutex at task level: the running task, or null in
// main before the start (and after the end), where the caller is no task.
// A take there records no holder (so main's takes do not nest), and
// nothing lends main a priority.
inline TaskHandle mutex_caller() { return scheduler_running != 0 ? current_task : nullptr; }

// The holder's chain of held mutexes (mutex_holder.cpp). mutex_hold_irqoff records
// `task` as the holder of a free mutex (null: held by no task);
// mutex_unhold_irqoff clears the holder, if any, and takes the mutex out of its
// chain. Interrupts disabled.
void mutex_hold_irqoff(QueueHandle mutex, TaskHandle task);
void mutex_unhold_irqoff(QueueHandle mutex);

inline bool queue_is_mutex(const Queue* queue) { return queue->storage_start == nullptr; }

void report_if_not_the_holder(const Queue* queue, const char* where);

// A give of a mutex at task level: a mutex that a task holds is given by
// that task. The give goes on whoever calls it, as without the checks; a
// mutex held by no task (taken in main, or at interrupt level) may be given
// by any caller. Interrupts disabled, in the critical section the give
// opens anyway, so the check adds no enabling point.
inline void check_mutex_give(const Queue* queue, const char* where) {
    if constexpr (KERNEL_CHECKED) {
        report_if_not_the_holder(queue, where);
    }
}

// Every queue marks its receivers' wait list, so that the list a waiting
// task's wait_item is in leads back to the queue: a task that stops waiting
// for a mutex ends its loan to the holder without the task record having to
// name the mutex (on the PC every byte of the record counts).
inline constexpr uint16_t QUEUE_RECEIVERS_TAG = 1;

inline void queue_init_wait_lists(Queue* queue) {
    list_init(&queue->senders_waiting);
    list_init(&queue->receivers_waiting);
    queue->receivers_waiting.owner_tag = QUEUE_RECEIVERS_TAG;
}

// The queue whose receivers wait in `list`, or null for any other list.
inline Queue* queue_of_receivers_list(const List* list) {
    if (list->owner_tag != QUEUE_RECEIVERS_TAG) {
        return nullptr;
    }
    const char* base = reinterpret_cast<const char*>(list) - __builtin_offsetof(Queue, receivers_waiting);
    return const_cast<Queue*>(reinterpret_cast<const Queue*>(base));
}

// The two sides of a task-level transfer, for the loops that send and
// receive alike: the direction, what the caller's data is, the first step,
// and the wait list a caller that cannot go on joins. The first step's last
// argument is the call's own: where a send puts the item (SEND_AT_BACK or
// SEND_AT_FRONT), and whether a receive only peeks.
struct SendSide {
    static constexpr QueueDirection direction = QueueDirection::send;
    using Data = const void*;
    static uint16_t try_once(QueueHandle queue, Data item, uint16_t position) {
        return queue_try_send_irqoff(queue, item, position);
    }
    static List* wait_list(QueueHandle queue) { return &queue->senders_waiting; }
};

struct ReceiveSide {
    static constexpr QueueDirection direction = QueueDirection::receive;
    using Data = void*;
    static uint16_t try_once(QueueHandle queue, Data buffer, uint16_t peek) {
        return queue_try_receive_irqoff(queue, buffer, peek);
    }
    static List* wait_list(QueueHandle queue) { return &queue->receivers_waiting; }
};

// The checks every task-level send and receive makes first, in this order,
// as the entry point's first lines (`where`: the entry point's name):
//
//     const QueueCallChecks checks(__func__, queue, wait_ticks);
//     if (!checks.passed()) {
//         return 0;
//     }
//
// A call the checks refuse gives 0 without touching the queue. Once the
// caller is known to be a task, the invariant check runs as the call
// returns, whichever way it returns. In a build without the checks nothing
// of this is left.
class QueueCallChecks {
  public:
    QueueCallChecks(const char* where, const Queue* queue, TickType wait_ticks) : where_(where) {
        if (!checked_task_call(where, wait_ticks != 0)) {
            return;
        }
        invariants_due_ = KERNEL_CHECKED;
        if (!checked_queue_handle(queue, where)) {
            return;
        }
        if (wait_ticks != 0) {
            check_may_block(where);
        }
        passed_ = true;
    }
    ~QueueCallChecks() {
        if constexpr (KERNEL_CHECKED) {
            if (invariants_due_) {
                kernel_check_invariants_now(where_, false);
            }
        }
    }
    QueueCallChecks(const QueueCallChecks&) = delete;
    QueueCallChecks& operator=(const QueueCallChecks&) = delete;

    bool passed() const { return passed_; }

  private:
    const char* const where_;
    bool invariants_due_ = false;
    bool passed_ = false;
};

}  // namespace tick86::kernel

#endif
