// QUEUETST.COM: a queue fed from interrupt level on the real machine. The
// INT 1Ch hook (clock_hook.S), reached through the chained clock every 55th
// tick, sends a sequence number with queue_send_from_interrupt; a task
// blocked in queue_receive takes each one. Task 2 of the demonstration
// prints meanwhile, so some sends find the scheduler locked.
#include <stdio.h>

#include "clock_hook.h"
#include "demo/demo_tasks.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "probe.h"
#include "queues/queue.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t ITEMS = 20;
QueueHandle numbers = nullptr;
uint16_t next_number = 1;
uint16_t sends_refused = 0;
uint16_t switches_wanted = 0;
uint16_t received[ITEMS];
TickType received_at[ITEMS];

void receiver_body(void* parameter) {
    (void)parameter;
    for (uint16_t i = 0; i < ITEMS; ++i) {
        uint16_t number = 0;
        if (queue_receive(numbers, &number, WAIT_FOREVER, 0) != 1) {
            number = 0xFFFF;
        }
        received[i] = number;
        received_at[i] = tick_count;
    }
    scheduler_stop();
}

}  // namespace

extern "C" void clock_hook_body() {
    if (numbers == nullptr || scheduler_running == 0) {
        return;
    }
    uint16_t switch_wanted = 0;
    if (queue_send_from_interrupt(numbers, &next_number, &switch_wanted, SEND_AT_BACK) == 1) {
        ++next_number;
    } else {
        ++sends_refused;
    }
    switches_wanted = static_cast<uint16_t>(switches_wanted + switch_wanted);
}

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    numbers = queue_create(4, sizeof(uint16_t), 0);
    (void)task_create(receiver_body, "Receiver", 256, nullptr, 7, nullptr, nullptr, nullptr);
    (void)task_create(task_two_body, "Task 2", 256, nullptr, 8, nullptr, nullptr, nullptr);
    install_clock_hook();
    scheduler_start();
    remove_clock_hook();

    bool in_sequence = true;
    TickType shortest = 0xFFFF;
    TickType longest = 0;
    for (uint16_t i = 0; i < ITEMS; ++i) {
        in_sequence = in_sequence && received[i] == i + 1;
        if (i > 0) {
            const TickType gap = static_cast<TickType>(received_at[i] - received_at[i - 1]);
            shortest = gap < shortest ? gap : shortest;
            longest = gap > longest ? gap : longest;
        }
    }
    printf("first_at=%u last_at=%u shortest_gap=%u longest_gap=%u refused=%u switches_wanted=%u\n",
           received_at[0], received_at[ITEMS - 1], shortest, longest, sends_refused,
           switches_wanted);
    check(in_sequence, "items_in_order", "");
    check(sends_refused == 0, "no_send_refused", "%u", sends_refused);
    // One send per 55 ticks; a send that finds the scheduler locked (Task 2
    // printing) is taken when it unlocks, a tick or two later.
    check(shortest >= 50 && longest <= 60, "one_item_per_55_ticks", "gaps %u to %u", shortest,
          longest);
    check(switches_wanted > 0, "send_reports_switch_due", "");
    return 1;
}
