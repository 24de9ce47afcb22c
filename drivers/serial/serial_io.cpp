// What tasks do with an open port: read and write through its queues with
// a time limit, wait for the transmitter to finish, and read the counts and
// the modem lines.
//
// A read or write moves what it can without waiting first and blocks in
// the queue only for the next byte, with what is left of its time limit, so
// a call never waits longer than it was given however many bytes it moves.
// A write starts the transmitter before it blocks: a full queue always has
// the handler draining it.
#include "drivers/serial/serial_port.h"
#include "kernel/scheduler.h"
#include "kernel/task_info.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

// The time limit's rest, from the tick count at the call's start.
TickType ticks_left(TickType wait_ticks, TickType started) {
    if (wait_ticks == WAIT_FOREVER) {
        return WAIT_FOREVER;
    }
    const auto passed = static_cast<TickType>(kernel_ticks() - started);
    return passed >= wait_ticks ? TickType{0} : static_cast<TickType>(wait_ticks - passed);
}

void start_transmitter(SerialPort* port) {
    const CriticalState saved = enter_critical();
    if (port->open) {
        serial_start_transmitter(port);
    }
    exit_critical(saved);
}

// Flow control: RTS back on once the queue has room again.
void release_receive(SerialPort* port) {
    if (!port->receive_held) {
        return;
    }
    const CriticalState saved = enter_critical();
    if (port->open && port->receive_held && serial_receive_room(port) >= serial_release_at(port)) {
        port->receive_held = false;
        port->modem_control = static_cast<uint8_t>(port->modem_control | uart::MCR_RTS);
        uart_write(port, uart::MODEM_CONTROL, port->modem_control);
    }
    exit_critical(saved);
}

}  // namespace

uint16_t serial_read(SerialHandle port, void* buffer, uint16_t count, TickType wait_ticks) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    const TickType started = kernel_ticks();
    uint16_t got = 0;
    while (got < count && port->open) {
        if (queue_receive(port->received, &bytes[got], 0, 0) != 0) {
            ++got;
            continue;
        }
        release_receive(port);
        const TickType left = ticks_left(wait_ticks, started);
        if (left == 0 || queue_receive(port->received, &bytes[got], left, 0) == 0) {
            break;
        }
        ++got;
    }
    release_receive(port);
    return got;
}

uint16_t serial_write(SerialHandle port, const void* data, uint16_t count, TickType wait_ticks) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const TickType started = kernel_ticks();
    uint16_t queued = 0;
    while (queued < count && port->open) {
        if (queue_send(port->to_send, &bytes[queued], 0, SEND_AT_BACK) != 0) {
            ++queued;
            continue;
        }
        start_transmitter(port);
        const TickType left = ticks_left(wait_ticks, started);
        if (left == 0 || queue_send(port->to_send, &bytes[queued], left, SEND_AT_BACK) == 0) {
            break;
        }
        ++queued;
    }
    start_transmitter(port);
    return queued;
}

bool serial_drain(SerialHandle port, TickType wait_ticks) {
    const TickType started = kernel_ticks();
    for (;;) {
        if (!port->open) {
            return false;
        }
        const CriticalState saved = enter_critical();
        const bool done = queue_is_empty_from_interrupt(port->to_send) != 0 &&
                          (uart_read(port, uart::LINE_STATUS) & uart::LSR_TRANSMITTER_EMPTY) != 0;
        exit_critical(saved);
        if (done) {
            return true;
        }
        if (ticks_left(wait_ticks, started) == 0) {
            return false;
        }
        task_delay(1);
    }
}

uint16_t serial_received_count(SerialHandle port) { return queue_item_count(port->received); }

uint16_t serial_transmit_count(SerialHandle port) { return queue_item_count(port->to_send); }

SerialErrors serial_errors(SerialHandle port) {
    const CriticalState saved = enter_critical();
    const SerialErrors errors = port->errors;
    exit_critical(saved);
    return errors;
}

uint8_t serial_modem_inputs(SerialHandle port) {
    const CriticalState saved = enter_critical();
    if (port->open) {
        // This read takes the modem status interrupt away from the
        // handler, so it does what the handler would have done.
        port->modem_inputs = uart_read(port, uart::MODEM_STATUS);
        if (port->rts_cts && (port->modem_inputs & uart::MSR_CTS) != 0) {
            serial_start_transmitter(port);
        }
    }
    const uint8_t inputs = port->modem_inputs;
    exit_critical(saved);
    return static_cast<uint8_t>(inputs & (SERIAL_CTS | SERIAL_DSR | SERIAL_RI | SERIAL_DCD));
}

bool serial_set_outputs(SerialHandle port, bool dtr, bool rts) {
    const CriticalState saved = enter_critical();
    const bool open = port->open;
    if (open) {
        uint8_t control = port->modem_control;
        control = static_cast<uint8_t>(dtr ? control | uart::MCR_DTR : control & ~uart::MCR_DTR);
        if (!port->rts_cts) {
            control =
                static_cast<uint8_t>(rts ? control | uart::MCR_RTS : control & ~uart::MCR_RTS);
        }
        port->modem_control = control;
        uart_write(port, uart::MODEM_CONTROL, control);
    }
    exit_critical(saved);
    return open;
}

SerialUart serial_uart_kind(SerialHandle port) { return port->kind; }
