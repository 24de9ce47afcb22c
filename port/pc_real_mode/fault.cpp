// The PC port's end of a fault: the PC is given back first (vectors 0x08,
// 0x80, 0x81 and the timer's rate), so the machine is never left with the
// kernel's handlers installed; then the report and exit with
// FAULT_EXIT_STATUS.
//
// The report goes to standard output: DOS's command interpreter cannot
// redirect standard error, so only there can it be kept in a file.
//
// A fatal fault found on a task's stack (an overflow, found by the switch)
// must not go on using that stack: it leaves it for the stack of the code
// that started the scheduler, through port_start's exit context, exactly as
// scheduler_stop does, and is reported from there.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include "kernel/fault.h"
#include "pc_port.h"
#include "port/port.h"

const KernelFault* pending_fault = nullptr;

void port_fault_stop(const KernelFault* fault) {
    if (port_running != 0) {
        // The fault may have been found inside the tick handler, whose
        // interrupt the controller still holds in service: acknowledged
        // here, or the clock and keyboard would stay silent once DOS has
        // the PC back. Without an interrupt in service it does nothing.
        pc_out_byte(PIC_COMMAND_PORT, PIC_END_OF_INTERRUPT);
    }
    port_leave_program();
    char line[96];
    (void)kernel_fault_format(fault, line, sizeof line);
    fputs(line, stdout);
    exit(FAULT_EXIT_STATUS);
}

void port_fault_leave_stack(const KernelFault* fault) {
    if (port_running == 0) {
        return;
    }
    pending_fault = fault;
    longjmp(port_exit_context, PORT_EXIT_AT_FAULT);
}
