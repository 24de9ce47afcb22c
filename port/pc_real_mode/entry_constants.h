/* Figures shared by the port's assembly (dos/handlers.S, dos/start.S, which
   the C preprocessor reads too) and its C++ code. */
#ifndef TICK86_PORT_PC_REAL_MODE_ENTRY_CONSTANTS_H
#define TICK86_PORT_PC_REAL_MODE_ENTRY_CONSTANTS_H

/* The sizes of the port's two stacks (see pc_port.h). */
#define PORT_INTERRUPT_STACK_BYTES 1024
#define PORT_NESTED_STACK_BYTES 512

/* What an entry interrupted: the values of Interrupted. */
#define PORT_INTERRUPTED_TASK 0
#define PORT_INTERRUPTED_OTHER_CODE 1
#define PORT_INTERRUPTED_NESTED_HANDLER 2

/* The old clock's period and the kernel's tick, in timer input cycles, and
   the interrupt controller's end-of-interrupt (see pc_port.h). */
#define PORT_STANDARD_TICK_DIVISOR 65536
#define PORT_KERNEL_TICK_DIVISOR 1193
#define PORT_PIC_COMMAND_PORT 0x20
#define PORT_PIC_END_OF_INTERRUPT 0x20

/* The checked build's stack limit at every function entry (dos/
   entry_check.S; port_config.h derives the margin): the limit's distance
   above a stack's lowest byte, where stack_base lies in a task's record,
   the size of the stack the overflow is reported from, and which stack
   overflowed. */
#define PORT_ENTRY_CHECK_MARGIN_BYTES 160
#define PORT_TASK_STACK_BASE_OFFSET 48
#define PORT_REPORT_STACK_BYTES 1024
#define PORT_OVERFLOW_ON_TASK_STACK 0
#define PORT_OVERFLOW_ON_INTERRUPT_STACK 1
#define PORT_OVERFLOW_ON_NESTED_STACK 2

/* The exit status of a program that refuses to start on the machine it
   finds: a DOS before 3.0 (dos/start.cpp) or a processor before the 386
   (dos/start.S). */
#define DOS_REFUSED_STATUS 2

/* The two words of port_tick_notes (PortTickNotes, pc_port.h). */
#define PORT_TICK_NOTES_TICKS_OWED 0
#define PORT_TICK_NOTES_BREAK_PENDING 2

#endif
