// The serial ports' interrupt handler: one per request line, serving every
// open port on it.
//
// How this works. The PC's request lines are edge-triggered: the
// controller sees a request when the line rises. A UART keeps its line up
// while any of its interrupts is pending, so a UART with something left
// after the handler returns would raise no new edge, and two UARTs on one
// line would hide each other's requests. The handler therefore serves each
// port until its interrupt identification says nothing is pending, and
// goes over the line's ports again until a whole pass finds none: the line
// is down when it returns, and the next request is an edge. Every loop is
// bounded, so a UART that never stops asking (or a missing one) cannot hold
// the processor; such a request waits for the next interrupt.
//
// Each pending interrupt is served by its cause:
//  - received data, a 16550A's receive time-out or a line status (an
//    error): the errors are counted and every byte the UART holds goes
//    into the receive queue; a full queue counts an overrun.
//  - transmit holding register empty: up to one FIFO's worth (16 bytes on
//    a 16550A, else 1) is taken from the transmit queue; when the queue is
//    empty (or CTS is off under flow control) the transmit interrupt is
//    turned off, and the next write starts it again.
//  - modem status: the inputs are kept; CTS coming back restarts sending.
// The queue calls say whether a task they woke should run before the
// interrupted one: the port then switches as the handler returns.
#include "drivers/serial/serial_port.h"

using namespace tick86::kernel;

SerialPort* serial_ports_on_line[PC_IRQ_LINES];

