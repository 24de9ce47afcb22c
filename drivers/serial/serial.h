// Serial ports for DOS tasks: an interrupt-driven driver for the PC's
// 8250-family UARTs (8250, 16450, 16550A), PC port only.
//
// Each open port has a receive queue and a transmit queue of bytes, kernel
// queues of the size the application chooses. The UART's interrupt handler
// fills the first and drains the second with the kernel's _from_interrupt
// calls, so a task reads and writes like any other blocking call, with a
// time limit. On a 16550A the FIFOs are used (the receive trigger level is a
// setting); an 8250 or 16450 works a byte an interrupt. Receive overruns
// (the queue full, or the UART's own), framing and parity errors and breaks
// are counted. Ports on one request line share one handler (COM1 and COM3
// on IRQ 4, COM2 and COM4 on IRQ 3).
//
// Every way out (serial_close, scheduler_stop, Ctrl-C, exit, a fault) puts
// back what the driver changed as it found it: the UART's interrupt enable,
// modem control, line control and divisor registers (the FIFOs on or off
// as found; a 16550A's trigger level cannot be read, so one found on comes
// back at 1 byte), the request line's mask bit and vector.
//
// Open and close at task level or before the scheduler starts; read and
// write from tasks (with wait_ticks 0 anywhere outside interrupt handlers).
// No call may be made from an interrupt handler. No call checks its handle:
// it must come from serial_open and not have been closed.
#ifndef TICK86_DRIVERS_SERIAL_SERIAL_H
#define TICK86_DRIVERS_SERIAL_SERIAL_H

#include <stdint.h>

#include "kernel/task_record.h"

enum class SerialParity : uint8_t { none, odd, even, mark, space };

struct SerialSettings {
    // The UART's first I/O port and its interrupt request line (3 to 15,
    // not 2, as pc_attach_interrupt takes them).
    uint16_t base;
    uint16_t irq;
    // 50 to 115200, as the UART's divisor gives it within 1 % (115200 / n
    // for n from 1 to 2304: 110, 300, 1200, 9600, 19200, 38400, 57600, ...).
    uint32_t baud;
    // 5 to 8.
    uint8_t data_bits;
    SerialParity parity;
    // 1 or 2 (2 means 1.5 with 5 data bits, as the UART makes it).
    uint8_t stop_bits;
    // Bytes in a 16550A's receive FIFO that raise an interrupt: 1, 4, 8 or
    // 14 (unused on UARTs without FIFOs). Higher means fewer interrupts and
    // less time to answer before the FIFO's 16 bytes overflow.
    uint8_t fifo_trigger;
    // RTS/CTS flow control: bytes go out only while CTS is on, and RTS is
    // the driver's, dropped while the receive queue is three quarters full
    // and raised again once a task has read it down to half.
    bool rts_cts;
    // Capacity of each queue in bytes, at least 1.
    uint16_t receive_queue_bytes;
    uint16_t transmit_queue_bytes;
};

// COM1 to COM4 at their standard places (0x3F8 IRQ 4, 0x2F8 IRQ 3, 0x3E8
// IRQ 4, 0x2E8 IRQ 3) at 9600 baud 8N1, trigger level 8, no flow control,
// 256-byte queues; change what you need before serial_open. Any other
// number gives base 0, which serial_open refuses.
SerialSettings serial_com_settings(uint16_t com_number);

enum class SerialOpenStatus : uint8_t {
    opened,
    // A setting out of range (base 0 included): nothing was touched.
    bad_settings,
    // The port is open already.
    in_use,
    // No UART answers at the base address: nothing was changed there.
    no_uart,
    // The interrupt line could not be attached: the UART is as found.
    line_refused,
    // The kernel's heap has no room for the record or a queue.
    no_memory,
};

// What serial_open found at the base address.
enum class SerialUart : uint8_t { uart_8250, uart_16450, uart_16550, uart_16550a };

struct SerialPort;
using SerialHandle = SerialPort*;

// Opens a port: saves what the UART holds, programs it, attaches its line
// and enables its interrupts. DTR and RTS are raised. Gives the handle, or
// null with the reason in *status (status may be null).
SerialHandle serial_open(const SerialSettings* settings, SerialOpenStatus* status);

// Puts the UART and the line back as found and frees the port. Bytes still
// in the transmit queue are dropped: call serial_drain first to send them.
// False, with nothing changed, while a task waits in a read or write of the
// port. A port already given back by a way out is only freed.
bool serial_close(SerialHandle port);

// Copies up to `count` received bytes into `buffer`, waiting at most
// `wait_ticks` ticks in all (0: only what has arrived; WAIT_FOREVER: until
// `count` have come). Gives how many it copied. 0 on a port given back by
// a way out.
uint16_t serial_read(SerialHandle port, void* buffer, uint16_t count, TickType wait_ticks);

// Queues up to `count` bytes for sending, waiting at most `wait_ticks` ticks
// in all for room; gives how many were queued. The transmitter starts by
// itself when it was idle. 0 on a port given back by a way out.
uint16_t serial_write(SerialHandle port, const void* data, uint16_t count, TickType wait_ticks);

// Waits, at most `wait_ticks` ticks, until every queued byte has left the
// UART; true when it has. Polls once a tick.
bool serial_drain(SerialHandle port, TickType wait_ticks);

// Bytes received and not yet read; bytes queued and not yet sent to the UART.
uint16_t serial_received_count(SerialHandle port);
uint16_t serial_transmit_count(SerialHandle port);

// The counts of what went wrong since the port was opened.
struct SerialErrors {
    // A byte the receive queue had no room for, dropped.
    uint32_t queue_overruns;
    // Bytes the UART lost itself because the handler came too late.
    uint32_t uart_overruns;
    uint32_t framing;
    uint32_t parity;
    // A break: the line held at space for longer than a character. Its
    // null byte is not delivered.
    uint32_t breaks;
};
SerialErrors serial_errors(SerialHandle port);

// The modem inputs now: any of the bits below.
inline constexpr uint8_t SERIAL_CTS = 0x10;
inline constexpr uint8_t SERIAL_DSR = 0x20;
inline constexpr uint8_t SERIAL_RI = 0x40;
inline constexpr uint8_t SERIAL_DCD = 0x80;
uint8_t serial_modem_inputs(SerialHandle port);

// Sets DTR and RTS. With RTS/CTS flow control on, RTS is the driver's and
// `rts` is ignored. False, nothing changed, on a port given back by a way
// out.
bool serial_set_outputs(SerialHandle port, bool dtr, bool rts);

SerialUart serial_uart_kind(SerialHandle port);

#endif
