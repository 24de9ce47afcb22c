// Which mutexes a task holds. Each task record heads a chain of the mutexes
// it holds, linked through the mutexes' own unused write slot, so that a
// deleted task can give every one back and none is left pointing at a
// record the idle task has freed. A task holds few mutexes at a time, so
// the chain is walked, not indexed.
#include "kernel/wait_list.h"
#include "queues/queue.h"
#include "queues/queue_internal.h"

using namespace tick86::kernel;

void tick86::kernel::mutex_hold(QueueHandle mutex, TaskHandle task) {
    mutex->holder = task;
    if (task == nullptr) {
        mutex->next_held = nullptr;
        return;
    }
    mutex->next_held = task->held_mutexes;
    task->held_mutexes = mutex;
}

void tick86::kernel::mutex_unhold(QueueHandle mutex) {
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

uint16_t tick86::kernel::mutex_give_back_all(TaskHandle task) {
    uint16_t switch_wanted = 0;
    while (task->held_mutexes != nullptr) {
        QueueHandle mutex = task->held_mutexes;
        // The give of an interrupt handler: it never waits, and on a queue
        // that another task holds locked it leaves the wake-up to that task.
        if (queue_send_from_interrupt(mutex, nullptr, &switch_wanted, SEND_AT_BACK) == 0) {
            mutex_unhold(mutex);
        }
    }
    return switch_wanted;
}
