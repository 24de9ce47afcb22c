// The overflow test programs' checks; see overflow_checks.h.
#include "overflow_checks.h"

#include <string.h>

#include "kernel/invariants.h"
#include "kernel/kernel_state.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

MachineState before;
TaskHandle watched = nullptr;
uint8_t record_copy[sizeof(TaskControlBlock)];

}  // namespace

// Call this before the scheduler starts, while vector 0x08 is still the one the fault must put
// back. The old 0x80 and 0x81 go into user vectors first, because the marks then overwrite them.
void overflow_prepare_pc() {
    pc_set_vector(0x65, pc_get_vector(0x80));
    pc_set_vector(0x67, pc_get_vector(0x81));
    pc_set_vector(0x80, FarPointer{0x5678, 0x1234});
    pc_set_vector(0x81, FarPointer{0x9ABC, 0x2345});
    pc_set_vector(0x66, pc_get_vector(0x08));
    before = machine_state();
}

// Call this once the tasks sharing its priority exist too: linking a neighbour into the ready list
// can change the links kept in the record, which would later look like damage.
void overflow_watch(TaskHandle task) {
    watched = task;
    memcpy(record_copy, task, sizeof record_copy);
}

void overflow_check_report(const KernelFault* fault) {
    const MachineState now = machine_state();
    check(fault->reason == FaultReason::stack_overflow, "reason_is_stack_overflow", "reason %u",
          static_cast<unsigned>(fault->reason));
    check(fault->task == watched, "task_is_the_overflowing_one", "");
    check(now.timer_vector == before.timer_vector, "vector_08_given_back_before_the_report", "");
    check(now.yield_vector == FarPointer{0x5678, 0x1234}, "vector_80_given_back_before_the_report",
          "");
    check(now.chain_vector == FarPointer{0x9ABC, 0x2345}, "vector_81_given_back_before_the_report",
          "");
    const uint16_t peak = timer_counter_peak();
    // At the standard rate the counter reloads from 65536, so its peak passes 20000; a divisor of
    // 20000 or less could never get there.
    check(peak > 20000, "timer_standard_rate_before_the_report", "counter peak %u", peak);
    const char* broken = kernel_invariant_violation();
    check(broken == nullptr, "lists_intact_at_the_report", "%s", broken != nullptr ? broken : "");
    // top_of_stack is the one field a switch writes.
    uint16_t first_changed = 0xFFFF;
    // Starting at sizeof(void*) skips top_of_stack, so it must stay the first field.
    for (uint16_t i = sizeof(void*); i < sizeof(TaskControlBlock); ++i) {
        if (reinterpret_cast<uint8_t*>(watched)[i] != record_copy[i]) {
            first_changed = i;
            break;
        }
    }
    // 0xFFFF means no byte differed; otherwise the offset counts from the record's start.
    check(first_changed == 0xFFFF, "record_intact_at_the_report", "byte %u of %u changed",
          first_changed, static_cast<unsigned>(sizeof(TaskControlBlock)));
}
