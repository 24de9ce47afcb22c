// The selection made at every switch, inline: task_select_next (tick.cpp)
// is this for the ports' interrupt entries, and a port whose yield makes
// the selection in place uses it directly, so the compiler sees one
// decision where it would otherwise compare current_task twice, and keeps
// nothing live across an extra call.
#ifndef TICK86_KERNEL_SELECT_NEXT_H
#define TICK86_KERNEL_SELECT_NEXT_H

#include "kernel/kernel_state.h"
#include "kernel/stack_check.h"
#include "kernel/trace.h"

namespace tick86::kernel {

// The walk down from a ceiling whose list has emptied; off the common path.
List* lower_ready_priority_ceiling();

// Chooses the task to run next and names it in current_task; interrupts
// disabled. True when the choice moved off the running task, which it then
// gives in `outgoing`; false when that task is chosen again or the
// scheduler lock defers the switch (noted for scheduler_unlock). The
// outgoing task's stack is checked while it is still the one in use.
inline bool select_next_task(TaskHandle& outgoing) {
    if (scheduler_lock_depth != 0) {
        switch_deferred = 1;
        return false;
    }
    TRACE_SELECT_BEGIN();
    List* ready = &ready_lists[ready_priority_ceiling];
    // The list's address made once, in one register: the compiler would
    // otherwise work out the index twice, once more for the look at its
    // count.
    asm("" : "+r"(ready));
    if (list_is_empty(ready)) [[unlikely]] {
        ready = lower_ready_priority_ceiling();
    }
    const TaskHandle next = static_cast<TaskHandle>(list_step_owner(ready));
    outgoing = current_task;
    const bool moved = next != outgoing;
    if (moved) {
        // Still on the outgoing task's stack, which is the one a fault names
        // (on the host; on the PC the frame is saved and top_of_stack names
        // it): its last chance to be stopped before an interrupt writes
        // below it.
        if (scheduler_running != 0) {
            stack_check_outgoing(outgoing);
        }
        current_task = next;
    }
    TRACE_SELECTED();
    return moved;
}

}  // namespace tick86::kernel

#endif
