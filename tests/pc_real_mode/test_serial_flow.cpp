// The modem lines: inputs read and outputs set, and RTS/CTS flow control
// holding the transmitter while CTS is off and holding the far end (RTS
// off) while the receive queue is nearly full.
#include "serial_fixture.h"

namespace {

constexpr uint8_t CTS = 0x10;
constexpr uint8_t DSR = 0x20;
constexpr uint8_t DCD = 0x80;
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT2 = 0x08;

// The queue size is a parameter because the RTS thresholds follow from it; a small queue lets a
// test reach them with a few bytes.
SerialSettings with_flow_control(uint16_t receive_queue_bytes = 256) {
    SerialSettings settings = com_at_115200(1);
    settings.rts_cts = true;
    settings.receive_queue_bytes = receive_queue_bytes;
    return settings;
}

TEST_F(SerialTest, ModemInputsAreReadAndOutputsSetKeepingTheInterruptLine) {
    SerialHandle port = open_com(1);
    com1.drive_inputs(DSR | DCD);
    EXPECT_EQ(serial_modem_inputs(port), DSR | DCD);
    com1.drive_inputs(CTS | SERIAL_RI);
    EXPECT_EQ(serial_modem_inputs(port), CTS | SERIAL_RI);
    EXPECT_TRUE(serial_set_outputs(port, false, true));
    // The arguments are DTR, then RTS. OUT2 must survive each change, since on a PC it gates the
    // UART's interrupt onto its IRQ line.
    EXPECT_EQ(com1.modem_control, MCR_RTS | MCR_OUT2);
    EXPECT_TRUE(serial_set_outputs(port, true, false));
    EXPECT_EQ(com1.modem_control, MCR_DTR | MCR_OUT2);
}

TEST_F(SerialTest, AModemStatusInterruptKeepsTheInputs) {
    SerialHandle port = open_com(1);
    com1.drive_inputs(DSR);
    EXPECT_EQ(interrupts(4), 1);
    // Reading the modem status register clears its change bits, and with them the interrupt
    // request.
    EXPECT_EQ(com1.modem_changes, 0);
    EXPECT_EQ(serial_modem_inputs(port), DSR);
}

TEST_F(SerialTest, WithFlowControlNothingIsSentWhileCtsIsOff) {
    // CTS is already off when the port opens, so the driver cannot count on a change interrupt to
    // tell it so.
    com1.modem_inputs = DSR | DCD;
    SerialHandle port = open(with_flow_control());
    const uint8_t bytes[] = {'h', 'i'};
    // The write still accepts both bytes with no time to wait: they go to the transmit queue, and
    // only the sending is held.
    EXPECT_EQ(serial_write(port, bytes, 2, 0), 2);
    // Bit 0x02 enables the transmitter-empty interrupt. While it is off, nothing asks the handler
    // to refill the FIFO.
    EXPECT_EQ(com1.interrupt_enable & 0x02, 0) << "held: CTS is off";
    EXPECT_EQ(interrupts(4), 0);
    // CTS on: its modem status interrupt starts the transmitter.
    com1.drive_inputs(CTS | DSR | DCD);
    EXPECT_EQ(interrupts(4), 1);
    com1.shift_out(16);
    EXPECT_EQ(com1.wire, (std::vector<uint8_t>{'h', 'i'}));
}

TEST_F(SerialTest, WithFlowControlCtsGoingOffStopsTheTransmitterAtItsNextRefill) {
    SerialHandle port = open(with_flow_control());
    // Twenty bytes are more than the 16-byte FIFO holds, so one refill leaves 4 queued for CTS to
    // hold back.
    const std::vector<uint8_t> bytes(20, 'z');
    (void)serial_write(port, bytes.data(), 20, 0);
    EXPECT_EQ(interrupts(4), 1);
    com1.drive_inputs(DSR | DCD);
    com1.shift_out(16);
    (void)interrupts(4);
    EXPECT_EQ(com1.interrupt_enable & 0x02, 0);
    EXPECT_EQ(com1.wire.size(), 16u) << "the FIFO's bytes were on their way already";
    EXPECT_TRUE(com1.transmit_fifo.empty());
    EXPECT_EQ(serial_transmit_count(port), 4);
    com1.drive_inputs(CTS | DSR | DCD);
    (void)interrupts(4);
    com1.shift_out(16);
    EXPECT_EQ(com1.wire.size(), 20u);
}

// A read of the modem status register clears the change bits whoever makes it. If only the handler
// restarted the transmitter, a task's read just after CTS came on would leave the byte queued with
// no interrupt to send it.
TEST_F(SerialTest, ATaskReadingTheInputsDoesNotTakeTheRestartAwayFromTheHandler) {
    com1.modem_inputs = DSR | DCD;
    SerialHandle port = open(with_flow_control());
    const uint8_t byte = '!';
    (void)serial_write(port, &byte, 1, 0);
    com1.drive_inputs(CTS | DSR | DCD);
    // The task's read clears the change the handler would have seen.
    EXPECT_EQ(serial_modem_inputs(port), CTS | DSR | DCD);
    (void)interrupts(4);
    com1.shift_out(1);
    EXPECT_EQ(com1.wire, std::vector<uint8_t>{'!'});
}

TEST_F(SerialTest, WithFlowControlRtsDropsNearlyFullAndComesBackAtHalf) {
    SerialHandle port = open(with_flow_control(32));
    // Room for 32: RTS goes off once fewer than 32 / 4 + 1 = 9 are free.
    for (int burst = 0; burst < 2; ++burst) {
        com1.arrive(std::vector<uint8_t>(8, 1));
        (void)interrupts(4);
    }
    EXPECT_NE(com1.modem_control & MCR_RTS, 0) << "16 held, 16 free";
    com1.arrive(std::vector<uint8_t>(8, 1));
    (void)interrupts(4);
    EXPECT_EQ(com1.modem_control & MCR_RTS, 0) << "24 held, 8 free";
    uint8_t buffer[8];
    EXPECT_EQ(serial_read(port, buffer, 7, 0), 7);
    EXPECT_EQ(com1.modem_control & MCR_RTS, 0) << "17 held, 15 free: below half";
    // No interrupt runs between the reads, so the read itself has to raise RTS. Going off at 8
    // free but on again only at 16 keeps the line from toggling with each byte around one limit.
    EXPECT_EQ(serial_read(port, buffer, 1, 0), 1);
    EXPECT_NE(com1.modem_control & MCR_RTS, 0) << "16 held, 16 free";
    EXPECT_EQ(com1.modem_control & MCR_OUT2, MCR_OUT2);
}

TEST_F(SerialTest, WithFlowControlRtsIsTheDriversAndOnlyDtrIsSet) {
    SerialHandle port = open(with_flow_control());
    // Both outputs are asked off and the call succeeds, yet only DTR drops: RTS follows the
    // receive queue, which is empty here, so it stays on.
    EXPECT_TRUE(serial_set_outputs(port, false, false));
    EXPECT_EQ(com1.modem_control, MCR_RTS | MCR_OUT2);
}

}  // namespace
