// Opening a serial port and giving it back: the settings programmed and
// refused, the UART found and told apart, its registers, mask bit and
// vector put back as found by serial_close and by every way out.
#include <algorithm>

#include "pc_interrupts.h"
#include "pc_port.h"
#include "serial_fixture.h"

namespace {

// Opens serial ports on the simulated PC and checks what the driver leaves in the UART, the
// interrupt vector and the controller's mask. Table-driven cases either pair good settings with
// the registers they must give or spoil a good set to provoke a refusal. Plain tests cover other
// addresses, the kinds of UART and the failures that come later in an open. The give-back tests
// first put odd values in COM1 and copy it, then open, leave by close or another way out, and
// compare with the copy. The simulated PC's log supplies the order of accesses, which the final
// values can't show.
constexpr uint8_t IRQ4_VECTOR = 0x0C;
constexpr FarPointer FOUND_AT_IRQ4 = {0x0123, 0xC800};

// One accepted setting and the registers it must give. The divisor is 115200 / baud, rounded and
// split in two bytes: 110 baud gives 1047 = 0x0417, so 0x17 low and 0x04 high. Line control holds
// the data bits less 5 in bits 0-1, the longer stop in bit 2 and the parity in bits 3-5: 6 bits, 2
// stop bits and mark parity make 0x01 + 0x04 + 0x28 = 0x2D.
struct Programmed {
    uint32_t baud;
    uint8_t data_bits;
    SerialParity parity;
    uint8_t stop_bits;
    uint8_t divisor_low;
    uint8_t divisor_high;
    uint8_t line_control;
};

class SerialProgramTest : public SerialTest, public ::testing::WithParamInterface<Programmed> {};

TEST_P(SerialProgramTest, WritesTheDivisorAndLineControlAndEnablesTheLine) {
    const Programmed& p = GetParam();
    SerialSettings settings = com_at_115200(1);
    settings.baud = p.baud;
    settings.data_bits = p.data_bits;
    settings.parity = p.parity;
    settings.stop_bits = p.stop_bits;
    settings.fifo_trigger = 14;
    SerialHandle port = open(settings);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(com1.divisor_low, p.divisor_low);
    EXPECT_EQ(com1.divisor_high, p.divisor_high);
    EXPECT_EQ(com1.line_control, p.line_control);
    EXPECT_EQ(com1.modem_control, 0x0B) << "DTR, RTS and OUT2";
    // Bit 1, the transmit interrupt, stays off because nothing is queued yet; a write turns it on.
    EXPECT_EQ(com1.interrupt_enable, 0x0D) << "received data, line status, modem status";
    EXPECT_TRUE(com1.fifos_on);
    EXPECT_EQ(com1.trigger, 14);
    EXPECT_EQ(simulated_pc.vectors[IRQ4_VECTOR], line_entry_address(4));
    // IRQ 4 is bit 4 of the first controller's mask, and a clear bit lets the line through.
    EXPECT_EQ(simulated_pc.pic1_mask & 0x10, 0);
    EXPECT_EQ(serial_uart_kind(port), SerialUart::uart_16550a);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SerialProgramTest,
    ::testing::Values(Programmed{115200, 8, SerialParity::none, 1, 0x01, 0x00, 0x03},
                      Programmed{9600, 7, SerialParity::even, 1, 0x0C, 0x00, 0x1A},
                      Programmed{50, 5, SerialParity::odd, 2, 0x00, 0x09, 0x0C},
                      Programmed{110, 6, SerialParity::mark, 2, 0x17, 0x04, 0x2D},
                      Programmed{300, 8, SerialParity::space, 1, 0x80, 0x01, 0x3B},
                      // 115200 / 6 = 19200 is within 1 % of 19100.
                      Programmed{19100, 8, SerialParity::none, 1, 0x06, 0x00, 0x03}));

// `spoil` edits good settings in place. It is a plain function pointer, so the lambdas in the
// table can capture nothing. `name` ends up in the test's name, so it must be unique in the table
// and hold just letters, digits and underscores.
struct Refused {
    const char* name;
    void (*spoil)(SerialSettings&);
};

class SerialRefusedTest : public SerialTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(SerialRefusedTest, TouchesNothing) {
    SerialSettings settings = com_at_115200(1);
    GetParam().spoil(settings);
    EXPECT_EQ(open_refused(settings), SerialOpenStatus::bad_settings);
    // log[0] is evaluated on failure alone, when the log holds at least one event.
    EXPECT_TRUE(simulated_pc.log.empty()) << "the machine was touched: " << simulated_pc.log[0];
    EXPECT_EQ(com1.line_control, 0x03);
}

// Apart from com_5 and com_0, a row changes one field and leaves the rest good, so a refusal
// points at that field. Those two replace the whole set with what serial_com_settings gives for a
// number outside 1 to 4, which the open must then refuse.
INSTANTIATE_TEST_SUITE_P(
    Settings, SerialRefusedTest,
    ::testing::Values(
        Refused{"baud_49", [](SerialSettings& s) { s.baud = 49; }},
        Refused{"baud_115201", [](SerialSettings& s) { s.baud = 115201; }},
        // The nearest divisor, 2, gives 57600.
        Refused{"baud_70000", [](SerialSettings& s) { s.baud = 70000; }},
        // 115200 / 6 = 19200 misses it by 1.05 %.
        Refused{"baud_19000", [](SerialSettings& s) { s.baud = 19000; }},
        Refused{"data_bits_4", [](SerialSettings& s) { s.data_bits = 4; }},
        Refused{"data_bits_9", [](SerialSettings& s) { s.data_bits = 9; }},
        Refused{"stop_bits_0", [](SerialSettings& s) { s.stop_bits = 0; }},
        Refused{"stop_bits_3", [](SerialSettings& s) { s.stop_bits = 3; }},
        Refused{"parity_5", [](SerialSettings& s) { s.parity = static_cast<SerialParity>(5); }},
        Refused{"trigger_2", [](SerialSettings& s) { s.fifo_trigger = 2; }},
        Refused{"receive_queue_0", [](SerialSettings& s) { s.receive_queue_bytes = 0; }},
        Refused{"transmit_queue_0", [](SerialSettings& s) { s.transmit_queue_bytes = 0; }},
        Refused{"irq_16", [](SerialSettings& s) { s.irq = 16; }},
        Refused{"com_5", [](SerialSettings& s) { s = serial_com_settings(5); }},
        Refused{"com_0", [](SerialSettings& s) { s = serial_com_settings(0); }}),
    [](const ::testing::TestParamInfo<Refused>& case_info) { return case_info.param.name; });

// COM1 and COM3 share IRQ 4, COM2 and COM4 share IRQ 3, so two open ports can depend on one vector
// and one mask bit.
TEST_F(SerialTest, StandardPortsAreAtTheirAddressesAndLines) {
    const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    const uint16_t irqs[] = {4, 3, 4, 3};
    for (uint16_t com = 1; com <= 4; ++com) {
        const SerialSettings s = serial_com_settings(com);
        EXPECT_EQ(s.base, bases[com - 1]);
        EXPECT_EQ(s.irq, irqs[com - 1]);
        EXPECT_EQ(s.baud, 9600u);
        EXPECT_EQ(s.receive_queue_bytes, 256);
    }
}

TEST_F(SerialTest, AnAddressAndLineOfTheApplicationsOwn) {
    SimulatedUart board;
    board.base = 0x2A0;
    board.irq = 10;
    simulated_uart_plug(&board);
    SerialSettings settings = com_at_115200(1);
    settings.base = 0x2A0;
    settings.irq = 10;
    SerialHandle port = open(settings);
    EXPECT_EQ(simulated_pc.vectors[0x72], line_entry_address(10));
    EXPECT_EQ(simulated_pc.pic2_mask & 0x04, 0);
    board.arrive({0x42});
    // A lone byte can sit below the FIFO's trigger level; the time-out makes the UART announce it
    // anyway.
    board.receive_timed_out = true;
    EXPECT_EQ(interrupts(10), 1);
    EXPECT_EQ(read_all(port), std::vector<uint8_t>{0x42});
    close(port);
    EXPECT_EQ(simulated_pc.pic2_mask, BIOS_PIC2_MASK);
}

TEST_F(SerialTest, KindsOfUartAreToldApartAndOnlyTheAOnesFifosAreUsed) {
    struct Case {
        UartModel model;
        SerialUart kind;
    };
    for (const Case c : {Case{UartModel::uart_8250, SerialUart::uart_8250},
                         Case{UartModel::uart_16450, SerialUart::uart_16450},
                         Case{UartModel::uart_16550a, SerialUart::uart_16550a}}) {
        com1.model = c.model;
        SerialHandle port = open_com(1);
        EXPECT_EQ(serial_uart_kind(port), c.kind);
        EXPECT_EQ(com1.fifos_on, c.model == UartModel::uart_16550a);
        // Without this close the next pass would find the port still open and be refused as in
        // use.
        close(port);
    }
}

TEST_F(SerialTest, NoUartAtTheAddressIsRefusedWithoutAttachingTheLine) {
    com1.model = UartModel::absent;
    EXPECT_EQ(open_refused(com_at_115200(1)), SerialOpenStatus::no_uart);
    // The parentheses keep the comma between the braces from splitting the macro's arguments.
    EXPECT_EQ(simulated_pc.vectors[IRQ4_VECTOR], FarPointer({0, 0}));
    EXPECT_EQ(simulated_pc.pic1_mask, BIOS_PIC1_MASK);
}

TEST_F(SerialTest, APortOpenTwiceIsInUse) {
    (void)open_com(1);
    EXPECT_EQ(open_refused(com_at_115200(1)), SerialOpenStatus::in_use);
}

TEST_F(SerialTest, ALineThePortCannotAttachLeavesTheUartAsFound) {
    SerialSettings settings = com_at_115200(1);
    // IRQ 2 carries the second controller's requests to the first, so no port can have it. It
    // still lies in the range of line numbers, hence line_refused here where irq_16 gives
    // bad_settings.
    settings.irq = 2;
    const SimulatedUart before = com1;
    EXPECT_EQ(open_refused(settings), SerialOpenStatus::line_refused);
    EXPECT_EQ(com1.interrupt_enable, before.interrupt_enable);
    EXPECT_EQ(com1.line_control, before.line_control);
    EXPECT_EQ(com1.modem_control, before.modem_control);
    EXPECT_EQ(com1.divisor_low, before.divisor_low);
}

TEST_F(SerialTest, NoRoomForAQueueFreesWhatWasTaken) {
    SerialSettings settings = com_at_115200(1);
    // Within the field's range, so the settings pass the checks and the open fails later, when the
    // test heap can't supply the queue.
    settings.transmit_queue_bytes = 60000;
    EXPECT_EQ(open_refused(settings), SerialOpenStatus::no_memory);
    // Other events may be in the log, unlike in TouchesNothing, which wants it empty. What must
    // not happen before the memory is secured is a write to an I/O port.
    for (const PcEvent& event : simulated_pc.log) {
        EXPECT_NE(event.op, PcOp::out_byte) << "the machine was touched: " << event;
    }
}

// A UART as something before us left it: interrupts on, odd line settings,
// its FIFOs on, a vector of another program at IRQ 4.
class SerialGiveBackTest : public SerialTest {
  protected:
    // The interrupt enable, line control and modem control set here differ from the 0x0D, 0x03 and
    // 0x0B an open programs, so a register left unrestored shows up. The base SetUp runs first so
    // that it can't undo them.
    void SetUp() override {
        SerialTest::SetUp();
        com1.interrupt_enable = 0x05;
        com1.line_control = 0x1B;
        com1.modem_control = 0x09;
        com1.divisor_low = 0x30;
        com1.divisor_high = 0x00;
        com1.fifos_on = true;
        simulated_pc.vectors[IRQ4_VECTOR] = FOUND_AT_IRQ4;
        // Taken last, so the copy includes the values set above.
        found = com1;
    }

