// RTCTEST.COM: an interrupt handler in C++ on a real device line. The CMOS
// clock's periodic interrupt (IRQ 8, on the second controller) runs at
// 64 Hz; its handler, attached with pc_attach_interrupt, sends the kernel's
// tick count to a queue and gives back the switch_wanted it reports. The
// task blocked on the queue (above a task that spins and never yields) must
// run at once, before the next tick, most times in the same tick as the
// handler and never two ticks later; without the switch at the handler's
// end it would wait for the next tick every time. The end of the scheduler
// gives the line its vector and masks back. Once, the handler also makes a
// blocking call's yield, which no handler may: it must return at once,
// with the same task current.
#include <stdio.h>

#include "cmos_clock.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/task_info.h"
#include "pc_interrupts.h"
#include "port/port.h"
#include "probe.h"
#include "queues/queue.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t RTC_IRQ = CMOS_CLOCK_IRQ;
constexpr uint8_t RTC_VECTOR = CMOS_CLOCK_VECTOR;
constexpr uint16_t ITEMS = 40;

QueueHandle ticks_queue = nullptr;
volatile uint16_t armed = 0;
uint16_t sent = 0;
uint16_t refused = 0;
uint16_t same_tick = 0;
uint16_t next_tick = 0;
uint16_t later = 0;
volatile uint32_t spins = 0;
uint16_t misplaced_yields = 0;
uint16_t misplaced_yield_switched = 0;

uint16_t rtc_handler(void* context) {
    (void)context;
    cmos_acknowledge();
    if (armed == 0 || sent >= ITEMS) {
        return 0;
    }
    if (misplaced_yields == 0) {
        ++misplaced_yields;
        const TaskHandle before = current_task;
        port_yield();
        misplaced_yield_switched = current_task != before ? 1 : 0;
    }
    uint16_t switch_wanted = 0;
    const TickType now = kernel_ticks_from_interrupt();
    if (queue_send_from_interrupt(ticks_queue, &now, &switch_wanted, SEND_AT_BACK) == 1) {
        ++sent;
    } else {
        ++refused;
    }
    return switch_wanted;
}

void receiver_body(void* parameter) {
    (void)parameter;
    armed = 1;
    for (uint16_t i = 0; i < ITEMS; ++i) {
        TickType sent_at = 0;
        (void)queue_receive(ticks_queue, &sent_at, WAIT_FOREVER, 0);
        const TickType waited = static_cast<TickType>(tick_count - sent_at);
        same_tick = static_cast<uint16_t>(same_tick + (waited == 0 ? 1 : 0));
        next_tick = static_cast<uint16_t>(next_tick + (waited == 1 ? 1 : 0));
        later = static_cast<uint16_t>(later + (waited > 1 ? 1 : 0));
    }
    armed = 0;
    scheduler_stop();
}

void spinner_body(void* parameter) {
    (void)parameter;
    for (;;) {
        spins = spins + 1;
    }
}

}  // namespace

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    ticks_queue = queue_create(8, sizeof(TickType), 0);
    (void)task_create(receiver_body, "Receiver", 256, nullptr, 6, nullptr, nullptr, nullptr);
    (void)task_create(spinner_body, "Spinner", 256, nullptr, 1, nullptr, nullptr, nullptr);

    const FarPointer vector_before = pc_get_vector(RTC_VECTOR);
    const uint8_t pic1_before = pc_in_byte(0x21);
    const uint8_t pic2_before = pc_in_byte(0xA1);
    port_disable_interrupts();
    const CmosClockState cmos_found = cmos_periodic_prepare(CMOS_RATE_64_HZ);
    const bool attached = pc_attach_interrupt(RTC_IRQ, rtc_handler, nullptr);
    const FarPointer vector_attached = pc_get_vector(RTC_VECTOR);
    cmos_periodic_enable(cmos_found);
    port_enable_interrupts();

    scheduler_start();

    port_disable_interrupts();
    cmos_periodic_end(cmos_found);
    port_enable_interrupts();
    const FarPointer vector_after = pc_get_vector(RTC_VECTOR);
    const uint8_t pic1_after = pc_in_byte(0x21);
    const uint8_t pic2_after = pc_in_byte(0xA1);

    printf("taken=%lu sent=%u refused=%u same_tick=%u next_tick=%u later=%u spins=%lu\n",
           static_cast<unsigned long>(pc_interrupts_taken(RTC_IRQ)), sent, refused, same_tick,
           next_tick, later, static_cast<unsigned long>(spins));
    printf("masks before=%02x,%02x after=%02x,%02x\n", pic1_before, pic2_before, pic1_after,
           pic2_after);
    check(attached && vector_attached == pc_irq_entry_address(RTC_IRQ), "line_attached", "");
    check(sent == ITEMS && refused == 0, "every_item_sent", "%u sent, %u refused", sent, refused);
    check(same_tick >= ITEMS * 3 / 4 && later == 0, "woken_task_runs_before_the_next_tick",
          "%u in the same tick, %u in the next, %u later", same_tick, next_tick, later);
    check(spins > 0, "spinner_ran", "");
    check(misplaced_yields == 1 && misplaced_yield_switched == 0,
          "yield_inside_a_handler_returns_at_once", "");
    check(vector_after == vector_before && pic1_after == pic1_before && pic2_after == pic2_before,
          "stop_gives_the_line_back", "vector %04x:%04x", vector_after.segment,
          vector_after.offset);
    return 1;
}
