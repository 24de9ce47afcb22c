// Scheduler start and end, and the idle task.
#include "kernel/scheduler.h"
#include "kernel/fault.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/trace.h"

using namespace tick86::kernel;

namespace {

// True when a task besides the idle task is ready: one of priority 0, or
// one above that a tick readied without switching to it.
bool another_task_ready() {
    if (ready_lists[0].member_count > 1) {
        return true;
    }
    for (uint16_t priority = ready_priority_ceiling; priority > 0; --priority) {
        if (!list_is_empty(&ready_lists[priority])) {
            return true;
        }
    }
    return false;
}

// True when no task but the idle task can run and nothing waits to be
// reclaimed, so the processor may rest until the next interrupt. Read with
// interrupts disabled.
bool only_idle_can_run() { return deleted_tasks_pending == 0 && !another_task_ready(); }

// Ticks until the next wake-up is due: the sleep need reach no further.
TickType ticks_until_next_wake() {
    if (earliest_wake_time > tick_count) {
        return static_cast<TickType>(earliest_wake_time - tick_count);
    }
    return 1;
}

// What a task that ended an earlier run held dies with it: its lock, the
// ticks and the switch that lock deferred. Tasks it left parked are readied
// now, so none is lost between runs. Nothing of it is pending before the
// first start.
void begin_clean() {
    scheduler_lock_depth = 0;
    ticks_while_locked = 0;
    switch_deferred = 0;
    if (!list_is_empty(&deferred_ready_list)) {
        (void)ready_deferred_tasks_irqoff();
        choose_first_task();
    }
}

}  // namespace

void scheduler_start() {
    if (idle_task_handle == nullptr &&
        task_create(idle_task, "IDLE", IDLE_STACK_WORDS, nullptr, IDLE_TASK_PRIORITY,
                    &idle_task_handle, nullptr, nullptr) != 1) {
        return;
    }
    // Nothing restores the old state: the first task's frame enables
    // interrupts, and no tick may come before it is entered.
    port_disable_interrupts();
    begin_clean();
    scheduler_running = 1;
    tick_count = 0;
    TRACE_STARTED();
    (void)port_start();
    TRACE_STOPPED();
}

uint16_t scheduler_is_running() { return scheduler_running != 0 ? 1 : 0; }

void scheduler_stop() {
    // The ports end the scheduler from their own tick (a stop-at tick, a
    // break key), so a stop at interrupt level is no misuse; one from a
    // thread that runs no task cannot be refused, since it never returns.
    if constexpr (KERNEL_CHECKED) {
        if (port_in_foreign_thread()) {
            kernel_fault_fatal(FaultReason::call_from_foreign_thread, nullptr, __func__);
        }
    }
    port_disable_interrupts();
    scheduler_running = 0;
    port_stop();
}

void tick86::kernel::idle_task(void* parameter) {
    (void)parameter;
    for (;;) {
        reclaim_deleted_tasks();
        // A tick that wakes a task switches to it from the idle task's own
        // code; one that came while the idle wait was inside the BIOS, DOS or
        // a host's call cannot, and left the idle task running: it gives way
        // here, not a tick later.
        if (another_task_ready()) {
            port_yield();
        }
        const CriticalState saved = enter_critical();
        if (only_idle_can_run()) {
            TRACE_IDLE_SLEEP(ticks_until_next_wake());
            port_idle_wait(ticks_until_next_wake());
        }
        exit_critical(saved);
    }
}
