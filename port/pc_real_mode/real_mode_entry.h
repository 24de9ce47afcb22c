/* The entry and exit of an interrupt handler, written in assembler, that
   calls compiled code: for .S files, which the C preprocessor reads first.

   The compiled code may change any 32-bit register and DS and ES, and
   expects DS = ES = the program's segment (a .COM has one: CS) and the
   direction flag clear; an interrupt may find any of these otherwise. So
   the entry saves them all on the stack the interrupt found and sets them;
   the exit takes them back. The scratch register, which the entry has
   already saved, carries CS into DS and ES: AX unless the handler still
   needs AX's value after the entry (for instance to pass it on). The stack
   holds 40 bytes more between the two; interrupts stay as the handler
   left them. */
#ifndef TICK86_PORT_PC_REAL_MODE_REAL_MODE_ENTRY_H
#define TICK86_PORT_PC_REAL_MODE_REAL_MODE_ENTRY_H

#ifdef __ASSEMBLER__

.macro REAL_MODE_HANDLER_ENTER scratch=%ax
    pushal
    pushw %ds
    pushw %es
    cld
    movw %cs, \scratch
    movw \scratch, %ds
    movw \scratch, %es
.endm

.macro REAL_MODE_HANDLER_LEAVE
    popw %es
    popw %ds
    popal
.endm

#endif

#endif
