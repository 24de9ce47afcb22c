// Port operations the PC port gives inline: the stack-scan brackets, which
// have no checker to tell on DOS, and the stack pointer the switch's check
// reads. Its critical sections are the FLAGS save, disable and restore in
// critical.cpp, which the tests on the host run against a simulated
// processor.
#ifndef TICK86_PORT_PC_REAL_MODE_PORT_INLINE_H
#define TICK86_PORT_PC_REAL_MODE_PORT_INLINE_H

// The end of port/port.h, which includes this file last; included first,
// this brings port.h in ahead of it.
#include "port/port.h"

namespace tick86 {

inline void port_stack_scan_begin() {}
inline void port_stack_scan_end() {}

// The stack pointer of a task being switched away from: its handler has
// already recorded it, so the check needs no instruction of its own here.
inline const void* port_switch_stack_pointer(const TaskControlBlock* outgoing) {
    return outgoing->top_of_stack;
}

}  // namespace tick86

#endif
