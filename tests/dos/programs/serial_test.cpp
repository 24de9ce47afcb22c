// SERTEST.COM: the serial driver's behaviours that need a far end, played
// by tests/dos/serial/serial_peer.py through DOSBox's null modem. The
// command line names the scenario; the peer starts it with one byte.
//
//   TRANSMIT   4096 bytes (i mod 251) written with a time limit, read by
//              the peer at its own pace, then drained; the peer answers
//              'D' when it has them all.
//   SILENCE    a read of 16 bytes with a limit of 500 ticks gets nothing.
//   OVERRUN    with a 64-byte receive queue the task stops reading; the
//              peer sends 600 bytes: 64 are kept (the first ones), the
//              rest counted as queue overruns.
//   TWO_PORTS  COM1 and COM3, both on IRQ 4, each echoed by a task of its
//              own until 0x04.
//
// The ports are not closed by the tasks: scheduler_stop, a way out, must
// give the UARTs, the interrupt controller's mask and IRQ 4's vector back
// as found, which main checks after the scheduler has returned.
#include <stdio.h>
#include <string.h>

#include "drivers/serial/serial.h"
#include "drivers/serial/uart.h"
#include "kernel/scheduler.h"
#include "kernel/task_info.h"
#include "probe.h"

namespace {

constexpr uint16_t COM1_BASE = 0x3F8;
constexpr uint16_t COM3_BASE = 0x3E8;
constexpr uint8_t IRQ4_VECTOR = 0x0C;
constexpr uint16_t PIC1_DATA_PORT = 0x21;
constexpr TickType START_TICKS = 10000;
constexpr uint8_t END_OF_TRANSMISSION = 0x04;

// What a way out must put back.
struct UartRegisters {
    uint8_t interrupt_enable;
    uint8_t line_control;
    uint8_t modem_control;
    uint8_t divisor_low;
    uint8_t divisor_high;
};

UartRegisters read_registers(uint16_t base) {
    UartRegisters r{};
    r.line_control = pc_in_byte(base + uart::LINE_CONTROL);
    r.interrupt_enable = pc_in_byte(base + uart::INTERRUPT_ENABLE);
    r.modem_control = pc_in_byte(base + uart::MODEM_CONTROL);
    pc_out_byte(base + uart::LINE_CONTROL, static_cast<uint8_t>(r.line_control | 0x80));
    r.divisor_low = pc_in_byte(base + uart::DIVISOR_LOW);
    r.divisor_high = pc_in_byte(base + uart::DIVISOR_HIGH);
    pc_out_byte(base + uart::LINE_CONTROL, r.line_control);
    return r;
}

bool same(const UartRegisters& a, const UartRegisters& b) { return memcmp(&a, &b, sizeof a) == 0; }

SerialHandle ports[2] = {nullptr, nullptr};
const char* scenario = "";
uint32_t echoed[2] = {0, 0};
uint16_t ports_done = 0;

SerialHandle open_port(uint16_t com, uint16_t receive_bytes) {
    SerialSettings settings = serial_com_settings(com);
    settings.baud = 115200;
    settings.receive_queue_bytes = receive_bytes;
    SerialOpenStatus status = SerialOpenStatus::opened;
    SerialHandle port = serial_open(&settings, &status);
    if (port == nullptr) {
        printf("FAIL open_com%u: status %u\n", com, static_cast<unsigned>(status));
    }
    return port;
}

bool started(SerialHandle port, uint8_t expected) {
    uint8_t byte = 0;
    return serial_read(port, &byte, 1, START_TICKS) == 1 && byte == expected;
}

void transmit() {
    constexpr uint16_t TOTAL = 4096;
    uint8_t chunk[100];
    uint16_t sent = 0;
    while (sent < TOTAL) {
        const uint16_t left = static_cast<uint16_t>(TOTAL - sent);
        const uint16_t size = left < sizeof chunk ? left : static_cast<uint16_t>(sizeof chunk);
        for (uint16_t i = 0; i < size; ++i) {
            chunk[i] = static_cast<uint8_t>((sent + i) % 251);
        }
        const uint16_t queued = serial_write(ports[0], chunk, size, 5000);
        sent = static_cast<uint16_t>(sent + queued);
        if (queued < size) {
            break;
        }
    }
    const bool drained = serial_drain(ports[0], 5000);
    // The peer says when it has them all (the emulator's null modem holds
    // the last bytes a moment after the UART has sent them).
    const bool acknowledged = started(ports[0], 'D');
    printf("sent %u bytes%s%s\n", sent, drained ? "" : ", not drained",
           acknowledged ? "" : ", not acknowledged");
}

void silence() {
    uint8_t buffer[16];
    const TickType start = kernel_ticks();
    const uint16_t got = serial_read(ports[0], buffer, sizeof buffer, 500);
    const auto waited = static_cast<TickType>(kernel_ticks() - start);
    if (got == 0 && waited >= 500 && waited <= 510) {
        printf("read 0 bytes in 500 ticks\n");
    } else {
        printf("read %u bytes in %u ticks\n", got, waited);
    }
}

void overrun() {
    const uint8_t ready = 'R';
    (void)serial_write(ports[0], &ready, 1, 1000);
    (void)serial_drain(ports[0], 1000);
    // Not reading: 600 bytes at 115200 baud take 52 ms.
    task_delay(1500);
    uint8_t kept[80];
    const uint16_t got = serial_read(ports[0], kept, sizeof kept, 0);
    bool in_order = true;
    for (uint16_t i = 0; i < got; ++i) {
        in_order = in_order && kept[i] == i;
    }
    printf("kept %u bytes%s, queue overruns %lu\n", got, in_order ? "" : " not in order",
           static_cast<unsigned long>(serial_errors(ports[0]).queue_overruns));
}

void echo(void* parameter) {
    const auto which = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(parameter));
    uint8_t chunk[64];
    for (;;) {
        uint16_t got = serial_read(ports[which], chunk, 1, WAIT_FOREVER);
        got = static_cast<uint16_t>(got +
                                    serial_read(ports[which], chunk + got, sizeof chunk - got, 0));
        uint16_t keep = 0;
        while (keep < got && chunk[keep] != END_OF_TRANSMISSION) {
            ++keep;
        }
        echoed[which] += serial_write(ports[which], chunk, keep, WAIT_FOREVER);
        if (keep < got) {
            (void)serial_drain(ports[which], 2000);
            scheduler_lock();
            const bool last = ++ports_done == 2;
            (void)scheduler_unlock();
            if (last) {
                scheduler_stop();
            }
            task_delete(nullptr);
        }
    }
}

