// What every interrupt entry of the port does once it stands on a stack of
// the port's own, and the application's interrupt lines.
//
// How this works. The tick's entry first tries the quick way (handlers.S):
// a tick that wakes nothing, after which the selection would keep the
// running task, and that owes the old clock no call, is counted by
// kernel_tick_quiet on the interrupt stack with a few registers kept, and
// none of what follows happens. Every other tick, and every application
// line, goes on as follows. The entries in dos/handlers.S (the tick at
// vector 0x08, one per application line) first decide what they
// interrupted, touching nothing but the three words the processor pushed:
//  - a task's own code: the program's segment in CS and SS, no other
//    interrupt in service at the controllers, the port running, the kernel
//    not already inside one of these entries. The task's registers are
//    saved on its own stack as its frame, and the entry moves to the
//    interrupt stack. Only here may the entry switch tasks.
//  - anything else (DOS or the BIOS on a stack of their own, a resident
//    program's code, another device's handler that enabled interrupts
//    before its end-of-interrupt, the program before the first task or
//    while the vectors go back): the entry moves to the interrupt stack
//    first and saves the registers there, so only the processor's three
//    words land on a stack that is not ours. It switches nothing.
//  - code running inside one of these entries (the chained old clock with
//    the resident hooks it calls, or the handler found at a line attached
//    with PcAttach::chain_previous, either of which may enable
//    interrupts): as above, but on a second, nested stack; the old clock is not raised again from
//    inside itself, and its period is kept owing until the next tick.
// Then port_service_interrupt runs here with interrupts disabled (or, for
// the commonest case, a tick that found a task's own code, the lean
// port_service_tick_from_task).
//
// The tick counts the kernel's time, keeps the PC's clock, and selects the
// task to run only after the old clock has returned, so a task that a
// resident hook woke is taken at this same tick.
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/trace.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

uint16_t port_interrupt_depth = 0;
PortTickNotes port_tick_notes = {0, 0};
uint16_t port_requests_dropped = 0;
uint16_t port_spurious_interrupts = 0;
alignas(4) uint8_t port_interrupt_stack[INTERRUPT_STACK_BYTES];
alignas(4) uint8_t port_nested_stack[NESTED_STACK_BYTES];
uint8_t port_sources_in_service[PORT_INTERRUPT_LEVELS + 1] = {NO_SOURCE, NO_SOURCE, NO_SOURCE};
void (*pc_give_backs_runner)() = nullptr;

