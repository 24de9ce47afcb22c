// Bytes through an open port: received into the queue by the line's
// handler, counted when they are lost or damaged, sent from the queue with
// the transmitter restarting itself, and two ports served on one line.
#include "serial_fixture.h"

namespace {

// Drives bytes both ways through open ports by playing the UART's side: a test lets bytes arrive
// or shifts them out, runs the pending interrupts of a line, then looks at the queues, the error
// counts and the wire. Arrived bytes reach a read only after the line's handler has moved them to
// the queue, and written bytes reach the UART only when its transmit interrupt is handled. The
// later tests put two ports on IRQ 4, where one request must serve both. Numbered byte runs make a
// lost, doubled or reordered byte visible.
std::vector<uint8_t> counting(uint16_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    for (uint16_t i = 0; i < count; ++i) {
        // The cast keeps the low 8 bits, so a run passing 0xFF goes on at 0x00.
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

TEST_F(SerialTest, BytesAtTheTriggerLevelAreReadInOrder) {
    SerialHandle port = open_com(1);
    // Eight bytes just reach the trigger level. Starting at 0xF0 sets the top bit in all of them,
    // so a byte cut to 7 bits would show.
    com1.arrive(counting(8, 0xF0));
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_TRUE(com1.receive_fifo.empty());
    EXPECT_EQ(serial_received_count(port), 8);
    EXPECT_EQ(read_all(port), counting(8, 0xF0));
}

TEST_F(SerialTest, BytesBelowTheTriggerLevelComeWithTheFifosTimeOut) {
    SerialHandle port = open_com(1);
    com1.arrive(counting(3));
    EXPECT_EQ(interrupts(4), 0) << "below the trigger level of 8";
    com1.receive_timed_out = true;
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(read_all(port), counting(3));
}

TEST_F(SerialTest, ATimeOutAnnouncedWithNothingThereIsTakenAway) {
    SerialHandle port = open_com(1);
    // Starts the count afresh, so that reads made during the open don't count against the handler.
    com1.identification_reads = 0;
    com1.stale_time_out = true;
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_LT(com1.identification_reads, 4u) << "the handler went round a stuck announcement";
    // The port must still receive normally after the false announcement.
    com1.arrive(counting(8));
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(read_all(port), counting(8));
}

TEST_F(SerialTest, AReadGivesWhatIsThereAndNoMoreThanAsked) {
    SerialHandle port = open_com(1);
    com1.arrive(counting(8));
    (void)interrupts(4);
    uint8_t buffer[5] = {};
    EXPECT_EQ(serial_read(port, buffer, 5, 0), 5);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), counting(5));
    EXPECT_EQ(serial_read(port, buffer, 5, 0), 3);
    // The last argument, 0, forbids waiting, so an empty queue gives 0 at once. The eight bytes
    // come out as 5, 3 and 0.
    EXPECT_EQ(serial_read(port, buffer, 5, 0), 0);
}

TEST_F(SerialTest, BytesTheFullQueueHasNoRoomForAreCountedAsOverruns) {
    SerialSettings settings = com_at_115200(1);
    settings.receive_queue_bytes = 4;
    SerialHandle port = open(settings);
    com1.arrive(counting(8));
    (void)interrupts(4);
    // The queue takes 4 of the 8 bytes and the other 4 are counted one by one. The UART's own
    // counter stays 0 because its FIFO had room for all eight.
    EXPECT_EQ(serial_errors(port).queue_overruns, 4u);
    EXPECT_EQ(serial_errors(port).uart_overruns, 0u);
    EXPECT_EQ(read_all(port), counting(4)) << "the first bytes are kept";
}

TEST_F(SerialTest, BytesTheUartLostItselfAreCountedAsItsOverruns) {
    SerialHandle port = open_com(2);  // an 8250: one byte of buffer
    com2.arrive(counting(3));
    (void)interrupts(3);
    // Two of the three bytes are lost but counted once: the UART reports an overrun as a single
    // status bit, which can't say how many bytes it stands for.
    EXPECT_EQ(serial_errors(port).uart_overruns, 1u);
    EXPECT_EQ(serial_errors(port).queue_overruns, 0u);
    EXPECT_EQ(read_all(port), counting(1));
}

// The error values are line status bits: 0x04 parity, 0x08 framing, 0x10 break. 0x0C counts under
// both kinds, while 0x18 counts as a break alone and its null byte is not delivered.
TEST_F(SerialTest, DamagedCharactersAreCountedByKind) {
    struct Case {
        const char* name;
        uint8_t errors;
        uint32_t framing, parity, breaks;
        bool delivered;
    };
    for (const Case c : {Case{"framing", 0x08, 1, 0, 0, true}, Case{"parity", 0x04, 0, 1, 0, true},
                         Case{"both", 0x0C, 1, 1, 0, true},
                         // A break's null byte carries a framing error too.
                         Case{"break", 0x18, 0, 0, 1, false}}) {
        SCOPED_TRACE(c.name);
        // Opened anew in each pass, so the counts must start from 0 and not carry over from the
        // case before.
        SerialHandle port = open_com(1);
        com1.arrive({0x00}, c.errors);
        // An undamaged byte follows, to show that an error is charged to its own character and the
        // next one still gets through.
        com1.arrive({0x41});
        // Two bytes are below the trigger level of 8, so the time-out has to announce them.
        com1.receive_timed_out = true;
        (void)interrupts(4);
        const SerialErrors errors = serial_errors(port);
        EXPECT_EQ(errors.framing, c.framing);
        EXPECT_EQ(errors.parity, c.parity);
        EXPECT_EQ(errors.breaks, c.breaks);
        const std::vector<uint8_t> expected =
            c.delivered ? std::vector<uint8_t>{0x00, 0x41} : std::vector<uint8_t>{0x41};
        EXPECT_EQ(read_all(port), expected);
        close(port);
    }
}

TEST_F(SerialTest, AWriteToAnIdleTransmitterStartsItAndItStopsWhenTheQueueIsEmpty) {
    SerialHandle port = open_com(1);
    const std::vector<uint8_t> early = counting(3, 'a');
    EXPECT_EQ(serial_write(port, early.data(), 3, 0), 3);
    EXPECT_NE(com1.interrupt_enable & 0x02, 0) << "the transmit interrupt is on";
    // The write just queues the bytes and turns the interrupt on; this first interrupt moves them
    // into the FIFO.
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(com1.transmit_fifo.size(), 3u) << "a 16550A's FIFO takes them at once";
    com1.shift_out(3);
    // The emptied FIFO asks once more. The handler finds the queue empty and turns the interrupt
    // off, or an idle transmitter would go on asking.
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(com1.interrupt_enable & 0x02, 0) << "nothing left: the transmit interrupt is off";
    EXPECT_EQ(interrupts(4), 0);
    // Idle again: the next write starts it by itself.
    const std::vector<uint8_t> late = counting(2, 'x');
    EXPECT_EQ(serial_write(port, late.data(), 2, 0), 2);
    EXPECT_EQ(interrupts(4), 1);
    com1.shift_out(16);
    (void)interrupts(4);
    // Both bursts must be there in order, with nothing sent twice across the idle gap. The extra
    // parentheses keep the commas of the list out of the macro's arguments.
    EXPECT_EQ(com1.wire, (std::vector<uint8_t>{'a', 'b', 'c', 'x', 'y'}));
    EXPECT_EQ(com1.transmit_overflows, 0u);
}

TEST_F(SerialTest, AFifoIsFilledSixteenBytesAnInterruptAndAnOldUartOne) {
    struct Case {
        uint16_t com;
        uint16_t irq;
        SimulatedUart* uart;
        size_t per_interrupt;
    };
    for (const Case c : {Case{1, 4, &com1, 16}, Case{2, 3, &com2, 1}}) {
        SerialHandle port = open_com(c.com);
        const std::vector<uint8_t> bytes = counting(40);
        EXPECT_EQ(serial_write(port, bytes.data(), 40, 0), 40);
        uint16_t rounds = 0;
        // A 16550A takes the 40 bytes as 16, 16 and 8, and an 8250 takes them one by one; a last
        // interrupt then finds the queue empty, which makes 4 and 41 rounds. The limit of 100 ends
        // the loop if the transmitter never goes quiet.
        while (interrupts(c.irq) == 1 && rounds < 100) {
            EXPECT_LE(c.uart->transmit_fifo.size(), c.per_interrupt);
            // A short fill is allowed only once all 40 bytes have left the queue, as with the
            // 16550A's final 8.
            if (c.uart->wire.size() + c.uart->transmit_fifo.size() < 40) {
                EXPECT_EQ(c.uart->transmit_fifo.size(), c.per_interrupt);
            }
            c.uart->shift_out(16);
            ++rounds;
        }
        EXPECT_EQ(c.uart->wire, bytes);
        EXPECT_EQ(c.uart->transmit_overflows, 0u);
        EXPECT_EQ(serial_transmit_count(port), 0);
        close(port);
    }
}

TEST_F(SerialTest, AWriteGivesHowManyFitWhenItMayNotWait) {
    SerialSettings settings = com_at_115200(1);
    settings.transmit_queue_bytes = 10;
    SerialHandle port = open(settings);
    const std::vector<uint8_t> bytes = counting(25);
    // The queue is full after 10 bytes and waiting is forbidden, so the other 15 are left to the
    // caller.
    EXPECT_EQ(serial_write(port, bytes.data(), 25, 0), 10);
    EXPECT_EQ(interrupts(4), 1) << "started before the write gave up";
    // The 10 queued bytes fit in the 16-byte FIFO, so one interrupt empties the queue.
    EXPECT_EQ(serial_transmit_count(port), 0);
}

TEST_F(SerialTest, TwoPortsOnOneLineAreBothServedByOneRequest) {
    SerialHandle port1 = open_com(1);
    SerialHandle port3 = open_com(3);
    com1.arrive(counting(8, 0x10));
    com3.arrive(counting(8, 0x30));
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(read_all(port1), counting(8, 0x10));
    EXPECT_EQ(read_all(port3), counting(8, 0x30));
    // Each sends its own.
    const uint8_t one = '1';
    const uint8_t three = '3';
    (void)serial_write(port1, &one, 1, 0);
    (void)serial_write(port3, &three, 1, 0);
    // Both transmitters ask on the same line, and one request must load both.
    EXPECT_EQ(interrupts(4), 1);
    com1.shift_out(1);
    com3.shift_out(1);
    (void)interrupts(4);
    EXPECT_EQ(com1.wire, std::vector<uint8_t>{'1'});
    EXPECT_EQ(com3.wire, std::vector<uint8_t>{'3'});
}

TEST_F(SerialTest, ARequestThatComesWhileTheOtherPortIsServedIsNotLost) {
    SerialHandle port1 = open_com(1);
    SerialHandle port3 = open_com(3);
    // COM3's bytes arrive while the handler reads COM1's, after it has
    // looked at COM3: unless it goes over the line again, COM3 keeps the
    // line up and the controller, which sees edges, never asks again.
    com1.on_buffer_read = [this] {
        com1.on_buffer_read = nullptr;
        com3.arrive(counting(8, 0x80));
    };
    com1.arrive(counting(8));
    // Exactly one request has to deliver both runs, including the one that arrived midway.
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(read_all(port1), counting(8));
    EXPECT_EQ(read_all(port3), counting(8, 0x80));
}

TEST_F(SerialTest, ClosingOnePortOfASharedLineKeepsTheOtherServed) {
    SerialHandle port1 = open_com(1);
    SerialHandle port3 = open_com(3);
    close(port1);
    // COM3 still needs the line, so its vector and mask bit must outlive the first close; they go
    // back when the last port on the line closes.
    EXPECT_EQ(simulated_pc.vectors[0x0C], line_entry_address(4));
    EXPECT_EQ(simulated_pc.pic1_mask & 0x10, 0);
    com3.arrive(counting(8));
    EXPECT_EQ(interrupts(4), 1);
    EXPECT_EQ(read_all(port3), counting(8));
    close(port3);
    EXPECT_EQ(simulated_pc.vectors[0x0C], FarPointer({0, 0}));
    EXPECT_EQ(simulated_pc.pic1_mask, BIOS_PIC1_MASK);
}

TEST_F(SerialTest, AUartThatNeverStopsAskingDoesNotHoldTheHandler) {
    SerialHandle port3 = open_com(3);
    (void)open_com(1);
    com1.stuck_asking = true;
    com1.identification_reads = 0;
    com3.arrive(counting(8));
    EXPECT_TRUE(simulated_uart_interrupt(4));
    // The handler must give up on a UART after a bounded number of looks, or it would never return
    // and the tasks would stop.
    EXPECT_LE(com1.identification_reads, 64u);
    EXPECT_EQ(read_all(port3), counting(8)) << "the other port on the line was still served";
    // Ends the endless asking before the fixture takes the test down.
    com1.stuck_asking = false;
}

TEST_F(SerialTest, PortsOnTwoLinesAreServedEachByItsOwn) {
    SerialHandle port1 = open_com(1);
    SerialHandle port2 = open_com(2);
    // COM2 is an 8250 without a FIFO, so a single byte raises the interrupt and no time-out is
    // needed.
    com2.arrive({0x22});
    EXPECT_EQ(interrupts(4), 0);
    EXPECT_EQ(interrupts(3), 1);
    EXPECT_EQ(read_all(port2), std::vector<uint8_t>{0x22});
    EXPECT_TRUE(read_all(port1).empty());
}

}  // namespace
