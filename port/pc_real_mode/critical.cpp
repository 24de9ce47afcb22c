// Interrupt state and the yield request on the PC (the idle wait is in
// idle.cpp).
//
// The interrupt-enable flag is bit 9 of FLAGS, and FLAGS is part of every
// saved frame, so a task that yields inside a critical section resumes
// inside it while the tasks in between run with their own flag.
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

CriticalState tick86::enter_critical() {
    const uint16_t flags = pc_flags();
    pc_disable_interrupts();
    return static_cast<CriticalState>(flags & FLAGS_INTERRUPT_ENABLE);
}

void tick86::exit_critical(CriticalState saved) {
    if (saved != 0) {
        pc_enable_interrupts();
    } else {
        pc_disable_interrupts();
    }
}

void tick86::port_disable_interrupts() { pc_disable_interrupts(); }

bool tick86::port_interrupts_enabled() { return (pc_flags() & FLAGS_INTERRUPT_ENABLE) != 0; }

// Every interrupt the port takes (the tick, the application's lines) runs
// at a depth it counts; a handler of the application's own at a vector the
// port does not own runs with interrupts disabled, which the checks see.
bool tick86::port_in_interrupt() { return port_interrupt_depth != 0; }

// DOS runs one thread: everything is the kernel's.
bool tick86::port_in_foreign_thread() { return false; }

void tick86::port_enable_interrupts() { pc_enable_interrupts(); }

void tick86::port_yield() {
    // A call that holds the INT 80h rather than the instruction written at
    // every yield: the kernel reaches the machine only through port.h, and
    // the host tests put the simulated PC behind pc_raise_yield. The frame
    // the handler saves is the same; the call costs a near call and return.
    pc_raise_yield();
}
