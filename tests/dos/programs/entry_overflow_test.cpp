// DEEPCHK.COM, on the checked kernel: a task that runs out of stack
// between two switches. "Deep" recurses with frames of 200 bytes as fast as
// it can, so no switch sees it on the way down; the check at every function
// entry must stop it at the frame that crosses the limit, name it, give the
// PC back and end the program with FAULT_EXIT_STATUS, before the overflow
// reaches the kernel's lists or Deep's record (checked from the fault
// handler). PCBACK.COM, run next, checks the PC from what this program left
// in the user vectors 0x65 to 0x67.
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

// Room for a few frames above the limit; "Peer" takes turns with it.
constexpr uint16_t DEEP_STACK_WORDS = PORT_MIN_STACK_WORDS + 200;
constexpr uint16_t FRAME_BYTES = 200;
TaskHandle deep = nullptr;

// Deeper for ever, as far as the compiler can see; the fault ends it.
volatile uint16_t keep_going = 1;

__attribute__((noinline)) uint16_t descend(uint16_t level) {
    volatile uint8_t frame[FRAME_BYTES];
    frame[0] = static_cast<uint8_t>(level);
    frame[FRAME_BYTES - 1] = static_cast<uint8_t>(level);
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
    // The frames' lowest bytes are written first: paint left at the bottom
    // of the stack means the last frame's body never ran.
    const uint16_t paint_left = stack_unused_words(deep->stack_base);
    printf("paint_left=%u words\n", paint_left);
    check(paint_left > 0, "stopped_before_the_frame_below_the_limit_was_written", "");
    kernel_fault_default(fault);
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    overflow_prepare_pc();
    (void)task_create(peer_body, "Peer", 256, nullptr, 5, nullptr, nullptr, nullptr);
    (void)task_create(deep_body, "Deep", DEEP_STACK_WORDS, nullptr, 5, &deep, nullptr, nullptr);
    overflow_watch(deep);
    kernel_set_fault_handler(checking_handler);
    scheduler_start();
    printf("FAIL the_scheduler_returned\n");
    return 0;
}
