// The PC port tests' fixture; see pc_fixture.h.
#include "pc_fixture.h"

#include "kernel/task.h"
#include "port/platform_heap.h"
#include "tests/support/kernel_reset.h"

BlockHeap test_platform_heap;

namespace {

alignas(8) uint8_t arena[48 * 1024];

}  // namespace

void PcPortTest::SetUp() {
    simulated_pc_reset();
    kernel_globals_reset();
    block_heap_init(&test_platform_heap, arena, sizeof arena);
}

void* platform_heap_alloc(uint16_t size) { return block_heap_alloc(&test_platform_heap, size); }
void platform_heap_free(void* block) { block_heap_free(&test_platform_heap, block); }
