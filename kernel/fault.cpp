// The fault entry point, the handler in force and the one-line report.
#include "kernel/fault.h"

#include <stdio.h>

#include "port/port.h"

using namespace tick86::kernel;

namespace {

KernelFaultHandler fault_handler = nullptr;

// In the order of FaultReason, from 1.
const char* const REASON_TEXTS[FAULT_REASON_COUNT] = {
    "stack overflow",
    "blocking call with the scheduler locked",
    "blocking call inside a critical section",
    "blocking call at interrupt level",
    "blocking call before the scheduler started",
    "scheduler_unlock without a lock",
    "mutex released without a nested take",
    "invalid task handle",
    "invalid queue handle",
    "task function returned",
    "kernel lists corrupted",
    "mutex given by a task that does not hold it",
    "task-level call at interrupt level",
    "kernel call from a thread that runs no task",
    // Reported by the checked build alone; a build without it keeps no text.
    KERNEL_CHECKED ? "kernel step called with interrupts enabled" : "",
};

void dispatch(const KernelFault* fault) {
    if (fault_handler != nullptr) {
        fault_handler(fault);
    } else {
        kernel_fault_default(fault);
    }
}

}  // namespace

void kernel_set_fault_handler(KernelFaultHandler handler) { fault_handler = handler; }

const char* kernel_fault_reason_text(FaultReason reason) {
    const uint16_t index = static_cast<uint16_t>(reason);
    if (index == 0 || index > FAULT_REASON_COUNT) {
        return "unknown fault";
    }
    return REASON_TEXTS[index - 1];
}

uint16_t kernel_fault_format(const KernelFault* fault, char* buffer, uint16_t size) {
    const char* where = fault->where != nullptr ? fault->where : "?";
    int length;
    if (fault->task != nullptr) {
        // Copied bounded: a corrupted record may have lost its terminator.
        char name[TASK_NAME_SIZE];
        uint16_t i = 0;
        for (; i + 1U < TASK_NAME_SIZE && fault->task->name[i] != '\0'; ++i) {
            name[i] = fault->task->name[i];
        }
        name[i] = '\0';
        length = snprintf(buffer, size, "tick86: %s in task '%s' (%s)\n",
                          kernel_fault_reason_text(fault->reason), name, where);
    } else {
        length = snprintf(buffer, size, "tick86: %s outside any task (%s)\n",
                          kernel_fault_reason_text(fault->reason), where);
    }
    if (length < 0) {
        return 0;
    }
    return static_cast<uint16_t>(length >= size ? size - 1 : length);
}

void kernel_fault_default(const KernelFault* fault) { port_fault_stop(fault); }

void kernel_fault(FaultReason reason, TaskHandle task, const char* where) {
    const KernelFault fault = {reason, task, where};
    dispatch(&fault);
}

void kernel_fault_fatal(FaultReason reason, TaskHandle task, const char* where) {
    // Kept off the stack, which may be exhausted: nothing continues after a
    // fatal fault, so one record serves.
    static KernelFault fatal_fault;
    fatal_fault.reason = reason;
    fatal_fault.task = task;
    fatal_fault.where = where;
    // A port with a better stack moves there and continues in
    // kernel_fault_finish.
    port_fault_leave_stack(&fatal_fault);
    kernel_fault_finish(&fatal_fault);
}

void kernel_fault_finish(const KernelFault* fault) {
    dispatch(fault);
    port_fault_stop(fault);
}
