// The PC port's end of a fault: the PC is given back first (vectors 0x08,
// 0x80, 0x81 and the timer's rate, an end-of-interrupt for each request a
// handler was serving), so the machine is never left with the kernel's
// handlers installed; then the report and exit with FAULT_EXIT_STATUS.
//
// The report goes to standard output: DOS's command interpreter cannot
// redirect standard error, so only there can it be kept in a file.
//
// While the port runs, a fault is never reported where it was found: that
// may be inside an interrupt entry, which may have interrupted DOS itself
// (not reentrant), or on a task's stack, which may be exhausted. It leaves
// for the stack of the code that started the scheduler, through
// port_start's exit context, exactly as scheduler_stop does; port_start
// gives the PC back and the report is made from there.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include "kernel/fault.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

const KernelFault* pending_fault = nullptr;

namespace {

// A fault found by a check the caller survives lives in the caller's
// frame, which the jump abandons: the report keeps a copy.
KernelFault fault_to_report;

[[noreturn]] void leave_for_the_start(const KernelFault* fault, int reason) {
    fault_to_report = *fault;
    pending_fault = &fault_to_report;
    longjmp(port_exit_context, reason);
}

}  // namespace

void tick86::port_fault_stop(const KernelFault* fault) {
    if (port_running != 0) {
        leave_for_the_start(fault, PORT_EXIT_TO_REPORT);
    }
    port_leave_program();
    char line[96];
    (void)kernel_fault_format(fault, line, sizeof line);
    fputs(line, stdout);
    exit(FAULT_EXIT_STATUS);
}

void tick86::port_fault_leave_stack(const KernelFault* fault) {
    if (port_running == 0) {
        return;
    }
    leave_for_the_start(fault, PORT_EXIT_AT_FAULT);
}
