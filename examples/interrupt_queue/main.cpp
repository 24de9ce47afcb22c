// A device interrupt feeds a queue, a task takes what it sends.
//
// The device (device.h) raises an interrupt for every new reading. Its
// handler runs at interrupt level, so it may only use the kernel's
// _from_interrupt calls: it puts the reading into a queue, never waiting,
// and tells the port whether the task it woke should run at once. The
// consumer task sleeps in queue_receive until a reading arrives, prints it,
// and after ten readings ends the program.
#include "examples/common/console.h"
#include "examples/interrupt_queue/device.h"
#include "kernel/scheduler.h"
#include "queues/queue.h"

namespace {

constexpr uint16_t READINGS = 10;
QueueHandle readings = nullptr;
// Readings the handler found no room for (written at interrupt level only).
volatile uint16_t overruns = 0;

void consumer(void*) {
    for (uint16_t i = 0; i < READINGS; ++i) {
        uint16_t reading = 0;
        (void)queue_receive(readings, &reading, WAIT_FOREVER, 0);
        console_print("reading %u\n", reading);
    }
    console_print("%u readings, %u overruns\n", READINGS, overruns);
    scheduler_stop();
}

}  // namespace

uint16_t device_interrupt(uint16_t reading) {
    uint16_t switch_wanted = 0;
    if (queue_send_from_interrupt(readings, &reading, &switch_wanted, SEND_AT_BACK) != 1) {
        overruns = static_cast<uint16_t>(overruns + 1);
    }
    // 1: the consumer outranks the task that was interrupted, so the port
    // switches to it as the handler returns.
    return switch_wanted;
}

int main() {
    readings = queue_create(8, sizeof(uint16_t), 0);
    if (readings == nullptr ||
        task_create(consumer, "Consumer", 256, nullptr, 5, nullptr, nullptr, nullptr) != 1) {
        return 1;
    }
    device_start();
    scheduler_start();
    device_stop();
    return 0;
}
