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
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "overflow_checks.h"
#include "pc_port.h"
#include "probe.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t DEEP_STACK_WORDS = 160;
TaskHandle deep = nullptr;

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
    overflow_check_report(fault);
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
    overflow_prepare_pc();
    (void)task_create(deep_body, "Deep", DEEP_STACK_WORDS, nullptr, 5, &deep, nullptr, nullptr);
    (void)task_create(peer_body, "Peer", 128, nullptr, 5, nullptr, nullptr, nullptr);
    overflow_watch(deep);
    if (!default_handler) {
        kernel_set_fault_handler(checking_handler);
    }
    scheduler_start();
    printf("FAIL the_scheduler_returned\n");
    return 0;
}
