// Fixture of the serial driver's host tests: two tasks running on the
// simulated PC (see TwoTasksRunning) with simulated UARTs at COM1 and COM3
// (16550A, IRQ 4) and COM2 (an 8250, IRQ 3), each as a BIOS leaves it, and
// helpers to open ports and deliver their interrupts. Every port a test
// opens is closed when it ends.
#ifndef TICK86_TESTS_PC_REAL_MODE_SERIAL_FIXTURE_H
#define TICK86_TESTS_PC_REAL_MODE_SERIAL_FIXTURE_H

#include <vector>

#include "drivers/serial/serial.h"
#include "pc_fixture.h"
#include "simulated_uart.h"

class SerialTest : public TwoTasksRunning {
  protected:
    SimulatedUart com1;
    SimulatedUart com2;
    SimulatedUart com3;
    std::vector<SerialHandle> opened;
    uint16_t heap_free_at_start = 0;

    void SetUp() override;
    void TearDown() override;

    // Opens with the settings given (COM1 at 115200 8N1 by default);
    // expects success.
    SerialHandle open(const SerialSettings& settings);
    SerialHandle open_com(uint16_t com_number);
    SerialOpenStatus open_refused(const SerialSettings& settings);
    void close(SerialHandle port);

    // Delivers the line's requests until it is down (each must leave it
    // down; at most `limit`). Gives how many were delivered.
    uint16_t interrupts(uint16_t irq, uint16_t limit = 8);

    // Everything the port can read now, without waiting.
    std::vector<uint8_t> read_all(SerialHandle port);
};

SerialSettings com_at_115200(uint16_t com_number);

#endif
