// The hosted platform heap: the C library's, with a failure switch so tests
// can exhaust it at a chosen allocation.
#include <stdlib.h>

#include "port/hosted_linux/hosted_heap.h"
#include "port/platform_heap.h"

namespace {
int32_t allocations_left = -1;
uint32_t live_blocks = 0;
}  // namespace

void* platform_heap_alloc(uint16_t size) {
    if (allocations_left == 0) {
        return nullptr;
    }
    if (allocations_left > 0) {
        --allocations_left;
    }
    void* block = malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        ++live_blocks;
    }
    return block;
}

void platform_heap_free(void* block) {
    --live_blocks;
    free(block);
}

void hosted_heap_fail_after(int32_t successful_allocations) {
    allocations_left = successful_allocations;
}

uint32_t hosted_heap_live_blocks() { return live_blocks; }
