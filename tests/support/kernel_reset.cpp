/*
 * Resets the kernel's state by assigning each global directly, so nothing here depends on how far
 * the previous test got.
 */
#include "tests/support/kernel_reset.h"

#include <string.h>

#include "kernel/fault.h"
#include "kernel/kernel_internal.h"
#include "kernel/kernel_state.h"
#include "kernel/trace.h"
#include "queues/queue_registry.h"

using namespace tick86::kernel;

void kernel_globals_reset() {
    current_task = nullptr;
    deleted_tasks_pending = 0;
    task_count = 0;
    tick_count = 0;
    highest_created_priority = 0;
    ready_priority_ceiling = 0;
    scheduler_running = 0;
    scheduler_lock_depth = 0;
    ticks_while_locked = 0;
    switch_deferred = 0;
    tick_wrap_count = 0;
    next_creation_number = 0;
    // The one scalar that does not start at zero: clearing it with the rest would claim a wake
    // time at tick 0.
    earliest_wake_time = 0xFFFF;
    // Zero bytes are not an empty list, whose sentinel would point to itself, so these lists need
    // initialising before they are walked.
    memset(static_cast<void*>(ready_lists), 0, sizeof ready_lists);
    memset(static_cast<void*>(&delayed_list_a), 0, sizeof delayed_list_a);
    memset(static_cast<void*>(&delayed_list_b), 0, sizeof delayed_list_b);
    memset(static_cast<void*>(&deferred_ready_list), 0, sizeof deferred_ready_list);
    memset(static_cast<void*>(&deleted_task_list), 0, sizeof deleted_task_list);
    memset(static_cast<void*>(&suspended_list), 0, sizeof suspended_list);
    delayed_list = nullptr;
    wrapped_delayed_list = nullptr;
    queue_registry_reset();
    kernel_set_fault_handler(nullptr);
    idle_task_handle = nullptr;
#if TICK86_TRACE
    trace_reset();
#endif
}
