// Port operations the PC port gives inline: only the stack-scan brackets,
// which have no checker to tell on DOS. Its critical sections are the FLAGS
// save, disable and restore in critical.cpp, which the tests on the host run
// against a simulated processor.
#ifndef TICK86_PORT_PC_REAL_MODE_PORT_INLINE_H
#define TICK86_PORT_PC_REAL_MODE_PORT_INLINE_H

inline void port_stack_scan_begin() {}
inline void port_stack_scan_end() {}

#endif
