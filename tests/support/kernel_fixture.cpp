#include "tests/support/kernel_fixture.h"

#include <string.h>

#include "port/hosted_linux/hosted_heap.h"
#include "port/hosted_linux/hosted_port.h"

void kernel_test_reset() {
    hosted_heap_release_all();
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
    earliest_wake_time = 0xFFFF;
    memset(static_cast<void*>(ready_lists), 0, sizeof ready_lists);
    memset(static_cast<void*>(&delayed_list_a), 0, sizeof delayed_list_a);
    memset(static_cast<void*>(&delayed_list_b), 0, sizeof delayed_list_b);
    memset(static_cast<void*>(&deferred_ready_list), 0, sizeof deferred_ready_list);
    memset(static_cast<void*>(&deleted_task_list), 0, sizeof deleted_task_list);
    memset(static_cast<void*>(&suspended_list), 0, sizeof suspended_list);
    delayed_list = nullptr;
    wrapped_delayed_list = nullptr;
    hosted_set_tick_source(HostedTickSource::manual);
}

std::vector<TaskHandle> list_tasks(const List* list) {
    std::vector<TaskHandle> tasks;
    const ListItem* end = reinterpret_cast<const ListItem*>(&list->sentinel);
    for (const ListItem* item = list->sentinel.next; item != end; item = item->next) {
        tasks.push_back(static_cast<TaskHandle>(item->owner));
    }
    return tasks;
}

void never_runs(void* parameter) { (void)parameter; }

TaskHandle KernelTest::make_task(const char* name, uint16_t priority, uint16_t depth) {
    TaskHandle handle = nullptr;
    EXPECT_EQ(task_create(never_runs, name, depth, nullptr, priority, &handle, nullptr, nullptr), 1);
    return handle;
}
