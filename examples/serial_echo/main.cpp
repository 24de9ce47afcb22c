// Echoes COM1: every byte received goes back unchanged, until the byte 0x04
// (end of transmission) arrives, which is not echoed. The program then
// waits for the last echo to leave, prints how many bytes it echoed and
// what went wrong, and ends with status 0.
//
// COM1 runs at 115200 baud 8N1 with 256-byte queues. The echo task blocks
// in serial_read until a byte comes, takes whatever else has arrived with
// it, and writes it all back; the driver's interrupt handler does the rest.
#include <stdio.h>

#include "drivers/serial/serial.h"
#include "kernel/scheduler.h"

namespace {

constexpr uint8_t END_OF_TRANSMISSION = 0x04;
constexpr uint16_t CHUNK_BYTES = 64;
constexpr TickType DRAIN_TICKS = 2000;

SerialHandle com1 = nullptr;
uint32_t echoed = 0;

void echo(void*) {
    uint8_t chunk[CHUNK_BYTES];
    for (;;) {
        uint16_t got = serial_read(com1, chunk, 1, WAIT_FOREVER);
        got = static_cast<uint16_t>(got + serial_read(com1, chunk + got, CHUNK_BYTES - got, 0));
        uint16_t keep = 0;
        while (keep < got && chunk[keep] != END_OF_TRANSMISSION) {
            ++keep;
        }
        echoed += serial_write(com1, chunk, keep, WAIT_FOREVER);
        if (keep < got) {
            (void)serial_drain(com1, DRAIN_TICKS);
            scheduler_stop();
        }
    }
}

}  // namespace

int main() {
    SerialSettings settings = serial_com_settings(1);
    settings.baud = 115200;
    SerialOpenStatus status = SerialOpenStatus::opened;
    com1 = serial_open(&settings, &status);
    if (com1 == nullptr) {
        printf("serial_echo: COM1 cannot be opened (reason %u)\n", static_cast<unsigned>(status));
        return 1;
    }
    if (task_create(echo, "Echo", 512, nullptr, 5, nullptr, nullptr, nullptr) != 1) {
        (void)serial_close(com1);
        return 1;
    }
    scheduler_start();
    const SerialErrors errors = serial_errors(com1);
    (void)serial_close(com1);
    printf("echoed %lu bytes, overruns %lu, framing %lu\n", static_cast<unsigned long>(echoed),
           static_cast<unsigned long>(errors.queue_overruns + errors.uart_overruns),
           static_cast<unsigned long>(errors.framing));
    return 0;
}
