// The hosted port's virtual interrupt controller, task frames and yield.
//
// How this works. All tasks run on the main thread. `interrupts_enabled` is
// the running task's interrupt flag; enter_critical/exit_critical read and
// write it without a system call. A tick (or a device request) is first
// made pending; it is taken as an interrupt on the stack of whatever code
// runs when it is found pending with interrupts enabled: in the signal
// handler when the signal arrives in enabled code, otherwise at the moment
// exit_critical enables interrupts again, as a PC's interrupt controller
// holds a request until the processor accepts it.
//
// Taking a tick runs kernel_tick, and taking a line runs its handler; after
// the tick, and after a handler that asks for it, the selection is made in
// place and a plain register switch follows if current_task changed. A
// task switched out from inside a signal handler keeps that handler's
// frame, with the whole interrupted machine state the system saved, on its
// own stack; when it is chosen again the switch returns into the handler,
// which returns from the signal. Requests that arrive while the flag is
// clear are only latched. How the signal frames that switched-out tasks
// keep stay bounded is told in hosted_internal.h.
#include <stddef.h>

#include "kernel/fault.h"
#include "kernel/scheduler.h"
#include "kernel/select_next.h"
#include "port/hosted_linux/hosted_heap.h"
#include "port/hosted_linux/hosted_internal.h"
#include "port/hosted_linux/stack_switch.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace tick86::hosted {

volatile uint32_t interrupts_enabled = 1;
PendingRequests pending = {0, 0};
uint32_t ticks_taken = 0;

namespace {

// The switch for code that may be inside a handler: the selection made in
// place, as the yield makes it, and, if it moved off the running task, the
// switch that keeps the handlers' depths, saving the running context in the
// record of the task that was running.
inline void switch_if_selected() {
    TaskHandle outgoing;
    if (select_next_task(outgoing)) {
        switch_to_task(&outgoing->top_of_stack, current_task);
    }
}

// Out of line, so the common yield keeps no register for it.
__attribute__((noinline, cold)) void yield_in_handler() { switch_if_selected(); }

// Takes one of the ticks pending. True: a switch is due after every tick
// (the selection may keep the running task).
bool take_one_tick() {
    __atomic_fetch_sub(&pending.ticks, 1, __ATOMIC_SEQ_CST);
    ++ticks_taken;
    kernel_tick();
    if (stop_due()) {
        // The stop-at tick (hosted_time.h): the scheduler ends here, as if
        // the interrupted task had called scheduler_stop.
        scheduler_stop();
    }
    return true;
}

// Both words of the pending requests in one load, the ticks in the low
// half.
static_assert(offsetof(PendingRequests, ticks) == 0 && offsetof(PendingRequests, lines) == 4);
inline uint64_t pending_word() {
    using Word = uint64_t __attribute__((may_alias));
    return __atomic_load_n(reinterpret_cast<Word*>(&pending), __ATOMIC_SEQ_CST);
}

}  // namespace

void take_pending_at_enable() {
    if (exchange_interrupts_enabled(0) != 0) {
        take_interrupts();
    }
}

void take_interrupts() {
    for (;;) {
        for (;;) {
            const uint64_t raised = pending_word();
            if (raised == 0 || !scheduler_live()) {
                break;
            }
            // The tick ranks above the application's lines, as IRQ 0 does
            // on a PC.
            const auto ticks = static_cast<uint32_t>(raised);
            if (ticks != 0 ? take_one_tick() : take_one_line(static_cast<uint32_t>(raised >> 32))) {
                switch_if_selected();
            }
        }
        note_enable_point();
        interrupts_enabled = 1;
        // A request latched after the last look and before the flag was set
        // would otherwise wait for the next one.
        if (!any_pending() || exchange_interrupts_enabled(0) == 0) {
            return;
        }
    }
}

}  // namespace tick86::hosted

using hosted::interrupts_enabled;

void tick86::port_disable_interrupts() { (void)enter_critical(); }

void tick86::port_enable_interrupts() { hosted::enable_interrupts_and_take_pending(); }

bool hosted_interrupts_enabled() { return interrupts_enabled != 0; }

bool tick86::port_interrupts_enabled() { return interrupts_enabled != 0; }

void hosted_raise_tick() {
    if (hosted::interrupts_live == 0) {
        return;  // before the start: dropped
    }
    hosted::raise_ticks(1);
    if (hosted::exchange_interrupts_enabled(0) != 0) {
        hosted::take_interrupts();
    }
}

uint32_t hosted_ticks_taken() { return hosted::ticks_taken; }
uint32_t hosted_ticks_pending() {
    return __atomic_load_n(&hosted::pending.ticks, __ATOMIC_SEQ_CST);
}

// The selection is made in place and the switch is the one for task level:
// a task yields outside every handler, so nothing of the handlers' state is
// kept around the switch. A yield from inside a handler (a call no handler
// should make, which the checked build reports) takes the interrupt's way,
// which keeps the handler's depths.
void tick86::port_yield() {
    const CriticalState saved = enter_critical();
    if (hosted::at_task_level()) [[likely]] {
        TaskHandle outgoing;
        if (select_next_task(outgoing)) {
            hosted::switch_at_task_level(&outgoing->top_of_stack, current_task);
        }
    } else {
        hosted::yield_in_handler();
    }
    exit_critical(saved);
}

extern "C" void hosted_task_entry_trampoline();
// Called by the trampoline (context_switch.S) only.
extern "C" [[noreturn]] void hosted_task_entry(TaskFunction task_function, void* parameter);

namespace {

constexpr uint32_t MXCSR_DEFAULT = 0x1F80;
constexpr uint16_t X87_CONTROL_DEFAULT = 0x037F;

}  // namespace

// First code of every task, entered from the trampoline with interrupts
// disabled as the switch that chose it left them.
extern "C" [[noreturn]] void hosted_task_entry(TaskFunction task_function, void* parameter) {
    hosted::stack_entered();
    hosted::enable_interrupts_and_take_pending();
    task_function(parameter);
    // A task function must not return; on this port one that does ends its
    // task instead of running off the stack (the checked build reports it).
    if constexpr (KERNEL_CHECKED) {
        kernel_fault(FaultReason::task_returned, current_task, "task entry");
    }
    for (;;) {
        task_delete(nullptr);
    }
}

void* tick86::port_init_task_frame(void* top, TaskFunction task_function, void* parameter) {
    // `top` is the last 16-bit word of the area; the frame wants 16-byte
    // alignment, which the area's end rounded down gives.
    uint8_t* block = nullptr;
    uint32_t block_size = 0;
    if (hosted_heap_find_block(top, &block, &block_size)) {
        hosted_heap_mark_stack(block);
    }
    uintptr_t end = (reinterpret_cast<uintptr_t>(top) + 2) & ~uintptr_t{15};
    auto* slot = reinterpret_cast<uint64_t*>(end);
    *--slot = 0;  // return address of the entry: ends backtraces
    *--slot = reinterpret_cast<uint64_t>(&hosted_task_entry_trampoline);
    *--slot = 0;                                          // rbp
    *--slot = 0;                                          // rbx
    *--slot = reinterpret_cast<uint64_t>(task_function);  // r12
    *--slot = reinterpret_cast<uint64_t>(parameter);      // r13
    *--slot = 0;                                          // r14
    *--slot = 0;                                          // r15
    // errno 0, and the floating-point control state a new thread starts
    // with: all exceptions masked, round to nearest, double extended
    // precision.
    *--slot = 0;
    *--slot = uint64_t{X87_CONTROL_DEFAULT} << 32 | MXCSR_DEFAULT;
    return slot;
}
