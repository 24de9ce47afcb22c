// The trace's clock within a tick on the PC: the interval timer's own
// count, read back without disturbing it.
//
// In mode 3 (square wave) counter 0 runs down twice per period, by two at
// each input clock: once while its output is high and once while it is
// low. The interrupt comes at the rising edge, so the tick begins with the
// high half; for the odd divisor 1193 that half is 597 clocks long and the
// low half 596. The output bit of the status tells the halves apart.
#include "kernel/trace.h"

#if TICK86_TRACE

#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t DIVISOR = static_cast<uint16_t>(PIT_INPUT_HZ / TICKS_PER_SECOND);
constexpr uint16_t HIGH_HALF = (DIVISOR + 1) / 2;
constexpr uint8_t STATUS_OUTPUT = 0x80;
static_assert(DIVISOR == PORT_TRACE_CLOCKS_PER_TICK);

}  // namespace

uint16_t pc_trace_clock_from(TimerReading reading) {
    // Each half counts from about the divisor down to 0.
    const uint16_t count = reading.count < DIVISOR ? reading.count : DIVISOR - 1;
    const uint16_t into_half = static_cast<uint16_t>((DIVISOR - 1 - count) / 2);
    const uint16_t clocks =
        (reading.status & STATUS_OUTPUT) != 0 ? into_half : HIGH_HALF + into_half;
    return clocks < DIVISOR ? clocks : DIVISOR - 1;
}

uint16_t tick86::port_trace_clock() { return pc_trace_clock_from(pc_read_timer()); }

// The PC has nothing that tells enabling places apart: the FLAGS save,
// disable and restore of any critical section.
CriticalState tick86::port_trace_enter() { return enter_critical(); }
void tick86::port_trace_exit(CriticalState saved) { exit_critical(saved); }

#endif
