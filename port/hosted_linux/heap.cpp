// The hosted platform heap: the C library's, with a failure switch so tests
// can exhaust it at a chosen allocation, and a registry of live blocks so a
// test can give back everything a run left behind. The registry also gives
// the port the extent of a task's stack, which memory checkers need to be
// told about.
#include <stdlib.h>
#include <valgrind/valgrind.h>

#include "port/hosted_linux/hosted_heap.h"
#include "port/platform_heap.h"

namespace {

// Each block carries a header linking it into the registry; 16 bytes keep
// the caller's part aligned as malloc's is.
struct alignas(16) BlockHeader {
    BlockHeader* next;
    BlockHeader* previous;
    uint32_t size;
    // Non-zero while the block is registered with valgrind as a stack.
    uint32_t valgrind_stack_id;
};

BlockHeader live = {&live, &live, 0, 0};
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
    auto* header = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        return nullptr;
    }
    header->size = size;
    header->valgrind_stack_id = 0;
    header->next = live.next;
    header->previous = &live;
    live.next->previous = header;
    live.next = header;
    ++live_blocks;
    return header + 1;
}

void platform_heap_free(void* block) {
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->valgrind_stack_id != 0) {
        VALGRIND_STACK_DEREGISTER(header->valgrind_stack_id);
    }
    header->previous->next = header->next;
    header->next->previous = header->previous;
    --live_blocks;
    free(header);
}

void hosted_heap_fail_after(int32_t successful_allocations) {
    allocations_left = successful_allocations;
}

uint32_t hosted_heap_live_blocks() { return live_blocks; }

void hosted_heap_release_all() {
    while (live.next != &live) {
        platform_heap_free(live.next + 1);
    }
    allocations_left = -1;
}

bool hosted_heap_find_block(const void* address, uint8_t** base, uint32_t* size) {
    const auto* byte = static_cast<const uint8_t*>(address);
    for (BlockHeader* header = live.next; header != &live; header = header->next) {
        auto* start = reinterpret_cast<uint8_t*>(header + 1);
        if (byte >= start && byte < start + header->size) {
            *base = start;
            *size = header->size;
            return true;
        }
    }
    return false;
}

void hosted_heap_mark_stack(void* block) {
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (RUNNING_ON_VALGRIND && header->valgrind_stack_id == 0) {
        auto* start = static_cast<uint8_t*>(block);
        header->valgrind_stack_id = VALGRIND_STACK_REGISTER(start, start + header->size);
    }
}
