// Which mutexes a task holds. Each task record heads a chain of the mutexes
// it holds, linked through the mutexes' own unused write slot, so that a
// deleted task can give every one back and none is left pointing at a
// record the idle task has freed. A task holds few mutexes at a time, so
// the chain is walked, not indexed. The chain is also what tells how much
// priority a holder is still lent: the waiters of the mutexes in it.
#include "kernel/context_check.h"
#include "kernel/fault.h"
#include "kernel/wait_list.h"
#include "queues/queue.h"
#include "queues/queue_internal.h"

using namespace tick86::kernel;

void tick86::kernel::mutex_hold_irqoff(QueueHandle mutex, TaskHandle task) {
    kernel_assert_interrupts_disabled(__func__);
    mutex->holder = task;
    if (task == nullptr) {
        mutex->next_held = nullptr;
        return;
    }
    mutex->next_held = task->held_mutexes;
    task->held_mutexes = mutex;
}

void tick86::kernel::mutex_unhold_irqoff(QueueHandle mutex) {
    kernel_assert_interrupts_disabled(__func__);
    const TaskHandle holder = mutex->holder;
    if (holder != nullptr) {
        Queue** link = &holder->held_mutexes;
        while (*link != nullptr && *link != mutex) {
            link = &(*link)->next_held;
        }
        if (*link == mutex) {
            *link = mutex->next_held;
        }
    }
    mutex->holder = nullptr;
    mutex->next_held = nullptr;
}

uint16_t tick86::kernel::mutex_priority_lent_irqoff(TaskHandle holder) {
    kernel_assert_interrupts_disabled(__func__);
    // Each wait list is walked whole: a waiter's priority may have been
    // raised after it joined (it holds a mutex someone else waits for), and
    // the list is not re-sorted then.
    uint16_t lent = 0;
    for (const Queue* mutex = holder->held_mutexes; mutex != nullptr; mutex = mutex->next_held) {
        const List* waiting = &mutex->receivers_waiting;
        const ListItem* end = reinterpret_cast<const ListItem*>(&waiting->sentinel);
        for (const ListItem* item = waiting->sentinel.next; item != end; item = item->next) {
            const uint16_t priority = static_cast<const TaskControlBlock*>(item->owner)->priority;
            if (priority > lent) {
                lent = priority;
            }
        }
    }
    return lent;
}

void tick86::kernel::mutex_waiter_left_irqoff(const List* left) {
    kernel_assert_interrupts_disabled(__func__);
    // The list it was in until now belongs to a live queue.
    const QueueHandle mutex = queue_of_receivers_list(left);
    if (mutex != nullptr && queue_is_mutex(mutex)) {
        mutex_restore_holder_irqoff(mutex->holder);
    }
}

uint16_t tick86::kernel::mutex_give_back_all_irqoff(TaskHandle task) {
    kernel_assert_interrupts_disabled(__func__);
    uint16_t switch_wanted = 0;
    while (task->held_mutexes != nullptr) {
        QueueHandle mutex = task->held_mutexes;
        // The give of an interrupt handler: it never waits, and on a queue
        // that another task holds locked it leaves the wake-up to that task.
        if (queue_send_from_interrupt(mutex, nullptr, &switch_wanted, SEND_AT_BACK) == 0) {
            mutex_unhold_irqoff(mutex);
        }
    }
    return switch_wanted;
}

void tick86::kernel::report_if_not_the_holder(const Queue* queue, const char* where) {
    // Only a mutex (no storage) names a holder.
    const TaskHandle holder = queue->storage_start == nullptr ? queue->holder : nullptr;
    const TaskHandle caller = scheduler_running != 0 ? current_task : nullptr;
    if (holder != nullptr && holder != caller) {
        kernel_fault(FaultReason::mutex_given_by_non_holder, caller, where);
    }
}
