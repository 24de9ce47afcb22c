// SHARETST.COM: vectors 80h and 81h already taken by a resident program
// (INT 60h to 80h is where packet drivers live). resident_stub.S stands in
// for its handlers at both vectors and for its callers, all in a segment
// that is not the program's. While the scheduler runs, a task calls INT
// 80h and INT 81h from that code: each call must reach the resident
// handler found at the start, not the yield nor the old clock, while the
// kernel's own yields keep switching tasks and its own INT 81h keeps the
// time of day. At the end both vectors hold the resident handlers again.
#include <stdio.h>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "probe.h"

using namespace tick86::kernel;

extern "C" {
void resident_80_isr();
void resident_81_isr();
void resident_caller_80();
void resident_caller_81();
extern volatile uint16_t resident_80_calls;
extern volatile uint16_t resident_81_calls;
}

namespace {

constexpr uint16_t CALLS = 3;
constexpr TickType RUN_TICKS = 400;
uint16_t answers_80 = 0;
uint16_t answers_81 = 0;
volatile uint16_t other_task_turns = 0;

// The same code, seen from a segment one below the program's.
FarPointer resident_address(void (*code)()) {
    return FarPointer{static_cast<uint16_t>(pc_offset_of(reinterpret_cast<void*>(code)) + 16),
                      static_cast<uint16_t>(pc_program_segment() - 1)};
}

uint16_t call_resident_code(void (*code)()) {
    FarPointer target = resident_address(code);
    uint16_t answer;
    asm volatile("lcallw *%1"
                 : "=a"(answer)
                 : "m"(target)
                 : "cc", "memory", "ecx", "edx", "ebx", "esi", "edi");
    return answer;
}

void caller_body(void* parameter) {
    (void)parameter;
    for (uint16_t i = 0; i < CALLS; ++i) {
        answers_80 = static_cast<uint16_t>(
            answers_80 + (call_resident_code(resident_caller_80) == 0x8080 ? 1 : 0));
        answers_81 = static_cast<uint16_t>(
            answers_81 + (call_resident_code(resident_caller_81) == 0x8181 ? 1 : 0));
        task_delay(RUN_TICKS / CALLS);
    }
    scheduler_stop();
}

void other_body(void* parameter) {
    (void)parameter;
    for (;;) {
        other_task_turns = static_cast<uint16_t>(other_task_turns + 1);
        task_delay(10);
    }
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    const FarPointer found_80 = pc_get_vector(0x80);
    const FarPointer found_81 = pc_get_vector(0x81);
    pc_set_vector(0x80, resident_address(resident_80_isr));
    pc_set_vector(0x81, resident_address(resident_81_isr));
    (void)task_create(caller_body, "Caller", 256, nullptr, 6, nullptr, nullptr, nullptr);
    (void)task_create(other_body, "Other", 256, nullptr, 5, nullptr, nullptr, nullptr);
    const MachineState before = machine_state();
    scheduler_start();
    const MachineState after = machine_state();
    pc_set_vector(0x80, found_80);
    pc_set_vector(0x81, found_81);

    const uint32_t clock_advance = after.bios_ticks - before.bios_ticks;
    const uint32_t expected =
        static_cast<uint32_t>(tick_count) * KERNEL_TICK_DIVISOR / STANDARD_TICK_DIVISOR;
    printf("resident_80_calls=%u resident_81_calls=%u answers_80=%u answers_81=%u\n",
           resident_80_calls, resident_81_calls, answers_80, answers_81);
    printf("ticks=%u other_task_turns=%u bios_advance=%lu expected=%lu\n", tick_count,
           other_task_turns, static_cast<unsigned long>(clock_advance),
           static_cast<unsigned long>(expected));
    check(resident_80_calls == CALLS && answers_80 == CALLS,
          "int_80_from_resident_code_reaches_its_handler", "%u calls, %u answers",
          resident_80_calls, answers_80);
    check(resident_81_calls == CALLS && answers_81 == CALLS,
          "int_81_from_resident_code_reaches_its_handler", "%u calls, %u answers",
          resident_81_calls, answers_81);
    check(other_task_turns > 10, "kernel_yields_still_switch", "%u turns", other_task_turns);
    check(clock_advance + 1 >= expected && clock_advance <= expected + 1,
          "kernel_int_81_still_keeps_the_time_of_day", "advance %lu, expected %lu",
          static_cast<unsigned long>(clock_advance), static_cast<unsigned long>(expected));
    check(after.yield_vector == resident_address(resident_80_isr) &&
              after.chain_vector == resident_address(resident_81_isr),
          "resident_handlers_given_back", "");
    return 1;
}
