// Port operations the PC port gives inline. Its critical sections are the
// FLAGS save, disable and restore in critical.cpp, which the tests on the
// host run against a simulated processor.
#ifndef TICK86_PORT_PC_REAL_MODE_PORT_INLINE_H
#define TICK86_PORT_PC_REAL_MODE_PORT_INLINE_H

// The stack pointer of a task being switched away from: its handler has
// already recorded it, so the check needs no instruction of its own here.
inline const void* port_switch_stack_pointer(const TaskControlBlock* outgoing) {
    return outgoing->top_of_stack;
}

#endif
