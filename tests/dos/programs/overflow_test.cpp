// OVERFLOW.COM: a task that runs out of stack on the PC. "Deep" goes one
// small frame deeper after every switch away from it ("Peer", of the same
// priority, takes turns with it at every tick), until the switch finds its
// saved stack pointer in the guard zone at the end of its stack. The fault
// must name it, give the PC back (vectors 0x08, 0x80 and 0x81, the timer's
// standard rate) and end the program with FAULT_EXIT_STATUS, before the
// overflow has reached anything outside the stack: the kernel's lists and
// Deep's record are checked from the fault handler.
//
// Without arguments the program installs a handler that checks all that and
// then ends as the default does. With the argument "default" no handler is
// installed: PCBACK.COM, run next, checks that the PC was given back, from
// what this program left for it in the user vectors 0x65 to 0x67.
#include <stdio.h>
#include <string.h>

#include "kernel/fault.h"
#include "kernel/invariants.h"
#include "kernel/scheduler.h"
#include "kernel/task.h"
#include "pc_port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t DEEP_STACK_WORDS = 160;
TaskHandle deep = nullptr;
MachineState before;
uint8_t record_copy[sizeof(TaskControlBlock)];

TickType ticks_now() { return *static_cast<volatile TickType*>(&tick_count); }

// Waits until the tick has switched away from this task and back at least
// once, so each depth is seen by a switch.
void wait_for_a_switch() {
    const TickType start = ticks_now();
    while (static_cast<TickType>(ticks_now() - start) < 2) {
    }
}

// Deeper for ever, as far as the compiler can see; the fault ends it.
volatile uint16_t keep_going = 1;

__attribute__((noinline)) uint16_t descend(uint16_t level) {
    volatile uint16_t frame[4];
    frame[0] = level;
    wait_for_a_switch();
    if (keep_going == 0) {
        return frame[0];
    }
    return static_cast<uint16_t>(descend(static_cast<uint16_t>(level + 1)) + frame[0]);
}

void deep_body(void* parameter) {
    (void)parameter;
    (void)descend(0);
}

void peer_body(void* parameter) {
    (void)parameter;
    for (;;) {
    }
}

void checking_handler(const KernelFault* fault) {
    const MachineState now = machine_state();
    check(fault->reason == FaultReason::stack_overflow, "reason_is_stack_overflow", "reason %u",
          static_cast<unsigned>(fault->reason));
    check(fault->task == deep, "task_is_deep", "");
    check(now.timer_vector == before.timer_vector, "vector_08_given_back_before_the_report", "");
    check(now.yield_vector == FarPointer{0x5678, 0x1234}, "vector_80_given_back_before_the_report",
          "");
    check(now.chain_vector == FarPointer{0x9ABC, 0x2345}, "vector_81_given_back_before_the_report",
          "");
    const uint16_t peak = timer_counter_peak();
    check(peak > 20000, "timer_standard_rate_before_the_report", "counter peak %u", peak);
    const char* broken = kernel_invariant_violation();
    check(broken == nullptr, "lists_intact_at_the_report", "%s", broken != nullptr ? broken : "");
    // The record lies right below the stack: the overflow must not have
    // reached it (top_of_stack is the one field a switch writes).
    uint16_t first_changed = 0xFFFF;
    for (uint16_t i = sizeof(void*); i < sizeof(TaskControlBlock); ++i) {
        if (reinterpret_cast<uint8_t*>(deep)[i] != record_copy[i]) {
            first_changed = i;
            break;
        }
    }
    check(first_changed == 0xFFFF, "record_intact_at_the_report", "byte %u of %u changed",
          first_changed, static_cast<unsigned>(sizeof(TaskControlBlock)));
    // Stack writes are contiguous from the top: paint left at the bottom
    // means nothing below the stack was written either.
    const uint16_t paint_left = stack_unused_words(deep->stack_base);
    printf("saved_sp_above_stack_base=%u bytes, paint_left=%u words\n",
           static_cast<unsigned>(pc_offset_of(deep->top_of_stack) - pc_offset_of(deep->stack_base)),
           paint_left);
    check(paint_left > 0, "nothing_below_the_stack_written", "");
    kernel_fault_default(fault);
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)envp;
    const bool default_handler = argc > 1 && strcmp(argv[1], "default") == 0;
    // Marks in 0x80 and 0x81 show that the end puts back what was there.
    // The user vectors keep the expected values for PCBACK.COM.
    pc_set_vector(0x65, pc_get_vector(0x80));
    pc_set_vector(0x67, pc_get_vector(0x81));
    pc_set_vector(0x80, FarPointer{0x5678, 0x1234});
    pc_set_vector(0x81, FarPointer{0x9ABC, 0x2345});
    pc_set_vector(0x66, pc_get_vector(0x08));
    before = machine_state();
    (void)task_create(deep_body, "Deep", DEEP_STACK_WORDS, nullptr, 5, &deep, nullptr, nullptr);
    (void)task_create(peer_body, "Peer", 128, nullptr, 5, nullptr, nullptr, nullptr);
    memcpy(record_copy, deep, sizeof record_copy);
    if (!default_handler) {
        kernel_set_fault_handler(checking_handler);
    }
    scheduler_start();
    printf("FAIL the_scheduler_returned\n");
    return 0;
}
