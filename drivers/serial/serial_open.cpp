// Opening and giving back a serial port: the settings, finding the UART and
// what kind it is, saving and restoring its registers, and the request
// line shared by the ports on it.
//
// The hardware steps run with interrupts disabled, and the UART's own
// interrupts stay off until its line's handler is in place; at the end they
// go off first, and the interrupt enable register gets its old value only
// after the line's old vector and mask are back, so every request it then
// makes goes where it went before the port was opened.
#include <stddef.h>

#include "drivers/serial/serial_port.h"
#include "kernel/scheduler.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t STANDARD_BASES[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint16_t STANDARD_IRQS[4] = {4, 3, 4, 3};
constexpr uint32_t LOWEST_BAUD = 50;
// A rate the divisor misses by more than 1 % is refused.
constexpr uint32_t BAUD_TOLERANCE_PARTS = 100;
// Bytes a UART may still hold when it is opened, drained before it starts.
constexpr uint16_t STALE_BYTES = 2 * uart::FIFO_BYTES;

// The divisor for a rate, or 0 when none is close enough.
uint16_t divisor_for(uint32_t baud) {
    if (baud < LOWEST_BAUD || baud > uart::DIVISOR_CLOCK) {
        return 0;
    }
    const uint32_t divisor = (uart::DIVISOR_CLOCK + baud / 2) / baud;
    const uint32_t actual = uart::DIVISOR_CLOCK / divisor;
    const uint32_t miss = actual > baud ? actual - baud : baud - actual;
    return miss * BAUD_TOLERANCE_PARTS > baud ? 0 : static_cast<uint16_t>(divisor);
}

uint8_t trigger_bits(uint8_t trigger) {
    switch (trigger) {
        case 1:
            return uart::FCR_TRIGGER_1;
        case 4:
            return uart::FCR_TRIGGER_4;
        case 8:
            return uart::FCR_TRIGGER_8;
        case 14:
            return uart::FCR_TRIGGER_14;
        default:
            return 0xFF;
    }
}

uint8_t line_control_for(const SerialSettings& s) {
    static constexpr uint8_t PARITY_BITS[] = {0, uart::LCR_PARITY_ODD, uart::LCR_PARITY_EVEN,
                                              uart::LCR_PARITY_MARK, uart::LCR_PARITY_SPACE};
    return static_cast<uint8_t>((s.data_bits - 5) |
                                (s.stop_bits == 2 ? uart::LCR_SECOND_STOP_BIT : 0) |
                                PARITY_BITS[static_cast<uint8_t>(s.parity)]);
}

bool settings_usable(const SerialSettings& s) {
    return s.base != 0 && s.irq < PC_IRQ_LINES && divisor_for(s.baud) != 0 && s.data_bits >= 5 &&
           s.data_bits <= 8 && static_cast<uint8_t>(s.parity) <= 4 &&
           (s.stop_bits == 1 || s.stop_bits == 2) && trigger_bits(s.fifo_trigger) != 0xFF &&
           s.receive_queue_bytes != 0 && s.transmit_queue_bytes != 0;
}

SerialPort* open_at(uint16_t base) {
    for (SerialPort* first : serial_ports_on_line) {
        for (SerialPort* port = first; port != nullptr; port = port->next_on_line) {
            if (port->base == base) {
                return port;
            }
        }
    }
    return nullptr;
}

// Whether a register keeps two patterns written to it; left as found.
bool keeps_what_is_written(const SerialPort* port, uint16_t reg, uint8_t first, uint8_t second) {
    const uint8_t found = uart_read(port, reg);
    uart_write(port, reg, first);
    bool keeps = uart_read(port, reg) == first;
    uart_write(port, reg, second);
    keeps = keeps && uart_read(port, reg) == second;
    uart_write(port, reg, found);
    return keeps;
}

// A UART answers: its line control register keeps what is written, and its
// interrupt identification has the bits that always read 0 clear (a port
// with nothing behind it reads 0xFF).
bool uart_present(const SerialPort* port) {
    return keeps_what_is_written(port, uart::LINE_CONTROL, 0x1B, 0x03) &&
           (uart_read(port, uart::INTERRUPT_ID) & uart::IIR_ALWAYS_ZERO) == 0;
}

