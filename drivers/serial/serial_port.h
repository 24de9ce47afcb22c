// The serial driver's own record of an open port and what its parts share.
#ifndef TICK86_DRIVERS_SERIAL_SERIAL_PORT_H
#define TICK86_DRIVERS_SERIAL_SERIAL_PORT_H

#include <stdint.h>

#include "drivers/serial/serial.h"
#include "drivers/serial/uart.h"
#include "pc_hardware.h"
#include "pc_interrupts.h"
#include "queues/queue.h"

// The UART's registers as the driver found them, put back at the end.
struct UartFound {
    uint8_t interrupt_enable;
    uint8_t line_control;
    uint8_t modem_control;
    uint8_t divisor_low;
    uint8_t divisor_high;
    bool fifos_on;
};

struct SerialPort {
    // First: the port's way-out record, so the give-back finds the port.
    PcGiveBack give_back;
    SerialPort* next_on_line;
    QueueHandle received;
    QueueHandle to_send;
    uint16_t base;
    uint16_t irq;
    SerialUart kind;
    bool rts_cts;
    // False once the UART and the line are given back (by serial_close or
    // a way out): every call then does nothing.
    bool open;
    // The transmit-empty interrupt is enabled: the handler keeps the UART
    // fed and turns it off when the queue runs dry.
    bool transmitting;
    // RTS dropped by flow control until the queue empties to half.
    bool receive_held;
    // What the driver keeps in the UART's interrupt enable and modem
    // control registers, and the modem inputs read last.
    uint8_t interrupt_enable;
    uint8_t modem_control;
    uint8_t modem_inputs;
    UartFound found;
    SerialErrors errors;
};

// The ports open on each request line, newest first; the line's handler
// gets the line's slot as its context.
extern SerialPort* serial_ports_on_line[PC_IRQ_LINES];

inline void uart_write(const SerialPort* port, uint16_t reg, uint8_t value) {
    pc_out_byte(static_cast<uint16_t>(port->base + reg), value);
}
inline uint8_t uart_read(const SerialPort* port, uint16_t reg) {
    return pc_in_byte(static_cast<uint16_t>(port->base + reg));
}

// The handler of a line with open ports (pc_attach_interrupt's kind).
uint16_t serial_line_interrupt(void* line);

// Starts the transmitter when it is idle, bytes wait and (with flow
// control) CTS is on. Interrupts disabled.
void serial_start_transmitter(SerialPort* port);

// Receive queue room below which flow control drops RTS, and at or above
// which a read raises it again.
inline uint16_t serial_hold_below(const SerialPort* port) {
    return static_cast<uint16_t>(port->received->capacity / 4 + 1);
}
inline uint16_t serial_release_at(const SerialPort* port) {
    return static_cast<uint16_t>(port->received->capacity / 2);
}
inline uint16_t serial_receive_room(const SerialPort* port) {
    return static_cast<uint16_t>(port->received->capacity - port->received->items_held);
}

#endif
