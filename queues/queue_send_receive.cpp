// Blocking send and receive at task level.
//
// How this works. Each call loops: under a critical section it tries the
// queue; if the queue is full (send) or empty (receive) and the caller
// allows a wait, it stamps the time limit on the first such pass, checks the
// limit, and still inside the same critical section locks the scheduler and
// the queue. Only then are interrupts enabled, for the one step whose cost
// grows with the number of waiters: joining the queue's wait list. With
// interrupts disabled again it releases the queue lock (replaying any
// wake-ups that interrupt handlers owed meanwhile) and unlocks the
// scheduler, which switches away. A woken task is not handed anything: it
// resumes still inside that critical section and tries again from the top,
// and if another task was quicker it waits again for what is left of its
// time.
//
// Why the decision and the locking share one critical section: nothing but
// a few loads and stores lies between them, and an interrupt taken anywhere
// in that stretch could only act on the queue before the task locks it,
// which is what an interrupt taken just before the try does. Because the try
// and the decision to block see the same queue, the queue cannot have
// become usable between them.
//
// A mutex is a queue of one item of size 0: a receive takes it and records
// the holder, a send gives it back; a task about to block on it first lends
// the holder its priority.
#include "kernel/critical_section.h"
#include "kernel/invariants.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/scheduler.h"
#include "kernel/wait_list.h"
#include "queues/queue.h"
#include "queues/queue_internal.h"
#include "queues/queue_registry.h"
#include "queues/queue_trace.h"

using namespace tick86::kernel;

namespace {

// The time limit of one call, kept across its passes.
struct CallTimeout {
    WaitStamp stamp;
    bool started;
    TickType wait_ticks;
};

// With interrupts disabled, the queue found unusable and the call willing
// to wait: gives 1 when the time limit has run out. The limit counts from
// the first pass that has to wait; a wait without limit takes no stamp and
// never runs out.
inline bool time_limit_passed(CallTimeout* timeout) {
    if (timeout->wait_ticks == WAIT_FOREVER) {
        return false;
    }
    if (!timeout->started) {
        wait_stamp_start_irqoff(&timeout->stamp);
        timeout->started = true;
        return false;
    }
    return wait_stamp_expired(&timeout->stamp, &timeout->wait_ticks) != 0;
}

// Entered inside the caller's critical section (`saved`: the state its
// entry found) with the queue unusable: blocks the caller on `waiting` and
// returns, again with interrupts disabled, once it has been woken (by the
// other side or by its time limit) and selected again. The section is left
// and entered again here by an explicit pair, not a guard: the pair spans
// the join of the wait list and the switch, and the caller's guard is what
// ends the section.
template <QueueDirection direction>
void block_on(QueueHandle queue, List* waiting, TickType wait_ticks, CriticalState saved) {
    TRACE_QUEUE_BLOCK(queue, direction);
    ++scheduler_lock_depth;
    queue_lock_irqoff(queue);
    if constexpr (direction == QueueDirection::receive) {
        if (queue_is_mutex(queue)) {
            mutex_raise_holder_irqoff(queue->holder);
        }
    }
    exit_critical(saved);
    task_wait_on_list(waiting, wait_ticks);
    (void)enter_critical();
    queue_release_locks_irqoff(queue);
    scheduler_unlock_and_switch_irqoff();
}

// One call of either side, after its checks. Inline into each of the two
// public calls, as the loop was written out in each.
template <typename Side>
[[gnu::always_inline]] inline uint16_t transfer(QueueHandle queue, typename Side::Data data,
                                                TickType wait_ticks, uint16_t position_or_peek,
                                                const char* where) {
    CallTimeout timeout = {{0, 0}, false, wait_ticks};
    const CriticalSection section;
    if constexpr (Side::direction == QueueDirection::send) {
        check_mutex_give(queue, where);
    }
    for (;;) {
        if (Side::try_once(queue, data, position_or_peek) != 0) {
            return 1;
        }
        if (timeout.wait_ticks == 0 || !kernel_can_block_on_queue()) {
            return 0;
        }
        if (time_limit_passed(&timeout)) {
            TRACE_QUEUE_TIMEOUT(queue, Side::direction);
            return 0;
        }
        block_on<Side::direction>(queue, Side::wait_list(queue), timeout.wait_ticks,
                                  section.saved());
    }
}

}  // namespace

uint16_t queue_send(QueueHandle queue, const void* item, TickType wait_ticks, uint16_t position) {
    const QueueCallChecks checks(__func__, queue, wait_ticks);
    if (!checks.passed()) {
        return 0;
    }
    return transfer<SendSide>(queue, item, wait_ticks, position, __func__);
}

uint16_t queue_receive(QueueHandle queue, void* buffer, TickType wait_ticks, uint16_t peek) {
    const QueueCallChecks checks(__func__, queue, wait_ticks);
    if (!checks.passed()) {
        return 0;
    }
    return transfer<ReceiveSide>(queue, buffer, wait_ticks, peek, __func__);
}
