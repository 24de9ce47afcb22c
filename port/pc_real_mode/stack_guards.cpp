// What the checked build finds about stacks beyond the switch's check: an
// overflow caught at a function entry (dos/entry_check.S), and the port's
// own stacks, checked on the way out of the interrupt entries in
// the checked build: the interrupt stack and the nested stack are painted
// when the port starts, and the lowest words of each must still hold the
// paint when an entry leaves. A handler that ran one of them to its end has
// written below it, into the program's other data; the fault names the
// stack (no task owns it) and ends the program the fatal way, from the
// stack of the code that started the scheduler.
#include "kernel/fault.h"
#include "kernel/kernel_state.h"
#include "kernel/stack_check.h"
#include "pc_port.h"

using namespace tick86::kernel;

namespace {

bool guard_is_painted(const uint8_t* stack) {
    return *reinterpret_cast<const StackGuardWord*>(stack) == STACK_GUARD_PATTERN;
}

}  // namespace

void port_stack_overflow_at_entry(uint32_t stack) {
    switch (stack) {
        case PORT_OVERFLOW_ON_INTERRUPT_STACK:
            kernel_fault_fatal(FaultReason::stack_overflow, nullptr, "interrupt stack");
        case PORT_OVERFLOW_ON_NESTED_STACK:
            kernel_fault_fatal(FaultReason::stack_overflow, nullptr, "nested stack");
        default:
            kernel_fault_fatal(FaultReason::stack_overflow,
                               scheduler_running != 0 ? current_task : nullptr, "function entry");
    }
}

void port_check_own_stacks() {
    if (port_running == 0) {
        // Not painted before the start.
        return;
    }
    if (!guard_is_painted(port_interrupt_stack)) {
        kernel_fault_fatal(FaultReason::stack_overflow, nullptr, "interrupt stack");
    }
    if (!guard_is_painted(port_nested_stack)) {
        kernel_fault_fatal(FaultReason::stack_overflow, nullptr, "nested stack");
    }
}
