// A simulated 8250-family UART behind the simulated PC's I/O ports, for the
// serial driver's host tests: the registers as the driver sees them, the
// interrupt it raises, and the far end of its line, which the test drives
// (bytes arriving, the transmitter shifting bytes out, the modem inputs).
//
// Its interrupt identification follows the chips' priorities (line status,
// received data or a FIFO time-out, transmit holding empty, modem status);
// the transmit interrupt is pending after the holding register (or FIFO)
// empties or when it is enabled while empty, and a read of the
// identification that shows it takes it away, as does a write of a byte.
#ifndef TICK86_TESTS_PC_REAL_MODE_SIMULATED_UART_H
#define TICK86_TESTS_PC_REAL_MODE_SIMULATED_UART_H

#include <stdint.h>

#include <deque>
#include <functional>
#include <vector>

enum class UartModel : uint8_t { absent, uart_8250, uart_16450, uart_16550a };

struct SimulatedUart {
    uint16_t base = 0;
    uint16_t irq = 0;
    UartModel model = UartModel::uart_16550a;

    uint8_t interrupt_enable = 0;
    uint8_t line_control = 0;
    uint8_t modem_control = 0;
    uint8_t scratch = 0;
    uint8_t divisor_low = 0x0C;  // 9600 baud, as a BIOS leaves it
    uint8_t divisor_high = 0;
    bool fifos_on = false;
    uint16_t trigger = 1;

    // The far end: what it drives onto the modem inputs (the MSR's high
    // nibble) and the changes not yet read (its low nibble).
    uint8_t modem_inputs = 0xB0;  // CTS, DSR, DCD
    uint8_t modem_changes = 0;

    // Received and not yet read, each with the line status error bits of
    // its own character (parity, framing, break).
    struct Received {
        uint8_t byte;
        uint8_t errors;
    };
    std::deque<Received> receive_fifo;
    bool overrun = false;
    // A line status interrupt is owed for an error not yet read in the LSR.
    bool line_status_owed = false;
    // A 16550A's character time-out: bytes below the trigger level and none
    // for four character times.
    bool receive_timed_out = false;
    // A time-out announced with the FIFO empty, until the buffer is read
    // (as an emulated 16550A leaves it after its FIFO is cleared).
    bool stale_time_out = false;
    // A broken UART that announces a modem status change whatever is read.
    bool stuck_asking = false;

    // Written and not yet shifted out; what has gone out on the wire.
    std::deque<uint8_t> transmit_fifo;
    std::vector<uint8_t> wire;
    // Bytes written while the holding register (or FIFO) was full: lost.
    uint32_t transmit_overflows = 0;
    bool transmit_empty_owed = false;

    // How many times each register was read (the identification and the
    // receive buffer tell how the handler went about its work).
    uint32_t identification_reads = 0;
    // Run at a read of the receive buffer: something that happens on the
    // line while the handler works.
    std::function<void()> on_buffer_read;

    // --- the far end, driven by the test ----------------------------------------
    // Bytes arriving; those that find the receive FIFO (or holding
    // register) full are lost and set the overrun bit.
    void arrive(const std::vector<uint8_t>& bytes, uint8_t errors = 0);
    // Shifts up to `count` bytes out onto the wire.
    void shift_out(uint16_t count);
    // Sets the modem inputs (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80),
    // noting the changes.
    void drive_inputs(uint8_t inputs);

    // The identification register's value now (no side effects).
    uint8_t identification() const;
    // Its output line: an interrupt pending and OUT2 connecting it.
    bool requesting() const;

    uint16_t fifo_bytes() const { return model == UartModel::uart_16550a && fifos_on ? 16 : 1; }

    uint8_t read(uint16_t reg);
    void write(uint16_t reg, uint8_t value);
};

// UARTs plugged into the simulated PC's I/O ports (at most a few); a fresh
// simulated PC has none. The records are the test's.
void simulated_uart_plug(SimulatedUart* uart);
void simulated_uarts_unplug_all();

// For pc_in_byte and pc_out_byte: true when a plugged UART has the port.
bool simulated_uart_in(uint16_t port, uint8_t* value);
bool simulated_uart_out(uint16_t port, uint8_t value);

// The request lines are edge-triggered: a line that stays up after its
// handler has returned raises no new request. This delivers one request of
// `irq`: when a plugged UART on it requests, the line is unmasked and the
// port's entry is at its vector, the entry runs once, as from a task's own
// code. Gives whether it ran; afterwards simulated_uart_line_up tells
// whether a request would now be lost.
bool simulated_uart_interrupt(uint16_t irq);
bool simulated_uart_line_up(uint16_t irq);

#endif