namespace {

struct InterruptLine {
    PcInterruptHandler handler;
    void* context;
    FarPointer previous_vector;
    // The line's own mask bit as found.
    bool was_masked;
    // The handler found runs first and acknowledges the controllers.
    bool chained;
    uint32_t taken;
};

InterruptLine lines[PC_IRQ_LINES];
// Lines of the second controller attached, and the cascade's mask bit as
// the first of them found it: the last one detached puts it back.
uint16_t second_controller_lines = 0;
bool cascade_was_masked = false;

constexpr uint16_t PIC1_DATA_PORT = 0x21;
constexpr uint16_t PIC2_COMMAND_PORT = 0xA0;
constexpr uint16_t PIC2_DATA_PORT = 0xA1;
constexpr uint16_t CASCADE_IRQ = 2;

bool on_second_controller(uint16_t irq) { return irq >= 8; }

uint8_t vector_of(uint16_t irq) {
    return static_cast<uint8_t>(on_second_controller(irq) ? 0x70 + irq - 8 : 0x08 + irq);
}

uint16_t mask_port_of(uint16_t irq) {
    return on_second_controller(irq) ? PIC2_DATA_PORT : PIC1_DATA_PORT;
}

uint8_t mask_bit_of(uint16_t irq) { return static_cast<uint8_t>(1U << (irq & 7)); }

// Sets or clears one line's mask bit; gives whether it was set.
bool set_masked(uint16_t irq, bool masked) {
    const uint16_t port = mask_port_of(irq);
    const uint8_t mask = pc_in_byte(port);
    const uint8_t bit = mask_bit_of(irq);
    pc_out_byte(port, static_cast<uint8_t>(masked ? mask | bit : mask & ~bit));
    return (mask & bit) != 0;
}

bool attachable(uint16_t irq) {
    return irq < PC_IRQ_LINES && irq != TICK_IRQ && irq != CASCADE_IRQ;
}

// A request of a controller's lowest line (IRQ 7 or 15) whose in-service
// bit is clear: the controller's answer for a request that vanished.
bool is_spurious(uint16_t irq) {
    constexpr uint8_t LOWEST_LINE_BIT = 0x80;
    return (irq & 7) == 7 &&
           (pc_read_interrupt_controller(irq == 7 ? PIC_COMMAND_PORT : PIC2_COMMAND_PORT,
                                         PIC_READ_IN_SERVICE) &
            LOWEST_LINE_BIT) == 0;
}

void send_end_of_interrupt(uint16_t irq) {
    if (on_second_controller(irq)) {
        pc_out_byte(PIC2_COMMAND_PORT, PIC_END_OF_INTERRUPT);
    }
    pc_out_byte(PIC_COMMAND_PORT, PIC_END_OF_INTERRUPT);
}

// Runs the line's handler, after the one found for a chained line, which
// acknowledges the controllers itself.
uint16_t run_line_handler(uint16_t irq) {
    InterruptLine& line = lines[irq];
    if (line.handler == nullptr) {
        // Only a request already on its way while the line was detached.
        return 0;
    }
    ++line.taken;
    if (line.chained) {
        PcRegisters registers = {0, 0, 0, 0, 0};
        pc_call_interrupt_handler(line.previous_vector, registers);
        // A way out taken from here on has nothing to acknowledge.
        port_sources_in_service[port_interrupt_depth] = NO_SOURCE;
    }
    return line.handler(line.context);
}

bool acknowledged_by_previous_handler(uint16_t irq) {
    return lines[irq].handler != nullptr && lines[irq].chained;
}

// port_chain_system_clock, inlined into the tick's paths.
__attribute__((always_inline)) inline void chain_clock(bool may_raise) {
    clock_chain_owed += KERNEL_TICK_DIVISOR;
    if (!may_raise || clock_chain_owed < STANDARD_TICK_DIVISOR) {
        pc_out_byte(PIC_COMMAND_PORT, PIC_END_OF_INTERRUPT);
        return;
    }
    clock_chain_owed -= STANDARD_TICK_DIVISOR;
    TRACE_INTERRUPT_ENTER(InterruptSource::chained_clock, CHAINED_CLOCK_VECTOR);
    pc_raise_chained_clock();
    TRACE_INTERRUPT_EXIT(InterruptSource::chained_clock, CHAINED_CLOCK_VECTOR, false);
}

// Ticks dropped while something on the nested stack had interrupts
// enabled: counted now, and owed to the old clock.
__attribute__((noinline)) void count_owed_ticks(bool counting) {
    for (; port_tick_notes.ticks_owed > 0; --port_tick_notes.ticks_owed) {
        if (counting) {
            kernel_tick();
        }
        clock_chain_owed += KERNEL_TICK_DIVISOR;
    }
}

// Whether either note is set: both in one load and one compare (the
// builtin, which the freestanding DOS build does not otherwise assume).
bool any_tick_note() {
    uint32_t both;
    __builtin_memcpy(&both, &port_tick_notes, sizeof both);
    return both != 0;
}

// The tick from a task's own code when a note is set: the owed ticks
// first, the break after the tick's own work. A break noted while a tick
// without notes ran the old clock is the next tick's.
__attribute__((noinline)) void service_noted_tick_from_task() {
    count_owed_ticks(true);
    kernel_tick();
    chain_clock(true);
    port_sources_in_service[1] = NO_SOURCE;
    if (port_tick_notes.break_pending != 0) {
        // Ctrl-Break (ways_out.cpp): the interrupted task is left where it
        // was, as one that calls scheduler_stop is, and the tick's
        // end-of-interrupt has gone out.
        scheduler_stop();
    }
}

}  // namespace

void port_chain_system_clock(bool may_raise) { chain_clock(may_raise); }

extern "C" void port_service_tick_from_task() {
    // Only from the interrupt stack, with the kernel and the port running.
    port_sources_in_service[1] = TICK_IRQ;
    if (any_tick_note()) {
        service_noted_tick_from_task();
    } else {
        kernel_tick();
        chain_clock(true);
        port_sources_in_service[1] = NO_SOURCE;
    }
    task_select_next();
    if constexpr (KERNEL_CHECKED) {
        port_check_own_stacks();
    }
}

