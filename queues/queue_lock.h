// The queue lock, inline: on the blocking path of every send and receive.
//
// A task that is about to block on a queue holds the scheduler
// lock, and sets both lock fields from LOCK_OPEN to 0 while it decides. An
// interrupt handler that sends or receives meanwhile still moves the item,
// but leaves the wait lists to that task and counts the wake-up it owes in
// send_lock or receive_lock. queue_release_locks replays the counts once the
// task is in its wait list (or has decided not to wait), so a wake-up owed
// to the task that has just blocked is not lost.
//
// The blocking calls take and release the lock inside the critical sections
// they are in anyway (the _irqoff forms); the forms with a critical
// section of their own serve callers with interrupts enabled.
#ifndef TICK86_QUEUES_QUEUE_LOCK_H
#define TICK86_QUEUES_QUEUE_LOCK_H

#include <stdint.h>

#include "kernel/context_check.h"
#include "port/port.h"
#include "queues/queue.h"

namespace tick86::kernel {

// Wakes one waiting task per unit owed in *lock, as long as tasks wait in
// `waiting`, noting the switch they call for. Out of line: rarely anything
// is owed. Interrupts disabled.
void queue_wake_owed_irqoff(int16_t* lock, List* waiting);

// What is left over is dropped with the lock. Interrupts disabled.
inline void queue_open_lock_irqoff(int16_t* lock, List* waiting) {
    kernel_assert_interrupts_disabled(__func__);
    if (*lock > 0) [[unlikely]] {
        queue_wake_owed_irqoff(lock, waiting);
    }
    *lock = LOCK_OPEN;
}

// Sets each open lock to 0: interrupt handlers now count instead of waking.
// Interrupts disabled.
inline void queue_lock_irqoff(QueueHandle queue) {
    kernel_assert_interrupts_disabled(__func__);
    if (queue->receive_lock == LOCK_OPEN) {
        queue->receive_lock = 0;
    }
    if (queue->send_lock == LOCK_OPEN) {
        queue->send_lock = 0;
    }
}

// Performs the wake-ups that interrupt handlers owed while the queue was
// locked (one waiting task per unit, as long as tasks wait), notes the switch
// they call for, and opens both locks. Called with the scheduler locked and
// interrupts disabled.
inline void queue_release_locks_irqoff(QueueHandle queue) {
    kernel_assert_interrupts_disabled(__func__);
    queue_open_lock_irqoff(&queue->send_lock, &queue->receivers_waiting);
    queue_open_lock_irqoff(&queue->receive_lock, &queue->senders_waiting);
}

// The same two steps, each in a critical section of its own, for a caller
// with interrupts enabled.
inline void queue_lock(QueueHandle queue) {
    const CriticalState saved = enter_critical();
    queue_lock_irqoff(queue);
    exit_critical(saved);
}

inline void queue_release_locks(QueueHandle queue) {
    CriticalState saved = enter_critical();
    queue_open_lock_irqoff(&queue->send_lock, &queue->receivers_waiting);
    exit_critical(saved);
    saved = enter_critical();
    queue_open_lock_irqoff(&queue->receive_lock, &queue->senders_waiting);
    exit_critical(saved);
}

}  // namespace tick86::kernel

#endif
