// pc_key_read: keys for new code, woken by the keyboard interrupt.
//
// How this works. The keys stay in the BIOS's buffer, where the BIOS's
// handler puts them: IRQ 1 is attached chained, so that handler (and every
// hook of DOS or resident programs before it) runs first at each keyboard
// interrupt, and the port's handler after it only gives a semaphore. A
// reader looks at the buffer with interrupts disabled, takes a key through
// INT 16h 10h when one is there, and otherwise waits on the semaphore for
// what is left of its time. The semaphore also counts key releases and
// keys that another reader took, so a wake-up only means "look again".
#include "pc_keyboard.h"

#include "kernel/kernel_state.h"
#include "pc_interrupts.h"
#include "pc_keyboard_hooks.h"
#include "pc_port.h"
#include "port/port.h"
#include "queues/queue.h"

using namespace tick86::kernel;

QueueHandle port_key_arrived = nullptr;

namespace {

constexpr uint16_t KEYBOARD_IRQ = 1;
constexpr uint8_t BIOS_READ_EXTENDED_KEY = 0x10;

uint16_t on_keyboard_interrupt(void* context) {
    uint16_t switch_wanted = 0;
    (void)queue_send_from_interrupt(static_cast<QueueHandle>(context), nullptr, &switch_wanted,
                                    SEND_AT_BACK);
    return switch_wanted;
}

// The semaphore (made once) and IRQ 1 (again after every end of the
// scheduler, which detaches all lines).
bool ready_to_wait() {
    if (port_key_arrived == nullptr) {
        port_key_arrived = semaphore_create(1, 0);
        if (port_key_arrived == nullptr) {
            return false;
        }
    }
    if (pc_attached_handler(KEYBOARD_IRQ) != on_keyboard_interrupt) {
        (void)pc_attach_interrupt(KEYBOARD_IRQ, on_keyboard_interrupt, port_key_arrived,
                                  PcAttach::chain_previous);
    }
    return true;
}

// The BIOS's keyboard service: the handler found at vector 16h.
FarPointer bios_keyboard() {
    return port_keyboard_hooks_installed != 0 ? port_previous_bios_keyboard : pc_get_vector(0x16);
}

}  // namespace

uint16_t pc_key_read(TickType wait_ticks) {
    const bool may_wait = wait_ticks != 0 && port_may_wait_for_key() && ready_to_wait();
    TickType left = may_wait ? wait_ticks : 0;
    for (;;) {
        const CriticalState saved = enter_critical();
        const FarPointer bios = bios_keyboard();
        if (port_bios_key_waiting(bios, BIOS_READ_EXTENDED_KEY)) {
            PcRegisters key = {static_cast<uint16_t>(BIOS_READ_EXTENDED_KEY << 8), 0, 0, 0, 0};
            pc_call_interrupt_handler(bios, key);
            exit_critical(saved);
            return key.ax;
        }
        exit_critical(saved);
        if (left == 0) {
            return 0;
        }
        const TickType start = tick_count;
        (void)queue_receive(port_key_arrived, nullptr, left, 0);
        if (left != WAIT_FOREVER) {
            const auto passed = static_cast<TickType>(tick_count - start);
            left = passed >= left ? 0 : static_cast<TickType>(left - passed);
        }
    }
}
