// Interrupts injected at chosen enabling points, for tests.
//
// Every place where the running code enables interrupts calls
// note_enable_point first, while interrupts are still disabled. The armed
// countdown runs down there; at zero the armed interrupt is made pending,
// and the code that is enabling interrupts then takes it at once, exactly
// as a request that had arrived meanwhile would be taken.
#include "port/hosted_linux/hosted_internal.h"
#include "port/hosted_linux/hosted_interrupts.h"
#include "port/port.h"

using namespace tick86::kernel;

// Only the test builds have it: elsewhere every enabling point is no more
// than the enabling itself.
#if TICK86_INJECTION

namespace tick86::hosted {

uint32_t enable_points = 0;
uint32_t injection_countdown = 0;

namespace {

constexpr int32_t INJECT_TICK = -1;
int32_t injected_line = INJECT_TICK;

}  // namespace

void fire_injection() {
    if (injected_line == INJECT_TICK) {
        raise_ticks(1);
    } else {
        latch_line(static_cast<uint16_t>(injected_line));
    }
}

}  // namespace tick86::hosted

namespace {

void arm(int32_t line, uint32_t k) {
    const CriticalState saved = enter_critical();
    hosted::injected_line = line;
    // The exit below is an enabling point too, but not one of the code the
    // caller means to count: it is passed over. k 0 arms nothing.
    hosted::injection_countdown = (k == 0) ? 0 : k + (saved != 0 ? 1 : 0);
    exit_critical(saved);
}

}  // namespace

void hosted_inject_tick_at(uint32_t k) { arm(hosted::INJECT_TICK, k); }

void hosted_inject_interrupt_at(uint16_t line, uint32_t k) {
    if (line < HOSTED_INTERRUPT_LINES) {
        arm(line, k);
    }
}

void hosted_cancel_injection() { hosted::injection_countdown = 0; }

bool hosted_injection_armed() { return hosted::injection_countdown != 0; }

uint32_t hosted_enable_points() { return hosted::enable_points; }

#endif
