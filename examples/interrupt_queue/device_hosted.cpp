// The device on the host: a thread that makes a reading every 55 ms and
// raises an interrupt line of the hosted port for it. The line's handler
// runs on the task thread, as an interrupt, and reads the device's register.
#include <pthread.h>
#include <time.h>

#include "examples/interrupt_queue/device.h"
#include "port/hosted_linux/hosted_port.h"

namespace {

constexpr uint16_t DEVICE_LINE = 3;
pthread_t device_thread;
volatile bool device_running = false;
// The device's register: the latest reading.
volatile uint16_t latest_reading = 0;

uint16_t on_device_line(void*) { return device_interrupt(latest_reading); }

void* device_body(void*) {
    hosted_device_thread_init();
    const timespec period = {0, 55 * 1000 * 1000};
    while (device_running) {
        nanosleep(&period, nullptr);
        latest_reading = static_cast<uint16_t>(latest_reading + 1);
        hosted_raise_interrupt_from_device(DEVICE_LINE);
    }
    return nullptr;
}

}  // namespace

void device_start() {
    (void)hosted_attach_interrupt(DEVICE_LINE, on_device_line, nullptr);
    device_running = true;
    pthread_create(&device_thread, nullptr, device_body, nullptr);
}

void device_stop() {
    device_running = false;
    pthread_join(device_thread, nullptr);
    hosted_detach_all_interrupts();
}
