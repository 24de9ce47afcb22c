// The PC port tests' fixture; see pc_fixture.h.
#include "pc_fixture.h"

#include <utility>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_port.h"
#include "port/platform_heap.h"
#include "tests/support/kernel_reset.h"

// Gives each test a known start: simulated hardware, kernel globals and heap are put back first,
// and the derived fixture then adds two equal tasks and marks scheduler and port running without
// starting either. The heap is set up before the tasks, because the platform allocation functions
// below serve from it.
BlockHeap test_platform_heap;

namespace {

alignas(8) uint8_t arena[48 * 1024];

void some_task(void* parameter) { (void)parameter; }

}  // namespace

void PcPortTest::SetUp() {
    simulated_pc_reset();
    kernel_globals_reset();
    block_heap_init(&test_platform_heap, arena, sizeof arena);
}

void TwoTasksRunning::SetUp() {
    PcPortTest::SetUp();
    using namespace tick86::kernel;
    ASSERT_EQ(task_create(some_task, "First", 128, nullptr, 4, &first, nullptr, nullptr), 1);
    ASSERT_EQ(task_create(some_task, "Second", 128, nullptr, 4, &second, nullptr, nullptr), 1);
    // Where the round-robin cursor stands decides which one runs.
    task_select_next();
    // Swaps the handles, not the tasks, so `first` names the running task whichever one the
    // selection picked.
    if (current_task != first) {
        std::swap(first, second);
    }
    scheduler_running = 1;
    port_running = 1;
}

void* tick86::platform_heap_alloc(uint16_t size) { return block_heap_alloc(&test_platform_heap, size); }
void tick86::platform_heap_free(void* block) { block_heap_free(&test_platform_heap, block); }