void conductor(void*) {
    if (strcmp(scenario, "TWO_PORTS") == 0) {
        const uint8_t ready = '2';
        if (started(ports[0], '2')) {
            (void)serial_write(ports[0], &ready, 1, 1000);
            (void)task_create(echo, "Echo1", 512, reinterpret_cast<void*>(0), 5, nullptr, nullptr,
                              nullptr);
            (void)task_create(echo, "Echo3", 512, reinterpret_cast<void*>(1), 5, nullptr, nullptr,
                              nullptr);
            task_delete(nullptr);
        }
    } else if (strcmp(scenario, "TRANSMIT") == 0) {
        if (started(ports[0], 'T')) {
            transmit();
        }
    } else if (strcmp(scenario, "SILENCE") == 0) {
        if (started(ports[0], 'S')) {
            silence();
        }
    } else if (strcmp(scenario, "OVERRUN") == 0) {
        if (started(ports[0], 'O')) {
            overrun();
        }
    }
    scheduler_stop();
}

}  // namespace

int main(int argc, char** argv) {
    scenario = argc > 1 ? argv[1] : "";
    const bool two = strcmp(scenario, "TWO_PORTS") == 0;
    const UartRegisters com1_found = read_registers(COM1_BASE);
    const UartRegisters com3_found = read_registers(COM3_BASE);
    const FarPointer vector_found = pc_get_vector(IRQ4_VECTOR);
    const uint8_t mask_found = pc_in_byte(PIC1_DATA_PORT);

    ports[0] = open_port(1, strcmp(scenario, "OVERRUN") == 0 ? 64 : 256);
    if (two) {
        ports[1] = open_port(3, 256);
    }
    if (ports[0] == nullptr || (two && ports[1] == nullptr) ||
        task_create(conductor, "Conductor", 512, nullptr, 4, nullptr, nullptr, nullptr) != 1) {
        return 1;
    }
    scheduler_start();

    if (two) {
        const SerialErrors e1 = serial_errors(ports[0]);
        const SerialErrors e3 = serial_errors(ports[1]);
        const uint32_t errors = e1.queue_overruns + e1.uart_overruns + e1.framing + e1.parity +
                                e3.queue_overruns + e3.uart_overruns + e3.framing + e3.parity;
        printf("COM1 echoed %lu bytes, COM3 echoed %lu bytes, errors %lu\n",
               static_cast<unsigned long>(echoed[0]), static_cast<unsigned long>(echoed[1]),
               static_cast<unsigned long>(errors));
    }
    bool back = check(same(read_registers(COM1_BASE), com1_found), "com1_given_back", "registers");
    back =
        check(same(read_registers(COM3_BASE), com3_found), "com3_given_back", "registers") && back;
    back = check(pc_get_vector(IRQ4_VECTOR) == vector_found &&
                     pc_in_byte(PIC1_DATA_PORT) == mask_found,
                 "irq4_given_back", "vector or mask") &&
           back;
    // Given back already: only freed.
    const bool closed = serial_close(ports[0]) && (!two || serial_close(ports[1]));
    return back && closed ? 0 : 2;
}
