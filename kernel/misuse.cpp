// The checks behind kernel/misuse.h, out of line: they walk the task lists,
// which only the checked build does.
#include "kernel/misuse.h"

#include "kernel/context_check.h"
#include "kernel/fault.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

bool in_list(const List* list, const TaskControlBlock* task) {
    const ListItem* end = reinterpret_cast<const ListItem*>(&list->sentinel);
    for (const ListItem* item = list->sentinel.next; item != end; item = item->next) {
        if (item->owner == task) {
            return true;
        }
    }
    return false;
}

// Compares pointers only: a stale handle is never read through.
bool is_live_task(const TaskControlBlock* task) {
    for (const List& list : ready_lists) {
        if (in_list(&list, task)) {
            return true;
        }
    }
    return in_list(&delayed_list_a, task) || in_list(&delayed_list_b, task) ||
           in_list(&suspended_list, task);
}

}  // namespace

bool tick86::kernel::task_handle_is_usable(const TaskControlBlock* task, const char* where) {
    if (task == nullptr) {
        // The caller, which must exist.
        if (current_task != nullptr) {
            return true;
        }
        kernel_fault(FaultReason::invalid_task_handle, nullptr, where);
        return false;
    }
    if (delayed_list == nullptr) {
        // No task has been made yet: no handle can be live.
        kernel_fault(FaultReason::invalid_task_handle, current_task, where);
        return false;
    }
    if (scheduler_lock_depth != 0 && (port_in_interrupt() || !port_interrupts_enabled())) {
        // Perhaps at interrupt level, where the task interrupted may be
        // half-way through a change of the lists that the lock lets it make.
        return true;
    }
    const CriticalState saved = enter_critical();
    const bool live = is_live_task(task);
    exit_critical(saved);
    if (!live) {
        kernel_fault(FaultReason::invalid_task_handle, current_task, where);
    }
    return live;
}

void tick86::kernel::report_if_cannot_block(const char* where) {
    FaultReason reason;
    if (scheduler_running == 0) {
        reason = FaultReason::blocking_before_start;
    } else if (port_in_interrupt()) {
        reason = FaultReason::blocking_at_interrupt_level;
    } else if (scheduler_lock_depth != 0) {
        reason = FaultReason::blocking_while_locked;
    } else if (!port_interrupts_enabled()) {
        reason = FaultReason::blocking_in_critical_section;
    } else {
        return;
    }
    kernel_fault(reason, scheduler_running != 0 ? current_task : nullptr, where);
}

bool tick86::kernel::task_call_is_allowed(const char* where, bool reported_as_blocking) {
    if (port_in_foreign_thread()) {
        // No task made the call; the one the lists name runs elsewhere.
        kernel_fault(FaultReason::call_from_foreign_thread, nullptr, where);
        return false;
    }
    if (!reported_as_blocking && port_in_interrupt()) {
        kernel_fault(FaultReason::task_call_at_interrupt_level, current_task, where);
    }
    return true;
}

void tick86::kernel::report_interrupts_enabled(const char* where) {
    kernel_fault(FaultReason::interrupts_enabled, scheduler_running != 0 ? current_task : nullptr,
                 where);
}