extern "C" void port_service_interrupt(uint32_t source, uint32_t interrupted) {
    const uint16_t irq = static_cast<uint16_t>(source);
    const auto found = static_cast<Interrupted>(interrupted);
    if (irq == TICK_IRQ && found == Interrupted::task) {
        port_service_tick_from_task();
        return;
    }
    port_sources_in_service[port_interrupt_depth] = static_cast<uint8_t>(irq);
    bool select = false;
    if (irq == TICK_IRQ) {
        const bool counting = port_running != 0 && scheduler_running != 0;
        if (port_tick_notes.ticks_owed != 0) {
            count_owed_ticks(counting);
        }
        if (counting) {
            kernel_tick();
        }
        // From inside the old clock (a resident hook that enabled
        // interrupts) the old clock is not raised again: its period waits.
        chain_clock(found != Interrupted::nested_handler);
    } else if (is_spurious(irq)) {
        // Nothing is in service for it: an end-of-interrupt would end
        // another handler's request. The first controller took a spurious
        // IRQ 15 as a real request of the cascade, which is ended.
        ++port_spurious_interrupts;
        if (irq != 7) {
            send_end_of_interrupt(CASCADE_IRQ);
        }
    } else {
        TRACE_INTERRUPT_ENTER(InterruptSource::line, irq);
        select = run_line_handler(irq) != 0;
        TRACE_INTERRUPT_EXIT(InterruptSource::line, irq, select && found == Interrupted::task);
        if (!acknowledged_by_previous_handler(irq)) {
            send_end_of_interrupt(irq);
        }
    }
    port_sources_in_service[port_interrupt_depth] = NO_SOURCE;
    if (select && found == Interrupted::task) {
        task_select_next();
    }
    if constexpr (KERNEL_CHECKED) {
        port_check_own_stacks();
    }
}

void port_acknowledge_interrupts_in_service() {
    while (port_interrupt_depth > 0) {
        const uint8_t source = port_sources_in_service[port_interrupt_depth];
        if (source != NO_SOURCE) {
            send_end_of_interrupt(source);
            port_sources_in_service[port_interrupt_depth] = NO_SOURCE;
        }
        --port_interrupt_depth;
    }
}

bool pc_attach_interrupt(uint16_t irq, PcInterruptHandler handler, void* context, PcAttach attach) {
    if (!attachable(irq)) {
        return false;
    }
    if (handler == nullptr) {
        pc_detach_interrupt(irq);
        return true;
    }
    InterruptLine& line = lines[irq];
    const CriticalState saved = enter_critical();
    if (line.handler != nullptr) {
        line.handler = handler;
        line.context = context;
        line.chained = attach == PcAttach::chain_previous;
        exit_critical(saved);
        return true;
    }
    // DOS may enable interrupts inside its vector calls: the line stays
    // masked until its vector and handler are in place.
    line.was_masked = set_masked(irq, true);
    line.previous_vector = pc_get_vector(vector_of(irq));
    line.handler = handler;
    line.context = context;
    line.chained = attach == PcAttach::chain_previous;
    line.taken = 0;
    pc_set_vector(vector_of(irq), pc_irq_entry_address(irq));
    if (on_second_controller(irq) && second_controller_lines++ == 0) {
        cascade_was_masked = set_masked(CASCADE_IRQ, false);
    }
    (void)set_masked(irq, false);
    exit_critical(saved);
    return true;
}

void pc_detach_interrupt(uint16_t irq) {
    if (!attachable(irq) || lines[irq].handler == nullptr) {
        return;
    }
    InterruptLine& line = lines[irq];
    const CriticalState saved = enter_critical();
    (void)set_masked(irq, true);
    pc_set_vector(vector_of(irq), line.previous_vector);
    (void)set_masked(irq, line.was_masked);
    if (on_second_controller(irq) && --second_controller_lines == 0) {
        (void)set_masked(CASCADE_IRQ, cascade_was_masked);
    }
    line.handler = nullptr;
    line.context = nullptr;
    exit_critical(saved);
}

void pc_detach_all_interrupts() {
    // The devices first, so that none still asks for a line being given back.
    if (pc_give_backs_runner != nullptr) {
        pc_give_backs_runner();
    }
    for (uint16_t irq = 0; irq < PC_IRQ_LINES; ++irq) {
        pc_detach_interrupt(irq);
    }
}

PcInterruptHandler pc_attached_handler(uint16_t irq) {
    return attachable(irq) ? lines[irq].handler : nullptr;
}

uint32_t pc_interrupts_taken(uint16_t irq) { return irq < PC_IRQ_LINES ? lines[irq].taken : 0; }

uint16_t pc_spurious_interrupts() { return port_spurious_interrupts; }