void save_found(SerialPort* port) {
    UartFound& found = port->found;
    // The interrupt enable register is the divisor's high byte while the
    // latch bit is set.
    found.line_control = uart_read(port, uart::LINE_CONTROL);
    uart_write(port, uart::LINE_CONTROL,
               static_cast<uint8_t>(found.line_control & ~uart::LCR_DIVISOR_LATCH));
    found.interrupt_enable = uart_read(port, uart::INTERRUPT_ENABLE);
    found.modem_control = uart_read(port, uart::MODEM_CONTROL);
    found.fifos_on = (uart_read(port, uart::INTERRUPT_ID) & uart::IIR_FIFOS_MASK) != 0;
    uart_write(port, uart::LINE_CONTROL,
               static_cast<uint8_t>(found.line_control | uart::LCR_DIVISOR_LATCH));
    found.divisor_low = uart_read(port, uart::DIVISOR_LOW);
    found.divisor_high = uart_read(port, uart::DIVISOR_HIGH);
    uart_write(port, uart::LINE_CONTROL, found.line_control);
}

// Turning the FIFOs on tells a 16550A (both FIFO bits of the interrupt
// identification set) from a 16550 (one: its FIFOs are broken) and from
// the older ones (none); a 16450 has a scratch register, the 8250 none.
SerialUart identify(const SerialPort* port) {
    uart_write(port, uart::FIFO_CONTROL, uart::FCR_ENABLE);
    const uint8_t fifos = uart_read(port, uart::INTERRUPT_ID) & uart::IIR_FIFOS_MASK;
    uart_write(port, uart::FIFO_CONTROL, 0);
    if (fifos == uart::IIR_FIFOS_WORKING) {
        return SerialUart::uart_16550a;
    }
    if (fifos != 0) {
        return SerialUart::uart_16550;
    }
    return keeps_what_is_written(port, uart::SCRATCH, 0x55, 0xAA) ? SerialUart::uart_16450
                                                                  : SerialUart::uart_8250;
}

void program(SerialPort* port, const SerialSettings& s) {
    uart_write(port, uart::INTERRUPT_ENABLE, 0);
    if (port->kind == SerialUart::uart_16550a) {
        uart_write(port, uart::FIFO_CONTROL,
                   static_cast<uint8_t>(uart::FCR_ENABLE | uart::FCR_CLEAR_RECEIVE |
                                        uart::FCR_CLEAR_TRANSMIT | trigger_bits(s.fifo_trigger)));
    }
    const uint16_t divisor = divisor_for(s.baud);
    uart_write(port, uart::LINE_CONTROL, uart::LCR_DIVISOR_LATCH);
    uart_write(port, uart::DIVISOR_LOW, static_cast<uint8_t>(divisor & 0xFF));
    uart_write(port, uart::DIVISOR_HIGH, static_cast<uint8_t>(divisor >> 8));
    uart_write(port, uart::LINE_CONTROL, line_control_for(s));
    port->modem_control = uart::MCR_DTR | uart::MCR_RTS | uart::MCR_OUT2;
    uart_write(port, uart::MODEM_CONTROL, port->modem_control);
    // Whatever the UART held from before is not this port's.
    for (uint16_t n = 0;
         n < STALE_BYTES && (uart_read(port, uart::LINE_STATUS) & uart::LSR_DATA_READY) != 0; ++n) {
        (void)uart_read(port, uart::RECEIVE_BUFFER);
    }
    port->modem_inputs = uart_read(port, uart::MODEM_STATUS);
    (void)uart_read(port, uart::INTERRUPT_ID);
}

void restore_registers(SerialPort* port) {
    const UartFound& found = port->found;
    uart_write(port, uart::INTERRUPT_ENABLE, 0);
    if (port->kind == SerialUart::uart_16550a) {
        uart_write(port, uart::FIFO_CONTROL,
                   found.fifos_on
                       ? static_cast<uint8_t>(uart::FCR_ENABLE | uart::FCR_CLEAR_RECEIVE |
                                              uart::FCR_CLEAR_TRANSMIT)
                       : 0);
    }
    uart_write(port, uart::LINE_CONTROL, uart::LCR_DIVISOR_LATCH);
    uart_write(port, uart::DIVISOR_LOW, found.divisor_low);
    uart_write(port, uart::DIVISOR_HIGH, found.divisor_high);
    uart_write(port, uart::LINE_CONTROL, found.line_control);
    uart_write(port, uart::MODEM_CONTROL, found.modem_control);
}

void unlink_from_line(SerialPort* port) {
    for (SerialPort** link = &serial_ports_on_line[port->irq]; *link != nullptr;
         link = &(*link)->next_on_line) {
        if (*link == port) {
            *link = port->next_on_line;
            port->next_on_line = nullptr;
            return;
        }
    }
}