namespace {

// Passes over a line's ports, causes served per port and pass, and bytes
// read per receive interrupt: enough for a 16550A's FIFO several times over.
constexpr uint16_t LINE_PASSES = 4;
constexpr uint16_t CAUSES_PER_PASS = 8;
constexpr uint16_t BYTES_PER_RECEIVE = 4 * uart::FIFO_BYTES;

void count_line_errors(SerialPort* port, uint8_t status) {
    if ((status & (uart::LSR_OVERRUN | uart::LSR_PARITY | uart::LSR_FRAMING | uart::LSR_BREAK)) ==
        0) {
        return;
    }
    SerialErrors& errors = port->errors;
    errors.uart_overruns += (status & uart::LSR_OVERRUN) != 0 ? 1 : 0;
    if ((status & uart::LSR_BREAK) != 0) {
        // A break also shows as a framing error of its null byte.
        ++errors.breaks;
        return;
    }
    errors.parity += (status & uart::LSR_PARITY) != 0 ? 1 : 0;
    errors.framing += (status & uart::LSR_FRAMING) != 0 ? 1 : 0;
}

void hold_receive(SerialPort* port) {
    port->receive_held = true;
    port->modem_control = static_cast<uint8_t>(port->modem_control & ~uart::MCR_RTS);
    uart_write(port, uart::MODEM_CONTROL, port->modem_control);
}

// Takes every byte the UART holds, starting from a line status just read.
// Each read of the line status clears its error bits, which belong to the
// byte then at the head of the FIFO, so each is counted once, with its byte.
void receive(SerialPort* port, uint8_t status, uint16_t* switch_wanted) {
    if ((status & uart::LSR_DATA_READY) == 0) {
        count_line_errors(port, status);
        // Data announced and none there (a time-out left over from a
        // cleared FIFO): a read of the buffer takes the announcement away.
        (void)uart_read(port, uart::RECEIVE_BUFFER);
        return;
    }
    for (uint16_t n = 0; n < BYTES_PER_RECEIVE; ++n) {
        count_line_errors(port, status);
        if ((status & uart::LSR_DATA_READY) == 0) {
            break;
        }
        const uint8_t byte = uart_read(port, uart::RECEIVE_BUFFER);
        if ((status & uart::LSR_BREAK) == 0 &&
            queue_send_from_interrupt(port->received, &byte, switch_wanted, SEND_AT_BACK) == 0) {
            ++port->errors.queue_overruns;
        }
        status = uart_read(port, uart::LINE_STATUS);
    }
    if (port->rts_cts && !port->receive_held &&
        serial_receive_room(port) < serial_hold_below(port)) {
        hold_receive(port);
    }
}

void stop_transmitter(SerialPort* port) {
    port->transmitting = false;
    port->interrupt_enable =
        static_cast<uint8_t>(port->interrupt_enable & ~uart::IER_TRANSMIT_EMPTY);
    uart_write(port, uart::INTERRUPT_ENABLE, port->interrupt_enable);
}

void transmit(SerialPort* port, uint16_t* switch_wanted) {
    if (port->rts_cts) {
        // CTS as it is now: its change may wait behind this interrupt.
        port->modem_inputs = uart_read(port, uart::MODEM_STATUS);
        if ((port->modem_inputs & uart::MSR_CTS) == 0) {
            // The modem status interrupt of CTS coming back starts it again.
            stop_transmitter(port);
            return;
        }
    }
    const uint16_t room = port->kind == SerialUart::uart_16550a ? uart::FIFO_BYTES : 1;
    uint16_t sent = 0;
    uint8_t byte = 0;
    while (sent < room && queue_receive_from_interrupt(port->to_send, &byte, switch_wanted) != 0) {
        uart_write(port, uart::TRANSMIT_HOLDING, byte);
        ++sent;
    }
    if (sent == 0) {
        stop_transmitter(port);
    }
}

void modem_status_changed(SerialPort* port) {
    port->modem_inputs = uart_read(port, uart::MODEM_STATUS);
    if (port->rts_cts && (port->modem_inputs & uart::MSR_CTS) != 0) {
        serial_start_transmitter(port);
    }
}

// Serves one port's pending causes; true when it had any.
bool serve_port(SerialPort* port, uint16_t* switch_wanted) {
    bool served = false;
    for (uint16_t n = 0; n < CAUSES_PER_PASS; ++n) {
        const uint8_t id = uart_read(port, uart::INTERRUPT_ID);
        if ((id & uart::IIR_NONE_PENDING) != 0) {
            break;
        }
        served = true;
        switch (id & uart::IIR_ID_MASK) {
            case uart::IIR_LINE_STATUS:
            case uart::IIR_RECEIVED:
            case uart::IIR_RECEIVE_TIMEOUT:
                receive(port, uart_read(port, uart::LINE_STATUS), switch_wanted);
                break;
            case uart::IIR_TRANSMIT_EMPTY:
                transmit(port, switch_wanted);
                break;
            default:
                modem_status_changed(port);
                break;
        }
    }
    return served;
}

}  // namespace

void serial_start_transmitter(SerialPort* port) {
    if (port->transmitting || queue_is_empty_from_interrupt(port->to_send) != 0) {
        return;
    }
    if (port->rts_cts && (port->modem_inputs & uart::MSR_CTS) == 0) {
        return;
    }
    port->transmitting = true;
    // Off, then on: every UART of the family raises the transmit interrupt
    // when it is enabled while its holding register is empty, and some only
    // on that change.
    uart_write(port, uart::INTERRUPT_ENABLE,
               static_cast<uint8_t>(port->interrupt_enable & ~uart::IER_TRANSMIT_EMPTY));
    port->interrupt_enable =
        static_cast<uint8_t>(port->interrupt_enable | uart::IER_TRANSMIT_EMPTY);
    uart_write(port, uart::INTERRUPT_ENABLE, port->interrupt_enable);
}

uint16_t serial_line_interrupt(void* line) {
    SerialPort* const* first = static_cast<SerialPort* const*>(line);
    uint16_t switch_wanted = 0;
    for (uint16_t pass = 0; pass < LINE_PASSES; ++pass) {
        bool served = false;
        for (SerialPort* port = *first; port != nullptr; port = port->next_on_line) {
            served = serve_port(port, &switch_wanted) || served;
        }
        if (!served) {
            break;
        }
    }
    return switch_wanted;
}
