// Keyboard reads through the BIOS (INT 16h) and DOS (INT 21h) that wait as
// a blocked task instead of inside the BIOS or DOS.
//
// How this works. A task inside the BIOS or DOS is foreign code to the
// tick, which never switches there (DOS is not reentrant); a call that
// waits for a key there would hold every other task for as long as nobody
// types. So while the scheduler runs, the port's hooks at vectors 16h and
// 21h (dos/keyboard_hooks.S) look at each call on its way in. The calls
// that may wait for a key (INT 16h 00h and 10h; INT 21h 01h, 07h, 08h and
// 0Ah, and 3Fh on a handle that is the console) come here first, on the
// caller's stack: while no key is there the task sleeps in the kernel
// (task_delay, a few ticks at a time) and looks again, so every other task
// runs meanwhile. Once a key is there the hook passes the unchanged call on
// to the BIOS or DOS, which finds the key and completes it as it always
// does: its registers, its echo, its Ctrl-C check. From the last look to
// the BIOS or DOS taking the key, interrupts stay disabled, so no other
// task can take the key in between. Every other call goes straight through
// without coming here.
//
// The line reads (0Ah, and 3Fh, which on the console reads a line or a
// count of characters) need more than one key. Where DOS reads each of
// them through INT 16h on the caller's stack (as DOSBox's DOS does), the
// INT 16h hook lets the task wait between the keys too. One task at a time
// may be inside such a read: another waits here until it has ended. A DOS
// that waits for the keys of a line in its own code, on its own stack
// (MS-DOS polls the console there), still holds the other tasks from the
// second key of a line on (from the first for 3Fh): a task must not be
// switched away while DOS runs on a stack of its own.
//
// A call never waits in the kernel where waiting is not allowed: before
// the scheduler runs and after it ends, while the scheduler is locked,
// inside any interrupt handler, or in the idle task. It then goes on to
// the BIOS or DOS at once and waits there, as without the kernel.
#include "kernel/kernel_internal.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_keyboard_hooks.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

extern "C" {
FarPointer port_previous_bios_keyboard = {0, 0};
FarPointer port_previous_dos = {0, 0};
uint16_t port_line_input_busy = 0;
}
uint16_t port_keyboard_hooks_installed = 0;

namespace {

constexpr uint8_t BIOS_KEYBOARD_VECTOR = 0x16;
constexpr uint8_t DOS_VECTOR = 0x21;
constexpr uint8_t BIOS_READ_KEY = 0x00;
constexpr uint8_t BIOS_READ_EXTENDED_KEY = 0x10;
constexpr uint8_t DOS_READ_LINE = 0x0A;
constexpr uint8_t DOS_READ_HANDLE = 0x3F;
constexpr uint16_t STANDARD_INPUT = 0;
// Device information (INT 21h 4400h): a device, and the console's input.
constexpr uint16_t DEVICE_IS_CONSOLE_INPUT = 0x0081;

FarPointer handler_address(void (*handler)()) {
    return FarPointer{pc_offset_of(reinterpret_cast<void*>(handler)), pc_program_segment()};
}

}  // namespace

// A request of the second controller in service shows at the first one as
// its cascade line's.
bool port_may_wait_for_key() {
    return port_running != 0 && scheduler_running != 0 && scheduler_lock_depth == 0 &&
           port_interrupt_depth == 0 &&
           pc_read_interrupt_controller(PIC_COMMAND_PORT, PIC_READ_IN_SERVICE) == 0 &&
           current_task != idle_task_handle;
}

namespace {

PcRegisters call(FarPointer handler, uint16_t ax, uint16_t bx) {
    PcRegisters registers = {ax, bx, 0, 0, 0};
    pc_call_interrupt_handler(handler, registers);
    return registers;
}

}  // namespace

bool port_bios_key_waiting(FarPointer bios, uint8_t read_function) {
    const auto status = static_cast<uint16_t>((read_function + 1) << 8);
    return (call(bios, status, 0).flags & PC_FLAGS_ZERO) == 0;
}

