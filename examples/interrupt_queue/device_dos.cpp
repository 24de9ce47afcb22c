// The device on the PC: the BIOS clock's user hook, INT 1Ch, raised by the
// clock handler the kernel chains to 18.2 times a second. The hook's entry
// (device_dos.S) saves the registers and calls device_hook_body with
// interrupts disabled; each call is one new reading.
#include "examples/interrupt_queue/device.h"
#include "kernel/scheduler.h"
#include "pc_hardware.h"

extern "C" {
// The hook that was installed before; device_dos.S goes on to it.
FarPointer previous_clock_hook = {0, 0};
void device_hook_entry();
void device_hook_body();
}

namespace {

constexpr uint8_t USER_CLOCK_HOOK = 0x1C;
uint16_t latest_reading = 0;

}  // namespace

extern "C" void device_hook_body() {
    // The BIOS clock also runs before the start and after the end, when no
    // task can be woken.
    if (scheduler_is_running() == 0) {
        return;
    }
    latest_reading = static_cast<uint16_t>(latest_reading + 1);
    // The hook runs at the end of the kernel's tick, after the selection,
    // so a switch the handler asks for is made by the next tick, a
    // millisecond later.
    (void)device_interrupt(latest_reading);
}

void device_start() {
    previous_clock_hook = pc_get_vector(USER_CLOCK_HOOK);
    const FarPointer entry = {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(device_hook_entry)),
                              pc_program_segment()};
    pc_set_vector(USER_CLOCK_HOOK, entry);
}

void device_stop() { pc_set_vector(USER_CLOCK_HOOK, previous_clock_hook); }
