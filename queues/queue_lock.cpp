// The queue lock's rare, out-of-line step (the rest is inline in
// queue_lock.h): the wake-ups interrupt handlers owed while it was held.
#include "queues/queue_lock.h"
#include "kernel/context_check.h"
#include "kernel/wait_list.h"

using namespace tick86::kernel;

void tick86::kernel::queue_wake_owed_irqoff(int16_t* lock, List* waiting) {
    kernel_assert_interrupts_disabled(__func__);
    while (*lock > 0) {
        if (list_is_empty(waiting)) {
            break;
        }
        if (task_wake_first_waiter_irqoff(waiting) != 0) {
            scheduler_defer_switch();
        }
        --*lock;
    }
}
