// The application's own globals, records, constants and functions, under
// the names the kernel gives its state, records, constants and helpers.
// Every public header is included, so the kernel's declarations have to
// leave these names to the application, and its library must not claim
// them when the program is linked.
#include "kernel/fault.h"
#include "kernel/kernel_config.h"
#include "kernel/scheduler.h"
#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "kernel/task_record.h"
#include "kernel/task_report.h"
#include "lists/list.h"
#include "port/port.h"
#include "queues/queue.h"
// Only the selected port's folder is on the include path.
#if __has_include("hosted_port.h")
#include "port/hosted_linux/hosted_interrupts.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/hosted_linux/hosted_time.h"
#include "port/hosted_linux/hosted_trace.h"
#endif
#if __has_include("pc_interrupts.h")
#include "port/pc_real_mode/pc_interrupts.h"
#include "port/pc_real_mode/pc_keyboard.h"
#endif

#include "own_names.h"

// The public headers bring none of the kernel's state with them: were its
// declarations among them, these would contradict them and not compile.
// (Declarations only: nothing refers to them.)
namespace tick86::kernel {
extern int current_task;
extern int ready_lists;
}  // namespace tick86::kernel

int task_count;
int tick_count;
int current_task;
int ready_lists;
int scheduler_running;
int deferred_ready_list;

// Records and constants under the generic names the kernel's records and
// constants bear: the public headers keep theirs out of the global scope.
struct ListItem {
    uint16_t value;
    ListItem* next;
};

struct List {
    ListItem* head;
    uint16_t member_count;
};

struct Queue {
    ListItem slots[5];
    List items;
};

struct ListSentinel {
    int unused;
};

inline constexpr int PRIORITY_LEVELS = 3;
inline constexpr int LOCK_OPEN = 1;
inline constexpr int TASK_NAME_SIZE = 4;
inline constexpr uint16_t REPORT_ROW_MAX = 1;
constexpr int report_buffer_bytes(int rows) { return rows; }

Queue received;

// With the kernel's own link names (the list operations, the port's
// start, the hosted port's helpers), so that the linker would take one for
// the other if the kernel's were not kept apart.
void list_init(List* list) {
    list->head = nullptr;
    list->member_count = 0;
}
void list_append(List* list, ListItem* item) {
    item->next = list->head;
    list->head = item;
    ++list->member_count;
}
uint16_t port_start() { return static_cast<uint16_t>(received.items.member_count); }
void port_yield() { ++tick_count; }
namespace hosted {
uint32_t pending;
void take_interrupts() { ++pending; }
}  // namespace hosted

// With the kernel's own signatures, likewise.
TaskHandle task_of(ListItem* item) { return reinterpret_cast<TaskHandle>(item->next); }
void make_ready(TaskHandle task) { task->trace_number = 7; }
void kernel_lists_init() { ++ready_lists; }
void task_select_next() { ++current_task; }
void kernel_tick() { ++tick_count; }

void note_item(uint16_t n) {
    ++task_count;
    tick_count += n;
    if (received.items.member_count < PRIORITY_LEVELS + 2) {
        ListItem* slot = &received.slots[received.items.member_count];
        slot->value = n;
        list_append(&received.items, slot);
    }
}

void reset_own_names() {
    kernel_lists_init();
    task_select_next();
    list_init(&received.items);
    hosted::take_interrupts();
}

bool own_names_kept(uint16_t items, uint16_t sum) {
    uint16_t listed = 0;
    for (const ListItem* item = received.items.head; item != nullptr; item = item->next) {
        listed += item->value;
    }
    return task_count == items && tick_count == sum && ready_lists == 1 && current_task == 1 &&
           scheduler_running == 0 && deferred_ready_list == 0 && port_start() == items &&
           listed == sum && hosted::pending == 1 && task_of(&received.slots[4]) == reinterpret_cast<TaskHandle>(&received.slots[3]) &&
           LOCK_OPEN + TASK_NAME_SIZE + REPORT_ROW_MAX + report_buffer_bytes(0) == 6;
}
