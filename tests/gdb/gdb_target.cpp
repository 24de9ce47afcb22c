// A program for the debugging script's test: when it reaches
// tick86_gdb_checkpoint, its tasks are in every state a task can be in,
// switched out every way a task can be.
//
//   Checker     running (created by Starter, the checkpoint is its first act)
//   Starter     ready, switched out by a yield (creating a higher task)
//   SpinA/B     ready, switched out by ticks inside the signal handler
//   Sleeper     delayed
//   Receiver    waiting to receive from a queue, with a time limit
//   Holder      delayed holding a mutex, priority 5 lent by MutexWaiter (3)
//   MutexWaiter waiting for the mutex, forever
//   Suspended   suspended
//   Deleted     deleted, not yet reclaimed (the spinners keep IDLE out)
//   Fresh       ready, never run (below the spinners)
//   Sender      waiting to send to a full queue, forever
//   SemWaiter   waiting for a semaphore, with a time limit
#include "kernel/scheduler.h"
#include "queues/queue.h"

extern "C" __attribute__((noinline, used)) void tick86_gdb_checkpoint() { asm volatile(""); }

// Outside any namespace, so the test can print them by name.
QueueHandle gdb_target_queue = nullptr;
QueueHandle gdb_target_mutex = nullptr;
QueueHandle gdb_target_full = nullptr;
QueueHandle gdb_target_semaphore = nullptr;

namespace {

volatile uint32_t spins = 0;

void checker_body(void*) {
    tick86_gdb_checkpoint();
    scheduler_stop();
}

void starter_body(void*) {
    task_delay(30);
    (void)task_create(checker_body, "Checker", 256, nullptr, 7, nullptr, nullptr, nullptr);
    for (;;) {
        task_delay(1000);
    }
}

void spinner_body(void*) {
    for (;;) {
        spins = spins + 1;
    }
}

void sleeper_body(void*) {
    for (;;) {
        task_delay(5000);
    }
}

void receiver_body(void*) {
    uint16_t number = 0;
    for (;;) {
        (void)queue_receive(gdb_target_queue, &number, 5000, 0);
    }
}

void holder_body(void*) {
    (void)queue_receive(gdb_target_mutex, nullptr, WAIT_FOREVER, 0);
    for (;;) {
        task_delay(5000);
    }
}

void mutex_waiter_body(void*) {
    task_delay(5);
    (void)queue_receive(gdb_target_mutex, nullptr, WAIT_FOREVER, 0);
    for (;;) {
        task_delay(5000);
    }
}

void suspended_body(void*) {
    for (;;) {
        task_suspend(nullptr);
    }
}

void deleted_body(void*) { task_delete(nullptr); }

void sender_body(void*) {
    uint16_t number = 7;
    for (;;) {
        (void)queue_send(gdb_target_full, &number, WAIT_FOREVER, SEND_AT_BACK);
    }
}

void semaphore_waiter_body(void*) {
    for (;;) {
        (void)queue_receive(gdb_target_semaphore, nullptr, 4000, 0);
    }
}

void fresh_body(void*) {
    for (;;) {
        task_delay(5000);
    }
}

struct Spec {
    TaskFunction body;
    const char* name;
    uint16_t priority;
};

}  // namespace

int main() {
    gdb_target_queue = queue_create(4, sizeof(uint16_t), 0);
    gdb_target_mutex = mutex_create(0);
    gdb_target_full = queue_create(1, sizeof(uint16_t), 0);
    gdb_target_semaphore = semaphore_create(3, 0);
    const Spec specs[] = {
        {starter_body, "Starter", 4},
        {spinner_body, "SpinA", 2},
        {spinner_body, "SpinB", 2},
        {sleeper_body, "Sleeper", 3},
        {receiver_body, "Receiver", 6},
        {holder_body, "Holder", 3},
        {mutex_waiter_body, "MutexWaiter", 5},
        {suspended_body, "Suspended", 3},
        {deleted_body, "Deleted", 3},
        {fresh_body, "Fresh", 1},
        {sender_body, "Sender", 6},
        {semaphore_waiter_body, "SemWaiter", 6},
    };
    for (const Spec& spec : specs) {
        if (task_create(spec.body, spec.name, 256, nullptr, spec.priority, nullptr, nullptr,
                        nullptr) != 1) {
            return 2;
        }
    }
    scheduler_start();
    return 0;
}
