// The kernel's globals and the bringing-up of its task lists.
#include "kernel/kernel_internal.h"
#include "kernel/scheduler.h"

namespace tick86::kernel {

TaskHandle current_task = nullptr;
uint16_t deleted_tasks_pending = 0;
uint16_t task_count = 0;
TickType tick_count = 0;
uint16_t highest_created_priority = 0;
uint16_t ready_priority_ceiling = 0;
uint16_t scheduler_running = 0;
uint16_t scheduler_lock_depth = 0;
uint16_t ticks_while_locked = 0;
uint16_t switch_deferred = 0;
uint16_t tick_wrap_count = 0;
uint16_t next_creation_number = 0;
TickType earliest_wake_time = 0xFFFF;

List ready_lists[PRIORITY_LEVELS];
List delayed_list_a;
List delayed_list_b;
List* delayed_list = nullptr;
List* wrapped_delayed_list = nullptr;
List deferred_ready_list;
List deleted_task_list;
List suspended_list;

TaskHandle idle_task_handle = nullptr;

}  // namespace tick86::kernel

using namespace tick86::kernel;

void tick86::kernel::kernel_lists_init() {
    for (uint16_t priority = 0; priority < PRIORITY_LEVELS; ++priority) {
        list_init(&ready_lists[priority]);
    }
    list_init(&delayed_list_a);
    list_init(&delayed_list_b);
    list_init(&deferred_ready_list);
    list_init(&deleted_task_list);
    list_init(&suspended_list);
    delayed_list = &delayed_list_a;
    wrapped_delayed_list = &delayed_list_b;
}

void tick86::kernel::choose_first_task() {
    // The selection of the tick, made here directly: before the start no
    // handler exists to make up a selection that the scheduler lock would
    // only defer, so one made under the lock must still take effect.
    for (uint16_t priority = PRIORITY_LEVELS; priority-- > 0;) {
        if (!list_is_empty(&ready_lists[priority])) {
            ready_priority_ceiling = priority;
            current_task = static_cast<TaskHandle>(list_step_owner(&ready_lists[priority]));
            return;
        }
    }
    current_task = nullptr;
}
