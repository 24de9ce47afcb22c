// The simulated UART; see simulated_uart.h.
#include "simulated_uart.h"

#include "pc_port.h"
#include "simulated_pc.h"
#include "tests/support/interrupts_disabled.h"

namespace {

// Answers port reads and writes as a UART's eight registers would, and runs the port's interrupt
// service for it. Each access finds its plugged UART by port range and changes the FIFOs and the
// flags of what is owed; the cause of an interrupt is worked out from those flags at each look,
// not stored. The test moves the far end with arrive, shift_out and drive_inputs, which run no
// handler: that happens when it calls simulated_uart_interrupt. The port must have installed its
// line entry and unmasked the line before then.
constexpr uint8_t DLAB = 0x80;
constexpr uint8_t LSR_ERROR_BITS = 0x1C;  // parity, framing, break
// Not owned: a test's record must outlive its place here, since every port access walks the list
// until simulated_uarts_unplug_all.
std::vector<SimulatedUart*> plugged;

// The two controllers' vectors are not contiguous: IRQ 4 gives 0x0C, IRQ 10 gives 0x72.
uint8_t vector_of(uint16_t irq) {
    return static_cast<uint8_t>(irq >= 8 ? 0x70 + irq - 8 : 0x08 + irq);
}

bool masked(uint16_t irq) {
    const uint8_t mask = irq >= 8 ? simulated_pc.pic2_mask : simulated_pc.pic1_mask;
    return (mask & (1U << (irq & 7))) != 0;
}

// The first plugged UART whose eight ports hold the address wins, and reg is written only on a
// match: with base 0x3F8, port 0x3FD gives register 5.
SimulatedUart* uart_at(uint16_t port, uint16_t* reg) {
    for (SimulatedUart* uart : plugged) {
        if (port >= uart->base && port < uart->base + 8) {
            *reg = static_cast<uint16_t>(port - uart->base);
            return uart;
        }
    }
    return nullptr;
}

}  // namespace

void SimulatedUart::arrive(const std::vector<uint8_t>& bytes, uint8_t errors) {
    for (const uint8_t byte : bytes) {
        // Without FIFOs the room is one byte, so of two bytes arriving together the first is kept
        // and the second is lost, leaving only the overrun.
        if (receive_fifo.size() >= fifo_bytes()) {
            overrun = true;
            line_status_owed = true;
            continue;
        }
        receive_fifo.push_back(Received{byte, errors});
        if (errors != 0) {
            line_status_owed = true;
        }
    }
}

void SimulatedUart::shift_out(uint16_t count) {
    const bool had_bytes = !transmit_fifo.empty();
    for (uint16_t n = 0; n < count && !transmit_fifo.empty(); ++n) {
        wire.push_back(transmit_fifo.front());
        transmit_fifo.pop_front();
    }
    // Only the change from some bytes to none owes the interrupt: after 16 queued bytes, shifting
    // 15 owes nothing and one more does, while a call with nothing queued raises nothing.
    if (had_bytes && transmit_fifo.empty()) {
        transmit_empty_owed = true;
    }
}

void SimulatedUart::drive_inputs(uint8_t inputs) {
    // From 0xB0 to 0xA0 the changed bit is 0x10 (CTS), noted as 0x01. Changes gather by OR until
    // the status register is read, so an input that goes and comes back still shows.
    const uint8_t changed = static_cast<uint8_t>((inputs ^ modem_inputs) & 0xF0);
    // The low nibble's bits: delta CTS, delta DSR, trailing edge of RI,
    // delta DCD.
    modem_changes = static_cast<uint8_t>(modem_changes | (changed >> 4));
    modem_inputs = static_cast<uint8_t>(inputs & 0xF0);
}

uint8_t SimulatedUart::identification() const {
    if (model == UartModel::absent) {
        return 0xFF;
    }
    const uint8_t fifos = model == UartModel::uart_16550a && fifos_on ? 0xC0 : 0x00;
    const bool line_status = (interrupt_enable & 0x04) != 0 && (line_status_owed || overrun);
    const bool received = (interrupt_enable & 0x01) != 0 && receive_fifo.size() >= trigger;
    // A time-out needs the FIFOs on. The ordinary one also needs a byte left to read, but the
    // stale one does not, so a handler can be told of data and find none.
    const bool timed_out = (interrupt_enable & 0x01) != 0 && fifos != 0 &&
                           ((receive_timed_out && !receive_fifo.empty()) || stale_time_out);
    const bool transmit = (interrupt_enable & 0x02) != 0 && transmit_empty_owed;
    const bool modem = ((interrupt_enable & 0x08) != 0 && modem_changes != 0) || stuck_asking;
    // Bit 0 set means nothing is pending, and every cause below has it clear; the order of the
    // tests is the priority. With FIFOs on, idle reads 0xC1 and received data 0xC4.
    uint8_t id = 0x01;
    if (line_status) {
        id = 0x06;
    } else if (received) {
        id = 0x04;
    } else if (timed_out) {
        id = 0x0C;
    } else if (transmit) {
        id = 0x02;
    } else if (modem) {
        id = 0x00;
    }
    return static_cast<uint8_t>(id | fifos);
}

bool SimulatedUart::requesting() const {
    return model != UartModel::absent && (modem_control & 0x08) != 0 &&
           (identification() & 0x01) == 0;
}

