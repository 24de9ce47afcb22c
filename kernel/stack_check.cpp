// The report of a stack overflow found at a switch.
#include "kernel/stack_check.h"

#include "kernel/fault.h"

using namespace tick86::kernel;

__attribute__((cold, noinline)) void tick86::kernel::stack_overflow_found(TaskHandle task) {
    kernel_fault_fatal(FaultReason::stack_overflow, task, "task switch");
}
