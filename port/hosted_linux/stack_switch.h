// Moving between task stacks in a way memory checkers follow.
#ifndef TICK86_PORT_HOSTED_LINUX_STACK_SWITCH_H
#define TICK86_PORT_HOSTED_LINUX_STACK_SWITCH_H

#include "kernel/kernel_state.h"
#include "port/hosted_linux/hosted_internal.h"

// With AddressSanitizer each switch names the stack it goes to.
#if defined(__SANITIZE_ADDRESS__)
#define TICK86_ANNOTATE_STACKS 1
#else
#define TICK86_ANNOTATE_STACKS 0
#endif

namespace tick86::hosted {

// Saves the running context through save_sp and resumes `next`.
void switch_to_task(void** save_sp, TaskHandle next);

// Saves the running context through save_sp and resumes the code that
// started the scheduler, on its own stack.
void switch_to_starter(void** save_sp, void* starter_sp);

// Notes the starter's stack and the thread's errno; called by port_start
// before the first switch.
void note_starter_stack();

// First code on a task's stack: completes the switch that led here.
void stack_entered();

// Takes up the depths of task level after a switch that came from inside a
// handler; out of line, off the common path.
void resume_at_task_level();

// switch_to_task for a context at task level, outside every handler (both
// depths 0), which is all a yield's switch needs to keep: the register
// switch itself keeps errno and the floating-point control state, and only
// a switch that came from inside a handler leaves anything to put back.
inline void switch_at_task_level(void** save_sp, TaskHandle next) {
    if constexpr (TICK86_ANNOTATE_STACKS) {
        switch_to_task(save_sp, next);
    } else {
        hosted_switch_context(save_sp, next->top_of_stack);
        if (!at_task_level()) [[unlikely]] {
            resume_at_task_level();
        }
    }
}

}  // namespace tick86::hosted

#endif
