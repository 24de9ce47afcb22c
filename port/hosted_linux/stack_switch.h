// Moving between task stacks in a way memory checkers follow.
#ifndef TICK86_PORT_HOSTED_LINUX_STACK_SWITCH_H
#define TICK86_PORT_HOSTED_LINUX_STACK_SWITCH_H

#include "kernel/kernel_state.h"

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

}  // namespace tick86::hosted

#endif
