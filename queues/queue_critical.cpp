// Blocking send and receive that decide to block with interrupts disabled.
//
// They behave like queue_send and queue_receive, but from the time-limit
// check through joining the wait list and the yield, interrupts stay
// disabled instead of the scheduler and the queue being locked: no handler
// can act on the queue in between, so nothing is owed and the lock fields
// are never touched. The yield after joining is always made; the task
// leaves the critical section when it runs again.
#include "kernel/critical_section.h"
#include "kernel/invariants.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/wait_list.h"
#include "queues/queue.h"
#include "queues/queue_internal.h"
#include "queues/queue_registry.h"
#include "queues/queue_trace.h"

using namespace tick86::kernel;

namespace {

// Whether the queue is still full (send) or empty (receive), read in a
// critical section of its own inside the caller's: nested, it leaves
// interrupts disabled.
inline uint16_t queue_is_full(QueueHandle queue) {
    const CriticalState saved = enter_critical();
    const uint16_t full = queue->items_held == queue->capacity ? 1 : 0;
    exit_critical(saved);
    return full;
}

inline uint16_t queue_is_empty(QueueHandle queue) {
    const CriticalState saved = enter_critical();
    const uint16_t empty = queue->items_held == 0 ? 1 : 0;
    exit_critical(saved);
    return empty;
}

// One pass of waiting with interrupts disabled. 0 when the time limit has
// run out, 1 to try again. The pair stays explicit: the section spans the
// switch, the task resuming inside it after its yield.
template <typename Side>
uint16_t wait_pass_critical(QueueHandle queue, WaitStamp* stamp, TickType* wait_ticks) {
    const CriticalState saved = enter_critical();
    if (wait_stamp_expired(stamp, wait_ticks) != 0) {
        TRACE_QUEUE_TIMEOUT(queue, Side::direction);
        exit_critical(saved);
        return 0;
    }
    constexpr bool receiving = Side::direction == QueueDirection::receive;
    const uint16_t still_unusable = receiving ? queue_is_empty(queue) : queue_is_full(queue);
    if (still_unusable != 0) {
        TRACE_QUEUE_BLOCK(queue, Side::direction);
        if (receiving && queue_is_mutex(queue)) {
            const CriticalState inner = enter_critical();
            mutex_raise_holder_irqoff(queue->holder);
            exit_critical(inner);
        }
        task_wait_on_list(Side::wait_list(queue), *wait_ticks);
        kernel_yield();
    }
    exit_critical(saved);
    return 1;
}

// One call of either side, after its checks.
template <typename Side>
[[gnu::always_inline]] inline uint16_t transfer_critical(QueueHandle queue,
                                                         typename Side::Data data,
                                                         TickType wait_ticks, uint16_t position_or_peek,
                                                         const char* where) {
    WaitStamp stamp = {0, 0};
    bool started = false;
    for (;;) {
        {
            const CriticalSection section;
            if constexpr (Side::direction == QueueDirection::send) {
                check_mutex_give(queue, where);
            }
            if (Side::try_once(queue, data, position_or_peek) != 0) {
                return 1;
            }
            if (wait_ticks == 0 || !kernel_can_block_on_queue()) {
                return 0;
            }
            if (!started) {
                wait_stamp_start_irqoff(&stamp);
                started = true;
            }
        }
        if (wait_pass_critical<Side>(queue, &stamp, &wait_ticks) == 0) {
            return 0;
        }
    }
}

}  // namespace

uint16_t queue_send_critical(QueueHandle queue, const void* item, TickType wait_ticks,
                             uint16_t position) {
    const QueueCallChecks checks(__func__, queue, wait_ticks);
    if (!checks.passed()) {
        return 0;
    }
    return transfer_critical<SendSide>(queue, item, wait_ticks, position, __func__);
}

uint16_t queue_receive_critical(QueueHandle queue, void* buffer, TickType wait_ticks,
                                uint16_t peek) {
    const QueueCallChecks checks(__func__, queue, wait_ticks);
    if (!checks.passed()) {
        return 0;
    }
    return transfer_critical<ReceiveSide>(queue, buffer, wait_ticks, peek, __func__);
}