namespace {

// INT 21h 4400h: whether the handle reads from the console.
bool is_console_input(uint16_t handle) {
    const PcRegisters info = call(port_previous_dos, 0x4400, handle);
    return (info.flags & PC_FLAGS_CARRY) == 0 &&
           (info.dx & DEVICE_IS_CONSOLE_INPUT) == DEVICE_IS_CONSOLE_INPUT;
}

// INT 21h 4406h: whether DOS has a character for the handle (a key in the
// BIOS's buffer, or the second half of an extended key DOS keeps).
bool console_ready(uint16_t handle) {
    const PcRegisters status = call(port_previous_dos, 0x4406, handle);
    return (status.flags & PC_FLAGS_CARRY) == 0 && (status.ax & 0xFF) == 0xFF;
}

// Whether the call may go on: a key for a BIOS read; the line free for a
// DOS line read; a character on the console for a DOS read but 3Fh, which
// DOS may answer from what is left of a line an earlier 3Fh read (the
// console's status does not show that), so it goes on at once and waits
// for its keys inside DOS.
bool call_can_complete(uint8_t function, uint16_t file) {
    if (function == BIOS_READ_KEY || function == BIOS_READ_EXTENDED_KEY) {
        return port_bios_key_waiting(port_previous_bios_keyboard, function);
    }
    const bool line = function == DOS_READ_LINE || function == DOS_READ_HANDLE;
    return (!line || port_line_input_busy == 0) &&
           (function == DOS_READ_HANDLE || console_ready(file));
}

// Sleeps in the kernel until the call can complete; returns with
// interrupts disabled, right after it was found so.
void wait_until_call_can_complete(uint8_t function, uint16_t file) {
    for (;;) {
        pc_disable_interrupts();
        if (call_can_complete(function, file)) {
            return;
        }
        pc_enable_interrupts();
        task_delay(PORT_KEY_POLL_TICKS);
    }
}

}  // namespace

extern "C" void port_bios_key_wait(uint32_t function) {
    if (port_may_wait_for_key()) {
        wait_until_call_can_complete(static_cast<uint8_t>(function), 0);
    }
    pc_disable_interrupts();
}

extern "C" uint32_t port_dos_input_wait(uint32_t function, uint32_t handle) {
    const auto dos_function = static_cast<uint8_t>(function);
    const auto file =
        static_cast<uint16_t>(dos_function == DOS_READ_HANDLE ? handle : STANDARD_INPUT);
    if (!port_may_wait_for_key() || !is_console_input(file)) {
        pc_disable_interrupts();
        return 0;
    }
    wait_until_call_can_complete(dos_function, file);
    if (dos_function != DOS_READ_LINE && dos_function != DOS_READ_HANDLE) {
        return 0;
    }
    // Given back by the hook when DOS has returned from the call.
    port_line_input_busy = 1;
    return 1;
}

namespace {

struct Hook {
    uint8_t vector;
    FarPointer* previous;
    void (*hook)();
};

const Hook HOOKS[] = {
    {BIOS_KEYBOARD_VECTOR, &port_previous_bios_keyboard, port_bios_keyboard_hook},
    {DOS_VECTOR, &port_previous_dos, port_dos_hook},
};

}  // namespace

void port_keyboard_hooks_install() {
    if (port_keyboard_hooks_installed != 0) {
        return;
    }
    port_line_input_busy = 0;
    for (const Hook& hook : HOOKS) {
        *hook.previous = pc_get_vector(hook.vector);
    }
    for (const Hook& hook : HOOKS) {
        pc_set_vector(hook.vector, handler_address(hook.hook));
    }
    port_keyboard_hooks_installed = 1;
}

void port_keyboard_hooks_remove() {
    if (port_keyboard_hooks_installed == 0) {
        return;
    }
    // In the reverse order of their installation.
    for (uint16_t i = sizeof HOOKS / sizeof HOOKS[0]; i-- > 0;) {
        pc_set_vector(HOOKS[i].vector, *HOOKS[i].previous);
    }
    port_line_input_busy = 0;
    port_keyboard_hooks_installed = 0;
}
