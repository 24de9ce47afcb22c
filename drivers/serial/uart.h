// The registers of the PC's 8250-family UARTs (8250, 16450, 16550A), as
// offsets from the UART's base address, and the bits the driver uses.
#ifndef TICK86_DRIVERS_SERIAL_UART_H
#define TICK86_DRIVERS_SERIAL_UART_H

#include <stdint.h>

namespace uart {

// With the divisor latch access bit clear.
inline constexpr uint16_t RECEIVE_BUFFER = 0;    // read
inline constexpr uint16_t TRANSMIT_HOLDING = 0;  // write
inline constexpr uint16_t INTERRUPT_ENABLE = 1;
// With it set: the baud rate divisor, low and high byte.
inline constexpr uint16_t DIVISOR_LOW = 0;
inline constexpr uint16_t DIVISOR_HIGH = 1;
inline constexpr uint16_t INTERRUPT_ID = 2;  // read
inline constexpr uint16_t FIFO_CONTROL = 2;  // write; 16550A only
inline constexpr uint16_t LINE_CONTROL = 3;
inline constexpr uint16_t MODEM_CONTROL = 4;
inline constexpr uint16_t LINE_STATUS = 5;
inline constexpr uint16_t MODEM_STATUS = 6;
inline constexpr uint16_t SCRATCH = 7;  // not on the 8250
inline constexpr uint16_t REGISTER_COUNT = 8;

// The divisor's clock: 1.8432 MHz / 16.
inline constexpr uint32_t DIVISOR_CLOCK = 115200;

// Interrupt enable.
inline constexpr uint8_t IER_RECEIVED = 0x01;
inline constexpr uint8_t IER_TRANSMIT_EMPTY = 0x02;
inline constexpr uint8_t IER_LINE_STATUS = 0x04;
inline constexpr uint8_t IER_MODEM_STATUS = 0x08;

// Interrupt identification: bit 0 clear while one is pending; bits 1-3 say
// which; bits 6-7 are set while the FIFOs are on (16550A; the 16550 sets
// bit 7 only, its FIFOs do not work); bits 4-5 always read 0.
inline constexpr uint8_t IIR_NONE_PENDING = 0x01;
inline constexpr uint8_t IIR_ID_MASK = 0x0E;
inline constexpr uint8_t IIR_MODEM_STATUS = 0x00;
inline constexpr uint8_t IIR_TRANSMIT_EMPTY = 0x02;
inline constexpr uint8_t IIR_RECEIVED = 0x04;
inline constexpr uint8_t IIR_LINE_STATUS = 0x06;
inline constexpr uint8_t IIR_RECEIVE_TIMEOUT = 0x0C;
inline constexpr uint8_t IIR_FIFOS_MASK = 0xC0;
inline constexpr uint8_t IIR_FIFOS_WORKING = 0xC0;
inline constexpr uint8_t IIR_ALWAYS_ZERO = 0x30;

// FIFO control.
inline constexpr uint8_t FCR_ENABLE = 0x01;
inline constexpr uint8_t FCR_CLEAR_RECEIVE = 0x02;
inline constexpr uint8_t FCR_CLEAR_TRANSMIT = 0x04;
inline constexpr uint8_t FCR_TRIGGER_1 = 0x00;
inline constexpr uint8_t FCR_TRIGGER_4 = 0x40;
inline constexpr uint8_t FCR_TRIGGER_8 = 0x80;
inline constexpr uint8_t FCR_TRIGGER_14 = 0xC0;
inline constexpr uint16_t FIFO_BYTES = 16;

// Line control: bits 0-1 data bits - 5, bit 2 the second stop bit (1.5
// with 5 data bits), bits 3-5 parity, bit 7 the divisor latch.
inline constexpr uint8_t LCR_SECOND_STOP_BIT = 0x04;
inline constexpr uint8_t LCR_PARITY_ODD = 0x08;
inline constexpr uint8_t LCR_PARITY_EVEN = 0x18;
inline constexpr uint8_t LCR_PARITY_MARK = 0x28;
inline constexpr uint8_t LCR_PARITY_SPACE = 0x38;
inline constexpr uint8_t LCR_DIVISOR_LATCH = 0x80;

// Modem control. OUT2 connects the UART's interrupt output to its request
// line on a PC.
inline constexpr uint8_t MCR_DTR = 0x01;
inline constexpr uint8_t MCR_RTS = 0x02;
inline constexpr uint8_t MCR_OUT2 = 0x08;
inline constexpr uint8_t MCR_LOOP = 0x10;

// Line status.
inline constexpr uint8_t LSR_DATA_READY = 0x01;
inline constexpr uint8_t LSR_OVERRUN = 0x02;
inline constexpr uint8_t LSR_PARITY = 0x04;
inline constexpr uint8_t LSR_FRAMING = 0x08;
inline constexpr uint8_t LSR_BREAK = 0x10;
inline constexpr uint8_t LSR_HOLDING_EMPTY = 0x20;
inline constexpr uint8_t LSR_TRANSMITTER_EMPTY = 0x40;

// Modem status: the lines' states in the high nibble.
inline constexpr uint8_t MSR_CTS = 0x10;
inline constexpr uint8_t MSR_DSR = 0x20;
inline constexpr uint8_t MSR_RI = 0x40;
inline constexpr uint8_t MSR_DCD = 0x80;

}  // namespace uart

#endif
