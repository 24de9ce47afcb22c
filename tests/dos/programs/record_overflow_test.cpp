// RECOVFL.COM: a task whose stack overflows by a whole local array before
// any switch sees it. "Deep" fills an array larger than its stack, so the
// bytes below its stack are written, then waits for the tick; the switch
// finds it past its guard zone. The report must still name it: its record
// lies where its own overflow cannot reach. A block allocated before the
// task takes what the overflow writes below the stack.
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
// 60 bytes more than the stack holds below the array's frame.
constexpr uint16_t ARRAY_BYTES = DEEP_STACK_WORDS * 2 + 20;
constexpr uint16_t MOAT_BYTES = 256;
TaskHandle deep = nullptr;

TickType ticks_now() { return *static_cast<volatile TickType*>(&tick_count); }

__attribute__((noinline)) void overflow_by_an_array() {
    volatile uint8_t array[ARRAY_BYTES];
    for (uint16_t i = 0; i < ARRAY_BYTES; ++i) {
        array[i] = 'X';
    }
    const TickType start = ticks_now();
    while (ticks_now() == start) {
    }
    printf("FAIL no_switch_stopped_it %u\n", array[0]);
}

void deep_body(void* parameter) {
    (void)parameter;
    overflow_by_an_array();
    for (;;) {
    }
}

void peer_body(void* parameter) {
    (void)parameter;
    for (;;) {
    }
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    overflow_prepare_pc();
    void* moat = kernel_alloc(MOAT_BYTES);
    (void)task_create(deep_body, "Deep", DEEP_STACK_WORDS, nullptr, 5, &deep, nullptr, nullptr);
    (void)task_create(peer_body, "Peer", 128, nullptr, 5, nullptr, nullptr, nullptr);
    printf("moat=%u deep_stack=%u deep_record=%u\n", pc_offset_of(moat),
           pc_offset_of(deep->stack_base), pc_offset_of(deep));
    scheduler_start();
    printf("FAIL the_scheduler_returned\n");
    return 0;
}
