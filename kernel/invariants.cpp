// The walk behind kernel_invariant_violation. It only reads; each list walk
// is bounded, so a ring broken into a loop that misses its marker is found
// instead of followed for ever.
#include "kernel/invariants.h"

#include <stdio.h>

#include "kernel/kernel_state.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

// More items than any list can hold: the number of task records that fit
// in a 16-bit heap is far smaller.
constexpr uint32_t WALK_LIMIT = 0xFFFF;

const char* ring_violation(List* list, bool sorted) {
    ListItem* end = list_end(list);
    if (list->sentinel.key != LIST_END_KEY) {
        return "a list's end marker lost its key";
    }
    uint32_t count = 0;
    bool cursor_seen = list->cursor == end;
    uint16_t previous_key = 0;
    for (ListItem* item = list->sentinel.next; item != end; item = item->next) {
        if (++count > WALK_LIMIT || item == nullptr) {
            return "a list ring does not close";
        }
        if (item->home_list != list) {
            return "an item is in a list it does not name as its home";
        }
        if (item->next == nullptr || item->next->previous != item) {
            return "a list's backward links disagree with its forward links";
        }
        if (sorted && count > 1 && item->key < previous_key) {
            return "a sorted list is out of order";
        }
        previous_key = item->key;
        cursor_seen = cursor_seen || list->cursor == item;
    }
    if (end->previous == nullptr || end->previous->next != end) {
        return "a list's backward links disagree with its forward links";
    }
    if (count != list->member_count) {
        return "a list's member_count differs from its items";
    }
    if (!cursor_seen) {
        return "a list's cursor is not on one of its items";
    }
    return nullptr;
}

bool is_ready_list(const List* list) {
    return list >= &ready_lists[0] && list < &ready_lists[PRIORITY_LEVELS];
}

bool is_task_state_list(const List* list) {
    return is_ready_list(list) || list == &delayed_list_a || list == &delayed_list_b ||
           list == &deleted_task_list || list == &suspended_list;
}

bool waits_or_sleeps(const TaskControlBlock* task) {
    const List* home = task->state_item.home_list;
    return home == &delayed_list_a || home == &delayed_list_b || home == &suspended_list;
}

// The state lists: rings, and what they hold.
const char* task_lists_violation(uint32_t* tasks_seen) {
    *tasks_seen = 0;
    for (uint16_t priority = 0; priority < PRIORITY_LEVELS; ++priority) {
        List* list = &ready_lists[priority];
        if (const char* broken = ring_violation(list, false)) {
            return broken;
        }
        // While the scheduler is locked a priority given back at interrupt
        // level waits for the unlock to move its task.
        ListItem* end = list_end(list);
        for (ListItem* item = list->sentinel.next; item != end && scheduler_lock_depth == 0;
             item = item->next) {
            if (task_of(item)->priority != priority) {
                return "a ready task is not in the ready list of its priority";
            }
        }
        *tasks_seen += list->member_count;
    }
    List* others[] = {&delayed_list_a, &delayed_list_b, &deleted_task_list, &suspended_list};
    for (List* list : others) {
        const bool sorted = list == &delayed_list_a || list == &delayed_list_b;
        if (const char* broken = ring_violation(list, sorted)) {
            return broken;
        }
        *tasks_seen += list->member_count;
    }
    return ring_violation(&deferred_ready_list, false);
}

// Each task's wait_item against its state_item; queue wait lists are
// reached through their members.
const char* wait_items_violation(List* list) {
    ListItem* end = list_end(list);
    for (ListItem* item = list->sentinel.next; item != end; item = item->next) {
        TaskHandle task = task_of(item);
        if (task->state_item.owner != task || task->wait_item.owner != task) {
            return "a task's list items do not name the task";
        }
        List* waits_in = task->wait_item.home_list;
        if (waits_in == nullptr) {
            continue;
        }
        if (is_task_state_list(waits_in)) {
            return "a task's wait_item is in a task list";
        }
        // A ready task may wait in deferred_ready_list too: for the unlock
        // to move it after a priority given back at interrupt level.
        if (waits_in != &deferred_ready_list && !waits_or_sleeps(task)) {
            return "a task that waits on a queue is neither delayed nor suspended";
        }
        // A wait list is filed by priority, but a waiter whose priority
        // changes keeps its place, so its order is not checked.
        if (waits_in != &deferred_ready_list) {
            if (const char* broken = ring_violation(waits_in, false)) {
                return broken;
            }
        }
    }
    return nullptr;
}

InvariantCheck layer_check = nullptr;

const char* violation_irqoff(bool at_interrupt_level) {
    if (delayed_list == nullptr) {
        return nullptr;
    }
    if (!((delayed_list == &delayed_list_a && wrapped_delayed_list == &delayed_list_b) ||
          (delayed_list == &delayed_list_b && wrapped_delayed_list == &delayed_list_a))) {
        return "the delayed list pointers do not name the two delayed lists";
    }
    uint32_t tasks_seen = 0;
    if (const char* broken = task_lists_violation(&tasks_seen)) {
        return broken;
    }
    if (tasks_seen != task_count) {
        return "task_count differs from the tasks in the task lists";
    }
    if (deleted_tasks_pending != deleted_task_list.member_count) {
        return "deleted_tasks_pending differs from the deleted task list";
    }
    for (uint16_t priority = 0; priority < PRIORITY_LEVELS; ++priority) {
        if (const char* broken = wait_items_violation(&ready_lists[priority])) {
            return broken;
        }
    }
    List* others[] = {&delayed_list_a, &delayed_list_b, &deleted_task_list, &suspended_list};
    for (List* list : others) {
        if (const char* broken = wait_items_violation(list)) {
            return broken;
        }
    }
    // At interrupt level the interrupted task may be between filing itself
    // in a delayed list and the yield that follows.
    if (scheduler_running != 0 && scheduler_lock_depth == 0 && current_task != nullptr &&
        !at_interrupt_level && !is_ready_list(current_task->state_item.home_list)) {
        return "the running task is not in a ready list";
    }
    return layer_check != nullptr ? layer_check() : nullptr;
}

}  // namespace

namespace {

const char* violation(bool at_interrupt_level) {
    const CriticalState saved = enter_critical();
    const char* broken = violation_irqoff(at_interrupt_level);
    exit_critical(saved);
    return broken;
}

}  // namespace

void tick86::kernel::kernel_set_layer_invariant_check(InvariantCheck check) { layer_check = check; }

const char* tick86::kernel::kernel_invariant_violation() { return violation(false); }

void tick86::kernel::kernel_check_invariants_now(const char* where, bool at_interrupt_level) {
    if (at_interrupt_level && scheduler_lock_depth != 0) {
        return;
    }
    const char* broken = violation(at_interrupt_level);
    if (broken != nullptr) {
        // One report per program: a fatal fault ends it.
        static char detail[128];
        (void)snprintf(detail, sizeof detail, "%s: %s", where, broken);
        kernel_fault_fatal(FaultReason::lists_corrupted, current_task, detail);
    }
}
