// The PC port tests' fixture; see pc_fixture.h.
#include "pc_fixture.h"

#include <string.h>

#include "kernel/task.h"
#include "port/platform_heap.h"

BlockHeap test_platform_heap;

namespace {

alignas(8) uint8_t arena[48 * 1024];

void kernel_reset() {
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
}

}  // namespace

void PcPortTest::SetUp() {
    simulated_pc_reset();
    kernel_reset();
    block_heap_init(&test_platform_heap, arena, sizeof arena);
}

void* platform_heap_alloc(uint16_t size) { return block_heap_alloc(&test_platform_heap, size); }
void platform_heap_free(void* block) { block_heap_free(&test_platform_heap, block); }
