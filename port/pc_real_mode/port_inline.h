// Port operations the PC port could give inline: none. Its critical
// sections are the FLAGS save, disable and restore in critical.cpp, which
// the tests on the host run against a simulated processor.
#ifndef TICK86_PORT_PC_REAL_MODE_PORT_INLINE_H
#define TICK86_PORT_PC_REAL_MODE_PORT_INLINE_H
#endif
