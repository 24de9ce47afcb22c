// Blocking send and receive at task level.
//
// How this works. Each call loops: try under a critical section; if the
// queue is full (send) or empty (receive) and the caller allows a wait,
// stamp the time limit on the first such pass, lock the scheduler and the
// queue, check the limit, and if the queue is still unusable join its wait
// list, release the queue lock (replaying any wake-ups that interrupt
// handlers owed meanwhile) and unlock the scheduler, which switches away.
// A woken task is not handed anything: it tries again from the top, and if
// another task was quicker it waits again for what is left of its time.
//
// A mutex is a queue of one item of size 0: a receive takes it and records
// the holder, a send gives it back; a task about to block on it first lends
// the holder its priority.
#include "kernel/invariants.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/scheduler.h"
#include "kernel/wait_list.h"
#include "queues/queue.h"
#include "queues/queue_internal.h"
#include "queues/queue_trace.h"

using namespace tick86::kernel;

namespace {

// The time limit of one call, kept across its passes.
struct CallTimeout {
    WaitStamp stamp;
    bool started;
    TickType wait_ticks;
};

// With interrupts disabled: the time limit counts from the first pass that
// has to wait. A wait without limit never reads its stamp.
inline void start_timeout_once(CallTimeout* timeout) {
    if (!timeout->started && timeout->wait_ticks != WAIT_FOREVER) {
        wait_stamp_start(&timeout->stamp);
        timeout->started = true;
    }
}

// One pass of waiting, entered with the queue found unusable and the call
// willing to wait. Gives 0 when the time limit has run out, 1 to try again
// (after having been woken, or at once when the queue changed meanwhile).
uint16_t wait_pass(QueueHandle queue, CallTimeout* timeout, bool receiving) {
    scheduler_lock();
    queue_lock(queue);
    if (wait_stamp_expired(&timeout->stamp, &timeout->wait_ticks) != 0) {
        TRACE_QUEUE_TIMEOUT(queue, receiving);
        queue_release_locks(queue);
        (void)scheduler_unlock();
        return 0;
    }
    const uint16_t still_unusable = receiving ? queue_is_empty(queue) : queue_is_full(queue);
    if (still_unusable != 0) {
        TRACE_QUEUE_BLOCK(queue, receiving);
        if (receiving && queue_is_mutex(queue)) {
            const CriticalState saved = enter_critical();
            mutex_raise_holder(queue->holder);
            exit_critical(saved);
        }
        task_wait_on_list(receiving ? &queue->receivers_waiting : &queue->senders_waiting,
                          timeout->wait_ticks);
        queue_release_locks(queue);
        if (scheduler_unlock() == 0) {
            kernel_yield();
        }
    } else {
        queue_release_locks(queue);
        (void)scheduler_unlock();
    }
    return 1;
}

}  // namespace

uint16_t queue_send(QueueHandle queue, const void* item, TickType wait_ticks, uint16_t position) {
    const CheckedOperation checked("queue_send");
    if (!checked_queue_handle(queue, "queue_send")) {
        return 0;
    }
    if (wait_ticks != 0) {
        check_may_block("queue_send");
    }
    CallTimeout timeout = {{0, 0}, false, wait_ticks};
    for (;;) {
        const CriticalState saved = enter_critical();
        if (queue_try_send(queue, item, position) != 0) {
            exit_critical(saved);
            return 1;
        }
        if (timeout.wait_ticks == 0 || !kernel_can_wait()) {
            exit_critical(saved);
            return 0;
        }
        start_timeout_once(&timeout);
        exit_critical(saved);
        if (wait_pass(queue, &timeout, false) == 0) {
            return 0;
        }
    }
}

uint16_t queue_receive(QueueHandle queue, void* buffer, TickType wait_ticks, uint16_t peek) {
    const CheckedOperation checked("queue_receive");
    if (!checked_queue_handle(queue, "queue_receive")) {
        return 0;
    }
    if (wait_ticks != 0) {
        check_may_block("queue_receive");
    }
    CallTimeout timeout = {{0, 0}, false, wait_ticks};
    for (;;) {
        const CriticalState saved = enter_critical();
        if (queue_try_receive(queue, buffer, peek) != 0) {
            exit_critical(saved);
            return 1;
        }
        if (timeout.wait_ticks == 0 || !kernel_can_wait()) {
            exit_critical(saved);
            return 0;
        }
        start_timeout_once(&timeout);
        exit_critical(saved);
        if (wait_pass(queue, &timeout, true) == 0) {
            return 0;
        }
    }
}
