// The CMOS clock's periodic interrupt (IRQ 8, vector 0x70), as the DOS test
// programs use it: a device line of the second controller that runs apart
// from the interval timer. Call these with interrupts disabled.
#ifndef TICK86_TESTS_DOS_CMOS_CLOCK_H
#define TICK86_TESTS_DOS_CMOS_CLOCK_H

#include <stdint.h>

#include "pc_hardware.h"

inline constexpr uint16_t CMOS_CLOCK_IRQ = 8;
inline constexpr uint8_t CMOS_CLOCK_VECTOR = 0x70;
// Register A's rate bits: 32768 Hz >> (rate - 1).
inline constexpr uint8_t CMOS_RATE_1024_HZ = 0x06;
inline constexpr uint8_t CMOS_RATE_64_HZ = 0x0A;

inline uint8_t cmos_read(uint8_t index) {
    pc_out_byte(0x70, index);
    return pc_in_byte(0x71);
}

inline void cmos_write(uint8_t index, uint8_t value) {
    pc_out_byte(0x70, index);
    pc_out_byte(0x71, value);
}

// Reading register C acknowledges the clock: it raises nothing more until
// then.
inline void cmos_acknowledge() { (void)cmos_read(0x0C); }

// Registers A and B as found.
struct CmosClockState {
    uint8_t register_a;
    uint8_t register_b;
};

// Sets the rate and acknowledges what is pending; the interrupt itself is
// enabled by cmos_periodic_enable, once its handler is in place.
inline CmosClockState cmos_periodic_prepare(uint8_t rate) {
    const CmosClockState found{cmos_read(0x0A), cmos_read(0x0B)};
    cmos_write(0x0A, static_cast<uint8_t>((found.register_a & 0xF0) | rate));
    cmos_acknowledge();
    return found;
}

inline void cmos_periodic_enable(const CmosClockState& found) {
    cmos_write(0x0B, static_cast<uint8_t>(found.register_b | 0x40));
}

// Registers B and A as found, and nothing left pending.
inline void cmos_periodic_end(const CmosClockState& found) {
    cmos_write(0x0B, found.register_b);
    cmos_write(0x0A, found.register_a);
    cmos_acknowledge();
}

#endif
