// Mutexes and recursive mutexes.
//
// A mutex is a queue of one item of size 0 with no storage: free while it
// holds its item, held while it does not. queue_receive takes it and records
// the holder; queue_send gives it back and ends any priority the holder was
// lent. The recursive pair counts the holder's own repeated takes in
// `nesting` and goes through the queue only for the first take and the
// last give. Only the holder changes `nesting`, so it needs no protection.
#include "kernel/fault.h"
#include "kernel/invariants.h"
#include "kernel/misuse.h"
#include "kernel/scheduler.h"
#include "kernel/task_info.h"
#include "port/port.h"
#include "queues/queue.h"
#include "queues/queue_internal.h"
#include "queues/queue_registry.h"

using namespace tick86::kernel;

QueueHandle mutex_create(uint8_t kind) {
    QueueHandle mutex = static_cast<QueueHandle>(kernel_alloc(sizeof(Queue)));
    if (mutex == nullptr) {
        return nullptr;
    }
    mutex->holder = nullptr;
    mutex->storage_start = nullptr;
    mutex->next_held = nullptr;
    mutex->read_slot = nullptr;
    mutex->nesting = 0;
    mutex->items_held = 0;
    mutex->capacity = 1;
    mutex->item_bytes = 0;
    mutex->receive_lock = LOCK_OPEN;
    mutex->send_lock = LOCK_OPEN;
    mutex->kind = kind;
    mutex->trace_number = 0;
    queue_init_wait_lists(mutex);
    queue_registry_add(mutex);
    // Created held by nobody; the first give makes it free.
    (void)queue_send(mutex, nullptr, 0, SEND_AT_BACK);
    return mutex;
}

TaskHandle mutex_current_holder(QueueHandle mutex) {
    if (!checked_queue_handle(mutex, __func__)) {
        return nullptr;
    }
    const CriticalState saved = enter_critical();
    const TaskHandle holder = queue_is_mutex(mutex) ? mutex->holder : nullptr;
    exit_critical(saved);
    return holder;
}

uint16_t mutex_acquire_nested(QueueHandle mutex, TickType wait_ticks) {
    if (!checked_task_call(__func__, wait_ticks != 0)) {
        return 0;
    }
    const CheckedOperation checked(__func__);
    if (!checked_queue_handle(mutex, __func__)) {
        return 0;
    }
    // Held by this task already. Main's takes before the start record no
    // holder and so do not nest: a second one finds the mutex held.
    const TaskHandle caller = mutex_caller();
    if (caller != nullptr && mutex->holder == caller) {
        ++mutex->nesting;
        return 1;
    }
    const uint16_t taken = queue_receive(mutex, nullptr, wait_ticks, 0);
    if (taken != 0) {
        ++mutex->nesting;
    }
    return taken;
}

uint16_t mutex_release_nested(QueueHandle mutex) {
    // Refused, too, when the holder took it with a plain receive: no nested
    // take is left to match, and wrapping the count would keep it held for
    // good. A plain take is given back with queue_send.
    if (!checked_task_call(__func__)) {
        return 0;
    }
    const CheckedOperation checked(__func__);
    if (!checked_queue_handle(mutex, __func__)) {
        return 0;
    }
    if (mutex->holder != mutex_caller() || mutex->nesting == 0) {
        if constexpr (KERNEL_CHECKED) {
            kernel_fault(FaultReason::release_without_take, mutex_caller(), __func__);
        }
        return 0;
    }
    --mutex->nesting;
    if (mutex->nesting == 0) {
        (void)queue_send(mutex, nullptr, 0, SEND_AT_BACK);
    }
    return 1;
}
