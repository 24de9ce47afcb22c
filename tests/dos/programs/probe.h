// What the DOS test programs read of the machine and how they report.
//
// Each program prints one "PASS name" or "FAIL name: details" line per
// check and a few "name=value" figures; tests/dos/expect.sh reads them.
#ifndef TICK86_TESTS_DOS_PROBE_H
#define TICK86_TESTS_DOS_PROBE_H

#include <stdint.h>

#include "pc_hardware.h"

struct MachineState {
    FarPointer timer_vector;
    FarPointer yield_vector;
    FarPointer chain_vector;
    // The BIOS time-of-day count at 0040:006C.
    uint32_t bios_ticks;
};

MachineState machine_state();

// The largest count the interval timer's counter 0 shows over many reads:
// at most the divisor, which is 1193 at 1000 Hz and 65536 at the standard
// rate.
uint16_t timer_counter_peak();

uint8_t peek_byte(uint16_t segment, uint16_t offset);
void poke_byte(uint16_t segment, uint16_t offset, uint8_t value);

// Prints "PASS name" when `passed`, else "FAIL name: details" with the
// details formatted as printf does. Gives `passed`.
bool check(bool passed, const char* name, const char* details_format, ...);

// Prints the state as figures named with the prefix.
void print_machine_state(const char* prefix, const MachineState& state);

#endif
