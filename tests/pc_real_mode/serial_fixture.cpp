// The serial tests' fixture; see serial_fixture.h.
#include "serial_fixture.h"

#include <algorithm>

#include "port/platform_heap.h"

namespace {

// Surrounds each serial test with three plugged UARTs, two of them sharing IRQ 4, and checks that
// the driver gives its memory back. Ports opened through the helpers are remembered, and TearDown
// closes those still open before it compares the largest free heap block with the one noted in
// SetUp. A port that a test closes itself has to go through close(), which also forgets it.
void as_bios_leaves_it(SimulatedUart& uart, uint16_t base, uint16_t irq, UartModel model) {
    uart = SimulatedUart{};
    uart.base = base;
    uart.irq = irq;
    uart.model = model;
    uart.line_control = 0x03;
    uart.modem_control = 0x03;
    simulated_uart_plug(&uart);
}

}  // namespace

SerialSettings com_at_115200(uint16_t com_number) {
    SerialSettings settings = serial_com_settings(com_number);
    settings.baud = 115200;
    return settings;
}

void SerialTest::SetUp() {
    TwoTasksRunning::SetUp();
    as_bios_leaves_it(com1, 0x3F8, 4, UartModel::uart_16550a);
    as_bios_leaves_it(com2, 0x2F8, 3, UartModel::uart_8250);
    as_bios_leaves_it(com3, 0x3E8, 4, UartModel::uart_16550a);
    // Taken after the two tasks exist, so their memory is not counted against the driver.
    heap_free_at_start = block_heap_largest_free(&test_platform_heap);
    simulated_pc.log.clear();
}

void SerialTest::TearDown() {
    for (SerialHandle port : opened) {
        EXPECT_TRUE(serial_close(port));
    }
    opened.clear();
    EXPECT_EQ(block_heap_largest_free(&test_platform_heap), heap_free_at_start)
        << "the driver kept memory after its ports were closed";
    // The UARTs are members of the fixture, so they are unplugged while they still exist.
    simulated_uarts_unplug_all();
}

SerialHandle SerialTest::open(const SerialSettings& settings) {
    // Starts from a value other than the expected one, so an open that never writes the status
    // fails the check.
    SerialOpenStatus status = SerialOpenStatus::no_memory;
    SerialHandle port = serial_open(&settings, &status);
    EXPECT_EQ(status, SerialOpenStatus::opened);
    EXPECT_NE(port, nullptr);
    if (port != nullptr) {
        opened.push_back(port);
    }
    return port;
}

SerialHandle SerialTest::open_com(uint16_t com_number) { return open(com_at_115200(com_number)); }

SerialOpenStatus SerialTest::open_refused(const SerialSettings& settings) {
    SerialOpenStatus status = SerialOpenStatus::opened;
    EXPECT_EQ(serial_open(&settings, &status), nullptr);
    return status;
}

void SerialTest::close(SerialHandle port) {
    EXPECT_TRUE(serial_close(port));
    // Forgotten here, or TearDown would close the same port a second time.
    opened.erase(std::remove(opened.begin(), opened.end(), port), opened.end());
}

uint16_t SerialTest::interrupts(uint16_t irq, uint16_t limit) {
    uint16_t delivered = 0;
    while (delivered < limit && simulated_uart_interrupt(irq)) {
        ++delivered;
        EXPECT_FALSE(simulated_uart_line_up(irq))
            << "the line stayed up after its handler: the next request would be lost";
    }
    return delivered;
}

std::vector<uint8_t> SerialTest::read_all(SerialHandle port) {
    std::vector<uint8_t> bytes(1024);
    // Cut to the count actually read; one call gives at most 1024 bytes.
    bytes.resize(serial_read(port, bytes.data(), static_cast<uint16_t>(bytes.size()), 0));
    return bytes;
}
