// What the overflow test programs check from their fault handler: the
// fault names the task, the PC was given back before the report, and the
// overflow reached neither the kernel's lists nor the task's record.
#ifndef TICK86_TESTS_DOS_OVERFLOW_CHECKS_H
#define TICK86_TESTS_DOS_OVERFLOW_CHECKS_H

#include "kernel/fault.h"

// Marks vectors 0x80 and 0x81 and keeps what PCBACK.COM expects in the user
// vectors 0x65 to 0x67; then the machine's state, for the checks.
void overflow_prepare_pc();

// Keeps a copy of the task's record, taken once it is created.
void overflow_watch(TaskHandle task);

// The checks, printed as PASS and FAIL lines.
void overflow_check_report(const KernelFault* fault);

#endif