uint8_t SimulatedUart::read(uint16_t reg) {
    if (model == UartModel::absent) {
        return 0xFF;
    }
    const bool latch = (line_control & DLAB) != 0;
    switch (reg) {
        case 0: {
            if (latch) {
                return divisor_low;
            }
            // Cleared before the empty check, because a stale time-out comes with an empty FIFO:
            // reading nothing is what ends it.
            stale_time_out = false;
            if (receive_fifo.empty()) {
                return 0;
            }
            const uint8_t byte = receive_fifo.front().byte;
            receive_fifo.pop_front();
            // Run after the byte is taken, so the hook finds room for another arrival, and before
            // the time-out is dropped, so a byte it adds keeps the time-out standing.
            if (on_buffer_read) {
                on_buffer_read();
            }
            if (receive_fifo.empty()) {
                receive_timed_out = false;
            }
            return byte;
        }
        case 1:
            return latch ? divisor_high : interrupt_enable;
        case 2: {
            ++identification_reads;
            const uint8_t id = identification();
            // The mask strips the FIFO bits, so 0xC2 counts as well. If a higher cause was shown
            // instead, the transmit interrupt stays owed for a later read.
            if ((id & 0x0F) == 0x02) {
                transmit_empty_owed = false;
            }
            return id;
        }
        case 3:
            return line_control;
        case 4:
            return modem_control;
        case 5: {
            // Holding register empty and transmitter empty go together, as no separate shift
            // register is modelled.
            uint8_t status = transmit_fifo.empty() ? 0x60 : 0x00;
            if (!receive_fifo.empty()) {
                // The head byte's errors show once: a read clears them.
                status = static_cast<uint8_t>(status | 0x01 |
                                              (receive_fifo.front().errors & LSR_ERROR_BITS));
                receive_fifo.front().errors = 0;
            }
            if (overrun) {
                status = static_cast<uint8_t>(status | 0x02);
            }
            // Cleared only after the status was put together, so this read still reports the
            // overrun and the next one does not.
            overrun = false;
            line_status_owed = false;
            return status;
        }
        case 6: {
            const uint8_t status = static_cast<uint8_t>(modem_inputs | modem_changes);
            modem_changes = 0;
            return status;
        }
        default:
            // Only register 7 gets here. An 8250 has no scratch register, so what was written does
            // not read back, which lets a driver tell it from a 16450.
            return model == UartModel::uart_8250 ? 0xFF : scratch;
    }
}

void SimulatedUart::write(uint16_t reg, uint8_t value) {
    if (model == UartModel::absent) {
        return;
    }
    const bool latch = (line_control & DLAB) != 0;
    switch (reg) {
        case 0:
            if (latch) {
                divisor_low = value;
            } else if (transmit_fifo.size() >= fifo_bytes()) {
                ++transmit_overflows;
            } else {
                transmit_fifo.push_back(value);
                transmit_empty_owed = false;
            }
            break;
        case 1:
            if (latch) {
                divisor_high = value;
                break;
            }
            // Enabling the transmit interrupt with nothing to send raises it.
            if ((value & 0x02) != 0 && (interrupt_enable & 0x02) == 0 && transmit_fifo.empty()) {
                transmit_empty_owed = true;
            }
            // Stored after the test above, which needs the old value: writing 0x02 over 0x02
            // raises nothing, while 0x00 and then 0x02 does.
            interrupt_enable = static_cast<uint8_t>(value & 0x0F);
            break;
        case 2:
            // The other models ignore this register, so their FIFOs stay off and their trigger
            // keeps its initial 1.
            if (model != UartModel::uart_16550a) {
                break;
            }
            fifos_on = (value & 0x01) != 0;
            if ((value & 0x02) != 0 || !fifos_on) {
                receive_fifo.clear();
            }
            if ((value & 0x04) != 0 || !fifos_on) {
                transmit_fifo.clear();
            }
            {
                static constexpr uint16_t TRIGGERS[] = {1, 4, 8, 14};
                // The top two bits choose the level: 0x81 gives 8 and 0xC1 gives 14. With FIFOs
                // off it is 1, so a single byte asks at once.
                trigger = fifos_on ? TRIGGERS[value >> 6] : 1;
            }
            break;
        case 3:
            line_control = value;
            break;
        case 4:
            modem_control = static_cast<uint8_t>(value & 0x1F);
            break;
        case 7:
            scratch = value;
            break;
        default:
            break;
    }
}

void simulated_uart_plug(SimulatedUart* uart) { plugged.push_back(uart); }

void simulated_uarts_unplug_all() { plugged.clear(); }

bool simulated_uart_in(uint16_t port, uint8_t* value) {
    uint16_t reg = 0;
    SimulatedUart* uart = uart_at(port, &reg);
    if (uart == nullptr) {
        return false;
    }
    *value = uart->read(reg);
    return true;
}

bool simulated_uart_out(uint16_t port, uint8_t value) {
    uint16_t reg = 0;
    SimulatedUart* uart = uart_at(port, &reg);
    if (uart == nullptr) {
        return false;
    }
    uart->write(reg, value);
    return true;
}

bool simulated_uart_line_up(uint16_t irq) {
    for (const SimulatedUart* uart : plugged) {
        if (uart->irq == irq && uart->requesting()) {
            return true;
        }
    }
    return false;
}

bool simulated_uart_interrupt(uint16_t irq) {
    // Refused when nothing asks, the line is masked or another handler holds the vector; the UART
    // keeps its request, so the test can try again after changing that.
    if (!simulated_uart_line_up(irq) || masked(irq) ||
        !(simulated_pc.vectors[vector_of(irq)] == line_entry_address(irq))) {
        return false;
    }
    // Set to 1 and then 0 rather than counted, so call this from task level, not from within
    // another handler.
    port_interrupt_depth = 1;
    // The processor enters a handler with interrupts disabled.
    with_interrupts_disabled(
        [&] { port_service_interrupt(irq, static_cast<uint32_t>(Interrupted::task)); });
    port_interrupt_depth = 0;
    return true;
}
