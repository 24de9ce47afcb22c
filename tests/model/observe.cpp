/*
 * Copies the kernel's live state into a Snapshot of plain numbers and strings, with tasks named by
 * their index in handles instead of by address. observe() reads the counters first, then each live
 * task, then the lists, then the objects. Lists are walked by owners(), from the end marker or
 * from a ready list's cursor, and id_of() turns each owner into its number. handles and live are
 * matched by index. No lock is taken and nothing in the kernel is written, so the lists must stand
 * still while they are read.
 */
#include "tests/model/observe.h"

#include <algorithm>
#include <string>

#include "port/hosted_linux/hosted_heap.h"
#include "port/hosted_linux/hosted_port.h"

using namespace tick86::kernel;

namespace model {

namespace {

// The owners of a list's items in link order from `from`, skipping the end
// marker; bounded by the count, so a torn list cannot trap the reader.
std::vector<int> owners(const std::vector<TaskHandle>& handles, const std::vector<bool>& live,
                        List* list, ListItem* from) {
    std::vector<int> ids;
    ListItem* end = list_end(list);
    ListItem* item = from;
    // For a list A, B, C a walk from the end marker gives A, B, C, and one from a cursor on B
    // gives C, A, B.
    for (uint32_t guard = 0; ids.size() < list->member_count && guard <= list->member_count;
         ++guard) {
        item = item->next;
        if (item == end) {
            item = item->next;
        }
        // Being at the marker again after stepping over it means that no item is linked, whatever
        // the count says. Stopping here avoids reading an owner from the marker.
        if (item == end) {
            break;
        }
        ids.push_back(id_of(handles, live, item->owner));
    }
    return ids;
}

std::vector<int> in_order(const std::vector<TaskHandle>& handles, const std::vector<bool>& live,
                          List* list) {
    return owners(handles, live, list, list_end(list));
}

}  // namespace

// The search runs from the highest index down and skips entries that are not live, because the
// address of a freed task can be used again: if entries 2 and 5 hold the same handle and both are
// live, the answer is 5. A null or unknown task gives -1.
int id_of(const std::vector<TaskHandle>& handles, const std::vector<bool>& live, const void* task) {
    for (size_t i = std::min(handles.size(), live.size()); i-- > 0;) {
        if (handles[i] != nullptr && handles[i] == task && live[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Snapshot observe(const std::vector<TaskHandle>& handles, const std::vector<bool>& live,
                 const std::vector<QueueHandle>& objects) {
    Snapshot s;
    s.running = id_of(handles, live, current_task);
    s.tick = tick_count;
    s.wraps = tick_wrap_count;
    s.lock_depth = scheduler_lock_depth;
    s.ticks_while_locked = ticks_while_locked;
    s.switch_deferred = switch_deferred;
    s.task_count = task_count;
    s.deleted_pending = deleted_tasks_pending;
    s.points = hosted_enable_points();
    s.armed = hosted_injection_armed();
    for (size_t id = 0; id < live.size() && id < handles.size(); ++id) {
        if (!live[id]) {
            continue;
        }
        TaskView v;
        v.id = static_cast<int>(id);
        TaskHandle t = handles[id];
        uint8_t* base = nullptr;
        uint32_t size = 0;
        // The heap is asked about the block before any field is read through the handle, so a task
        // marked live whose block is gone is reported without touching its memory.
        if (t == nullptr || !hosted_heap_find_block(t, &base, &size)) {
            v.state = "released";
            s.tasks.push_back(v);
            continue;
        }
        v.priority = t->priority;
        v.base_priority = t->base_priority;
        const List* home = t->state_item.home_list;
        const std::string wake = std::to_string(t->state_item.key);
        // These two names are pointers to lists, so the text shows the role a list has at this
        // moment, not which of the two it is.
        if (home == delayed_list) {
            v.state = "delayed@" + wake;
        } else if (home == wrapped_delayed_list) {
            v.state = "wrapped@" + wake;
        } else if (home == &suspended_list) {
            v.state = "suspended";
        } else if (home == &deleted_task_list) {
            v.state = "deleted";
        } else if (home >= &ready_lists[0] && home < &ready_lists[PRIORITY_LEVELS]) {
            // Which ready list shows in the ready lines; a task in the list
            // of another priority than its own shows there.
            v.state = home == &ready_lists[t->priority] ? "ready" : "ready(wrong list)";
        } else {
            v.state = "?";
        }
        const List* waits = t->wait_item.home_list;
        if (waits == &deferred_ready_list) {
            v.wait = "deferred";
        } else if (waits != nullptr) {
            // This stays if the wait link leads to a list of none of the objects passed in.
            v.wait = "?";
            for (size_t q = 0; q < objects.size(); ++q) {
                if (waits == &objects[q]->senders_waiting) {
                    v.wait = "send:" + std::to_string(q);
                } else if (waits == &objects[q]->receivers_waiting) {
                    v.wait = "receive:" + std::to_string(q);
                }
            }
        }
        s.tasks.push_back(v);
    }
    // The walk starts behind the cursor, so when the cursor rests on an item, that item's task
    // comes last in the line.
    for (List& list : ready_lists) {
        s.ready.push_back(list.member_count == 0 ? std::vector<int>{}
                                                 : owners(handles, live, &list, list.cursor));
    }
    s.delayed = in_order(handles, live, delayed_list);
    s.wrapped = in_order(handles, live, wrapped_delayed_list);
    s.suspended = in_order(handles, live, &suspended_list);
    s.deferred = in_order(handles, live, &deferred_ready_list);
    s.deleted = in_order(handles, live, &deleted_task_list);
    for (QueueHandle q : objects) {
        ObjectView v;
        v.held = q->items_held;
        // An object without storage is read for its holder and nesting. One with storage but an
        // item_bytes of 0 has no values to show, only its count.
        if (q->storage_start == nullptr) {
            // A holder that is no longer live also shows as -1, the same as no holder at all.
            v.holder = q->holder == nullptr ? -1 : id_of(handles, live, q->holder);
            v.nesting = q->nesting;
        } else if (q->item_bytes != 0) {
            // The items follow read_slot in reading order, wrapping.
            uint8_t* slot = q->read_slot;
            // The slot advances before it is read, so read_slot marks the position before the
            // first item. With three slots, read_slot on the last and two items held, the walk
            // wraps to the first slot and then reads the second. The capacity bounds the walk
            // should the count be wrong.
            for (uint16_t i = 0; i < q->items_held && i < q->capacity; ++i) {
                slot += q->item_bytes;
                if (slot >= q->storage_end) {
                    slot = q->storage_start;
                }
                uint16_t value = 0;
                // Two bytes are copied whatever item_bytes says, so items must be at least that
                // wide. Copying also avoids any demand on the alignment of the slot.
                __builtin_memcpy(&value, slot, sizeof value);
                v.items.push_back(value);
            }
        }
        v.senders = in_order(handles, live, &q->senders_waiting);
        v.receivers = in_order(handles, live, &q->receivers_waiting);
        s.objects.push_back(v);
    }
    return s;
}

}  // namespace model
