/*
 * Puts the hosted kernel back to a known start around each test, and gives tests ways to create
 * tasks and read list order.
 */
#include "tests/support/kernel_fixture.h"

#include "port/hosted_linux/hosted_heap.h"
#include "port/hosted_linux/hosted_port.h"
#include "tests/support/kernel_reset.h"

void kernel_test_reset() {
    hosted_heap_release_all();
    kernel_globals_reset();
    hosted_set_tick_source(HostedTickSource::manual);
}

std::vector<TaskHandle> list_tasks(const List* list) {
    std::vector<TaskHandle> tasks;
    // The list is a ring through its sentinel, so coming back to it ends the walk. A list still
    // zeroed by the reset has a null next and must be initialised first.
    const ListItem* end = reinterpret_cast<const ListItem*>(&list->sentinel);
    for (const ListItem* item = list->sentinel.next; item != end; item = item->next) {
        tasks.push_back(static_cast<TaskHandle>(item->owner));
    }
    return tasks;
}

void never_runs(void* parameter) { (void)parameter; }

TaskHandle KernelTest::make_task(const char* name, uint16_t priority, uint16_t depth) {
    TaskHandle handle = nullptr;
    EXPECT_EQ(task_create(never_runs, name, depth, nullptr, priority, &handle, nullptr, nullptr),
              1);
    return handle;
}
