// Tick processing and task selection: the two decisions the port's tick and
// yield handlers ask of the kernel. Both run with interrupts disabled and
// neither switches anything itself; the handler that called them resumes
// whatever current_task names afterwards.
#include "kernel/context_check.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/select_next.h"
#include "kernel/stack_check.h"
#include "kernel/trace.h"
#include "kernel/wait_list.h"

using namespace tick86::kernel;

void tick86::kernel::kernel_tick() {
    if (scheduler_lock_depth != 0) {
        // Replayed one by one by scheduler_unlock.
        ++ticks_while_locked;
        return;
    }
    TRACE_TICK_BEGIN();
    ++tick_count;
    if (tick_count == 0) {
        List* due_now = wrapped_delayed_list;
        wrapped_delayed_list = delayed_list;
        delayed_list = due_now;
        ++tick_wrap_count;
        earliest_wake_time = list_is_empty(delayed_list)
                                 ? TickType{0xFFFF}
                                 : task_of(delayed_list->sentinel.next)->state_item.key;
    }
    // The common case ends here: no list is looked at before the earliest
    // wake-up tick has come.
    if (tick_count < earliest_wake_time) {
        return;
    }
    for (;;) {
        if (list_is_empty(delayed_list)) {
            earliest_wake_time = 0xFFFF;
            return;
        }
        TaskHandle task = static_cast<TaskHandle>(list_first_owner(delayed_list));
        const TickType wake = task->state_item.key;
        if (tick_count < wake) {
            earliest_wake_time = wake;
            return;
        }
        TRACE_TASK_WOKEN(task);
        list_unlink(&task->state_item);
        if (List* const waited_on = task->wait_item.home_list; waited_on != nullptr) {
            // Its time-out expired while it waited on a queue; a loan it
            // made to a mutex's holder ends with the wait.
            list_unlink(&task->wait_item);
            mutex_waiter_left_irqoff(waited_on);
        }
        make_ready(task);
    }
}

bool tick86::kernel::kernel_tick_quiet() {
    if (scheduler_running == 0 || scheduler_lock_depth != 0) {
        return false;
    }
    // list_step_owner on a list of one item whose cursor is on it comes
    // back to that item; the running task is then chosen again, unchecked.
    const List& ready = ready_lists[ready_priority_ceiling];
    if (ready.member_count != 1 || ready.cursor != &current_task->state_item) {
        return false;
    }
    // The tick that wraps the count exchanges the delayed lists.
    const TickType next = static_cast<TickType>(tick_count + 1);
    if (next == 0 || next >= earliest_wake_time) {
        return false;
    }
    // What the trace records of a tick whose selection chose the same task.
    TRACE_TICK_BEGIN();
    tick_count = next;
    TRACE_SELECT_BEGIN();
    TRACE_SELECTED();
    return true;
}

bool tick86::kernel::task_select_keeps_current_irqoff() {
    kernel_assert_interrupts_disabled(__func__);
    if (scheduler_running == 0 || scheduler_lock_depth != 0) {
        return false;
    }
    List* ready = &ready_lists[ready_priority_ceiling];
    if (list_is_empty(ready)) {
        return false;
    }
    ListItem* const next = list_next_in_turn(ready);
    if (next->owner != current_task) {
        return false;
    }
    // What the trace records of a selection that keeps the running task.
    TRACE_SELECT_BEGIN();
    ready->cursor = next;
    TRACE_SELECTED();
    return true;
}

// Off the common path: a ceiling's list empties only when its last task
// blocks or leaves.
__attribute__((noinline)) List* tick86::kernel::lower_ready_priority_ceiling() {
    // The ceiling's own list is known to be empty, so the walk starts below
    // it. The idle task keeps ready_lists[0] non-empty once the scheduler
    // runs; the bound only guards a selection made before that.
    uint16_t ceiling = ready_priority_ceiling;
    while (ceiling > 0) {
        --ceiling;
        if (!list_is_empty(&ready_lists[ceiling])) {
            break;
        }
    }
    ready_priority_ceiling = ceiling;
    return &ready_lists[ceiling];
}

// Both handlers call this at every switch: no frame pointer, which the
// code generator for the PC would otherwise set up here. Only g++ has the
// per-function choice (the PC's compiler; clang builds the host alone).
#if defined(__GNUC__) && !defined(__clang__)
#define TICK86_NO_FRAME_POINTER __attribute__((optimize("omit-frame-pointer")))
#else
#define TICK86_NO_FRAME_POINTER
#endif
TICK86_NO_FRAME_POINTER void tick86::kernel::task_select_next() {
    TaskHandle outgoing;
    (void)select_next_task(outgoing);
}