// Interrupts disabled. The UART quiet, its registers as found, the line
// given back when no other port uses it, then the old interrupt enable.
void give_back(SerialPort* port) {
    restore_registers(port);
    unlink_from_line(port);
    if (serial_ports_on_line[port->irq] == nullptr) {
        pc_detach_interrupt(port->irq);
    }
    uart_write(port, uart::INTERRUPT_ENABLE, port->found.interrupt_enable);
    port->open = false;
    port->transmitting = false;
}

// A way out: the port's record is the give-back's.
void give_back_at_way_out(PcGiveBack* entry) { give_back(reinterpret_cast<SerialPort*>(entry)); }

void free_port(SerialPort* port) {
    if (port->received != nullptr) {
        (void)queue_delete(port->received);
    }
    if (port->to_send != nullptr) {
        (void)queue_delete(port->to_send);
    }
    kernel_free(port);
}

SerialHandle refuse(SerialOpenStatus* status, SerialOpenStatus why, SerialPort* port) {
    if (port != nullptr) {
        free_port(port);
    }
    if (status != nullptr) {
        *status = why;
    }
    return nullptr;
}

// Interrupts disabled. Finds and programs the UART and attaches the line.
SerialOpenStatus start(SerialPort* port, const SerialSettings& s) {
    if (!uart_present(port)) {
        return SerialOpenStatus::no_uart;
    }
    save_found(port);
    port->kind = identify(port);
    program(port, s);
    port->next_on_line = serial_ports_on_line[s.irq];
    serial_ports_on_line[s.irq] = port;
    if (port->next_on_line == nullptr &&
        !pc_attach_interrupt(s.irq, serial_line_interrupt, &serial_ports_on_line[s.irq])) {
        serial_ports_on_line[s.irq] = nullptr;
        restore_registers(port);
        uart_write(port, uart::INTERRUPT_ENABLE, port->found.interrupt_enable);
        return SerialOpenStatus::line_refused;
    }
    port->open = true;
    port->give_back.give_back = give_back_at_way_out;
    pc_add_give_back(&port->give_back);
    port->interrupt_enable = uart::IER_RECEIVED | uart::IER_LINE_STATUS | uart::IER_MODEM_STATUS;
    uart_write(port, uart::INTERRUPT_ENABLE, port->interrupt_enable);
    return SerialOpenStatus::opened;
}

}  // namespace

static_assert(offsetof(SerialPort, give_back) == 0);

SerialSettings serial_com_settings(uint16_t com_number) {
    const bool standard = com_number >= 1 && com_number <= 4;
    return SerialSettings{
        .base = standard ? STANDARD_BASES[com_number - 1] : uint16_t{0},
        .irq = standard ? STANDARD_IRQS[com_number - 1] : uint16_t{0},
        .baud = 9600,
        .data_bits = 8,
        .parity = SerialParity::none,
        .stop_bits = 1,
        .fifo_trigger = 8,
        .rts_cts = false,
        .receive_queue_bytes = 256,
        .transmit_queue_bytes = 256,
    };
}

SerialHandle serial_open(const SerialSettings* settings, SerialOpenStatus* status) {
    if (settings == nullptr || !settings_usable(*settings)) {
        return refuse(status, SerialOpenStatus::bad_settings, nullptr);
    }
    const SerialSettings& s = *settings;
    if (open_at(s.base) != nullptr) {
        return refuse(status, SerialOpenStatus::in_use, nullptr);
    }
    auto* port = static_cast<SerialPort*>(kernel_alloc(sizeof(SerialPort)));
    if (port == nullptr) {
        return refuse(status, SerialOpenStatus::no_memory, nullptr);
    }
    *port = SerialPort{};
    port->base = s.base;
    port->irq = s.irq;
    port->rts_cts = s.rts_cts;
    port->received = queue_create(s.receive_queue_bytes, 1, 0);
    port->to_send = queue_create(s.transmit_queue_bytes, 1, 0);
    if (port->received == nullptr || port->to_send == nullptr) {
        return refuse(status, SerialOpenStatus::no_memory, port);
    }
    const CriticalState saved = enter_critical();
    const SerialOpenStatus started = start(port, s);
    exit_critical(saved);
    if (started != SerialOpenStatus::opened) {
        return refuse(status, started, port);
    }
    if (status != nullptr) {
        *status = SerialOpenStatus::opened;
    }
    return port;
}

bool serial_close(SerialHandle port) {
    const CriticalState saved = enter_critical();
    if (!list_is_empty(&port->received->receivers_waiting) ||
        !list_is_empty(&port->to_send->senders_waiting)) {
        exit_critical(saved);
        return false;
    }
    if (port->open) {
        pc_remove_give_back(&port->give_back);
        give_back(port);
    }
    exit_critical(saved);
    free_port(port);
    return true;
}
