// Delays. The moves between lists are made under the scheduler lock alone:
// interrupt-level code leaves the ready and delayed lists alone while it is
// held, and tick_count does not advance, so the count read here stays valid
// until the task is filed. Ticks missed meanwhile are replayed at unlock.
#include "kernel/invariants.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/scheduler.h"

using namespace tick86::kernel;

void tick86::kernel::delay_current_task_until(TickType wake) {
    current_task->state_item.key = wake;
    if (wake < tick_count) {
        // Lies after the next wrap of the count.
        list_insert_sorted(wrapped_delayed_list, &current_task->state_item);
    } else {
        list_insert_sorted(delayed_list, &current_task->state_item);
        if (wake < earliest_wake_time) {
            earliest_wake_time = wake;
        }
    }
}

void task_delay(TickType ticks) {
    if (!checked_task_call(__func__, ticks > 0)) {
        return;
    }
    const CheckedOperation checked(__func__);
    if (ticks > 0) {
        check_may_block(__func__);
    }
    if (!kernel_can_wait()) {
        return;
    }
    uint16_t switched = 0;
    if (ticks > 0) {
        kernel_lock();
        const TickType wake = static_cast<TickType>(tick_count + ticks);
        list_unlink(&current_task->state_item);
        delay_current_task_until(wake);
        switched = kernel_unlock();
    }
    if (switched == 0) {
        kernel_yield();
    }
}

void task_delay_periodic(TickType* previous_wake, TickType period) {
    if (!checked_task_call(__func__, true)) {
        return;
    }
    const CheckedOperation checked(__func__);
    if (previous_wake == nullptr) {
        return;
    }
    check_may_block(__func__);
    if (!kernel_can_wait()) {
        // No time passes before the start: the rhythm has not begun.
        return;
    }
    uint16_t should_delay = 0;
    kernel_lock();
    const TickType previous = *previous_wake;
    const TickType now = tick_count;
    const TickType wake = static_cast<TickType>(previous + period);
    if (now < previous) {
        // The count has wrapped since the previous wake-up: only a wake-up
        // tick that has wrapped too and is still ahead is worth waiting for.
        should_delay = (wake < previous && wake > now) ? 1 : 0;
    } else {
        should_delay = (wake < previous || wake > now) ? 1 : 0;
    }
    // Advanced even when the tick has passed, so a loop that fell behind
    // catches up one period per call without drifting.
    *previous_wake = wake;
    if (should_delay != 0) {
        list_unlink(&current_task->state_item);
        delay_current_task_until(wake);
    }
    if (kernel_unlock() == 0) {
        kernel_yield();
    }
}