    // Shared by close and the other ways out, so all are held to the same state. The mask is
    // compared with the BIOS's value because SetUp leaves it alone.
    void expect_as_found() {
        EXPECT_EQ(com1.interrupt_enable, found.interrupt_enable);
        EXPECT_EQ(com1.line_control, found.line_control);
        EXPECT_EQ(com1.modem_control, found.modem_control);
        EXPECT_EQ(com1.divisor_low, found.divisor_low);
        EXPECT_EQ(com1.divisor_high, found.divisor_high);
        EXPECT_EQ(com1.fifos_on, found.fifos_on);
        EXPECT_EQ(simulated_pc.vectors[IRQ4_VECTOR], FOUND_AT_IRQ4);
        EXPECT_EQ(simulated_pc.pic1_mask, BIOS_PIC1_MASK);
    }

    SimulatedUart found;
};

TEST_F(SerialGiveBackTest, CloseGivesBackTheRegistersTheMaskAndTheVector) {
    SerialHandle port = open_com(1);
    EXPECT_EQ(com1.line_control, 0x03);
    // The open writes the same registers and vector; clearing the log leaves the searches below
    // nothing but the close's events.
    simulated_pc.log.clear();
    close(port);
    expect_as_found();
    // The old interrupt enable goes back only once the line is back: a
    // request it makes then goes where it went before.
    const auto& log = simulated_pc.log;
    const auto vector_back =
        std::find(log.begin(), log.end(), set_vector_event(IRQ4_VECTOR, FOUND_AT_IRQ4));
    // 0x3F9 is COM1's interrupt enable, but also the divisor's high byte while the divisor is
    // selected. The value 0x05 can't be that byte, which was found as 0x00.
    const auto enable_back = std::find(log.begin(), log.end(), out_event(0x3F9, 0x05));
    // A missing event gives log.end(), which lies after everything: without these two checks a
    // lost enable would pass the comparison of positions.
    ASSERT_NE(vector_back, log.end());
    ASSERT_NE(enable_back, log.end());
    EXPECT_LT(vector_back - log.begin(), enable_back - log.begin());
    // Needs no such check: a missing write gives log.end(), which is not before vector_back, and
    // the test fails.
    EXPECT_EQ(std::find(log.begin(), log.end(), out_event(0x3F9, 0x00)) < vector_back, true)
        << "the UART's interrupts go off before the line is given back";
}

// `take` receives no handle, so a way out has to find the open ports by itself.
struct WayOut {
    const char* name;
    void (*take)();
};

class SerialWayOutTest : public SerialGiveBackTest, public ::testing::WithParamInterface<WayOut> {};

// Two ports on IRQ 4 are open, and COM1 has a byte queued with its transmit interrupt on, so the
// way out must deal with a shared line and a transmission under way.
TEST_P(SerialWayOutTest, GivesBackTheUartAndTheLine) {
    SerialHandle com1_port = open_com(1);
    SerialHandle com3_port = open_com(3);
    const uint8_t byte = 'x';
    (void)serial_write(com1_port, &byte, 1, 0);
    GetParam().take();
    expect_as_found();
    // SetUp leaves COM3 alone, so it goes back to its own values and not to those given to COM1.
    EXPECT_EQ(com3.interrupt_enable, 0);
    EXPECT_EQ(com3.modem_control, 0x03);
    // The ports are given back: reads and writes do nothing, close frees.
    uint8_t buffer = 0;
    com1.arrive({0x55});
    EXPECT_EQ(serial_read(com1_port, &buffer, 1, 0), 0);
    EXPECT_EQ(serial_write(com1_port, &byte, 1, 0), 0);
    EXPECT_FALSE(serial_set_outputs(com1_port, false, false));
    // The refused call asked for both outputs off; the register must still hold the 0x09 found,
    // not a value with DTR cleared.
    EXPECT_EQ(com1.modem_control, found.modem_control);
    (void)com3_port;
}

INSTANTIATE_TEST_SUITE_P(Ways, SerialWayOutTest,
                         ::testing::Values(
                             // scheduler_stop, a fault, a critical error that must abort.
                             WayOut{"scheduler_end", [] { port_restore_pc(); }},
                             // exit from main, after the scheduler has ended or before it ran.
                             WayOut{"exit_from_main",
                                    [] {
                                        port_running = 0;
                                        port_leave_program();
                                    }},
                             // Ctrl-C while no task runs: DOS ends the program.
                             WayOut{"break_without_tasks",
                                    [] {
                                        port_running = 0;
                                        (void)port_on_break();
                                    }}),
                         [](const ::testing::TestParamInfo<WayOut>& case_info) {
                             return case_info.param.name;
                         });

TEST_F(SerialGiveBackTest, AWayOutTakenTwiceGivesBackOnce) {
    (void)open_com(1);
    port_restore_pc();
    // A marker unlike the 0x05 found at the start: if the second call restored again, it would put
    // 0x05 back and the check would fail.
    com1.interrupt_enable = 0x0F;
    port_restore_pc();
    EXPECT_EQ(com1.interrupt_enable, 0x0F) << "the second way out touched the UART again";
}

}  // namespace
