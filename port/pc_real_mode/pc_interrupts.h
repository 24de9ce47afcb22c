// Interrupt handlers written in C++ for DOS applications.
//
// An application attaches a handler to one of the PC's interrupt request
// lines: IRQ 1 and 3 to 7 on the first interrupt controller, IRQ 8 to 15 on
// the second (IRQ 0 is the kernel's tick, IRQ 2 the cascade between the
// two). The port installs its own entry at the line's vector (0x08 + IRQ, or
// 0x70 + IRQ - 8) and unmasks the line. When the device interrupts, the
// entry saves the interrupted context, moves to the port's interrupt stack
// and calls the handler there with interrupts disabled; then it sends the
// end-of-interrupt command (to both controllers for IRQ 8 to 15) and, when
// the handler gave 1 and a task's own code was interrupted, selects the task
// to run, so a task the handler woke runs at once instead of at the next
// tick. A handler that interrupted anything else (DOS, the BIOS, another
// handler) switches nothing; the next tick that finds a task's own code
// selects.
//
// A handler:
//  - acknowledges its device itself (reads the keyboard's data port, the
//    real-time clock's register C, the serial port's status, ...);
//  - calls only the kernel's _from_interrupt operations and gives the
//    switch_wanted they reported (1 when a task it readied should preempt);
//  - never enables interrupts (nor calls DOS or the BIOS, which may). If
//    one does anyway while nested inside the old clock, a request that
//    comes meanwhile has no stack left: it is acknowledged and dropped (a
//    tick is owed and counted at the next one);
//  - never makes a blocking call: the yield it would issue returns at once.
//
// Handlers may be attached at any time, also before the scheduler starts
// (no switch is made then). Every way out of the scheduler and of the
// program gives each attached line back its previous vector and mask:
// scheduler_stop, Ctrl-C or Ctrl-Break, exit, and the fault path.
#ifndef TICK86_PORT_PC_REAL_MODE_PC_INTERRUPTS_H
#define TICK86_PORT_PC_REAL_MODE_PC_INTERRUPTS_H

#include <stdint.h>

inline constexpr uint16_t PC_IRQ_LINES = 16;

// Gives 1 when a switch is due.
using PcInterruptHandler = uint16_t (*)(void* context);

// What becomes of the handler found at the line's vector.
enum class PcAttach : uint8_t {
    // The line is the application's alone: the handler found is not called
    // while the line is attached (the port acknowledges the controllers).
    replace = 0,
    // For a line the BIOS, DOS or a resident program already serves (IRQ 1,
    // the keyboard, above all): at every request the handler found runs
    // first, as if the device had interrupted it (it reads and acknowledges
    // the device and sends the end-of-interrupt itself, as a BIOS handler
    // does), then the application's handler, which sees what it left (a
    // key in the BIOS's buffer). The handler found runs on the port's
    // interrupt stack and may enable interrupts, as the old clock may.
    chain_previous = 1,
};

// Attaches the handler of a line; a null handler detaches it. Attaching to
// a line that has a handler replaces the handler (and the way of attaching)
// and keeps the vector and mask found when the line was first attached.
// False for IRQ 0, IRQ 2 and lines above 15; nothing changes then.
bool pc_attach_interrupt(uint16_t irq, PcInterruptHandler handler, void* context,
                         PcAttach attach = PcAttach::replace);

// The handler attached to a line (null: none, or not an attachable line).
PcInterruptHandler pc_attached_handler(uint16_t irq);

// Puts back the vector and the mask bit found when the line was attached.
// Nothing happens for a line without a handler.
void pc_detach_interrupt(uint16_t irq);

// Runs every registered give-back, then detaches every line.
void pc_detach_all_interrupts();

// Times a line's handler has run since it was attached.
uint32_t pc_interrupts_taken(uint16_t irq);

// Spurious requests on IRQ 7 and IRQ 15 since the program began. A
// controller whose request vanished before the processor took it (noise, a
// device that let go too soon) answers with its lowest line, 7, and sets no
// in-service bit for it. The port reads that bit first on those two lines:
// when it is clear, no handler runs, the controller that raised it gets no
// end-of-interrupt (it would end another handler's request), and for
// IRQ 15 only the first controller gets one, for the cascade.
uint16_t pc_spurious_interrupts();

// A device the application has set up to interrupt (a UART's interrupt
// enable and modem control registers, say) must be quiet again before its
// line goes back, or the handler found at the line's vector gets requests it
// never asked for. A driver registers a give-back for each device it holds:
// every way out runs the registered ones, newest first, before it detaches
// the lines; each is taken off the list before it runs, so it runs once.
// The record is the caller's (no memory is allocated); `give_back` runs
// with interrupts disabled and may detach lines and remove other entries,
// but must not call DOS.
struct PcGiveBack {
    void (*give_back)(PcGiveBack* self);
    PcGiveBack* next;
};

// Registers `entry` (not already registered).
void pc_add_give_back(PcGiveBack* entry);

// Takes `entry` off the list without running it; nothing happens for an
// entry that is not registered.
void pc_remove_give_back(PcGiveBack* entry);

#endif
