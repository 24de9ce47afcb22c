// CRITTEST.COM: DOS's critical error (INT 24h) while tasks run. DOSBox's
// DOS never raises it, so a task raises it itself, with the AH that DOS
// would pass: first with "fail" among the answers offered, which must be
// the answer while everything stays installed; then without, when DOS would
// abort the program whatever the answer: the PC must be given back first
// (vectors 0x08, 0x80, 0x81, an attached line's vector, the timer's rate)
// and the answer be "abort". Then the task reports and exits by itself.
#include <stdio.h>
#include <stdlib.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr uint8_t OFFERS_FAIL_RETRY_IGNORE = 0x38;
constexpr uint8_t OFFERS_RETRY_IGNORE = 0x30;
constexpr uint8_t SERIAL_VECTOR = 0x0C;
MachineState before;
FarPointer serial_vector_before = {0, 0};

uint8_t raise_critical_error(uint8_t offered) {
    uint16_t ax = static_cast<uint16_t>(offered << 8);
    asm volatile("int $0x24" : "+a"(ax) : : "memory", "cc");
    return static_cast<uint8_t>(ax);
}

uint16_t serial_handler(void* context) {
    (void)context;
    return 0;
}

void erring_body(void* parameter) {
    (void)parameter;
    task_delay(20);
    const uint8_t first = raise_critical_error(OFFERS_FAIL_RETRY_IGNORE);
    const uint16_t running_after_first = port_running;
    const MachineState during = machine_state();
    const bool attached = pc_attach_interrupt(4, serial_handler, nullptr);
    const uint8_t second = raise_critical_error(OFFERS_RETRY_IGNORE);
    const MachineState after = machine_state();
    const FarPointer serial_vector_after = pc_get_vector(SERIAL_VECTOR);
    const uint16_t counter_peak = timer_counter_peak();

    printf("first_answer=%u second_answer=%u dos_version=%04x\n", first, second, pc_dos_version);
    check(
        first == CRITICAL_ERROR_FAIL && running_after_first == 1 &&
            during.timer_vector == FarPointer{pc_offset_of(reinterpret_cast<void*>(port_tick_isr)),
                                              pc_program_segment()},
        "fail_where_offered", "answer %u, running %u", first, running_after_first);
    check(attached && second == CRITICAL_ERROR_ABORT, "abort_where_fail_not_offered", "answer %u",
          second);
    check(port_running == 0 && scheduler_running == 0, "kernel_ended_before_abort", "");
    check(after.timer_vector == before.timer_vector && after.yield_vector == before.yield_vector &&
              after.chain_vector == before.chain_vector,
          "vectors_given_back_before_abort", "");
    check(serial_vector_after == serial_vector_before, "line_given_back_before_abort", "");
    check(counter_peak > 20000, "timer_standard_rate_before_abort", "counter peak %u",
          counter_peak);
    // DOS would end the program now; the stand-in ends it the same way.
    exit(1);
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    before = machine_state();
    serial_vector_before = pc_get_vector(SERIAL_VECTOR);
    (void)task_create(erring_body, "Erring", 512, nullptr, 5, nullptr, nullptr, nullptr);
    scheduler_start();
    printf("FAIL the scheduler returned\n");
    return 3;
}
