// The hosted platform heap: the C library's, with a registry of live blocks
// and, in the test builds (TICK86_INJECTION), a failure switch so tests can
// exhaust it at a chosen allocation and a way to give back everything a run
// left behind. The registry also gives
// the port the extent of a task's stack, which memory checkers need to be
// told about.
//
// Blocks of a page or more (every task stack is one) are mapped by
// themselves instead, page-aligned, with a page that allows no access right
// below them: a stack that overflows stops at its first write there, before
// it touches any other memory, and the port reports it (stack_guard.cpp).
// Their header sits in a page of its own below the guard page.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define TICK86_UNPOISON(start, size) ASAN_UNPOISON_MEMORY_REGION(start, size)
// A mapped block is no heap block to the leak checker: what only a task's
// stack points at would be reported lost unless the block is scanned too.
#define TICK86_SCAN_FOR_LEAKS(start, size) __lsan_register_root_region(start, size)
#define TICK86_STOP_SCANNING(start, size) __lsan_unregister_root_region(start, size)
#else
#define TICK86_UNPOISON(start, size) ((void)(start), (void)(size))
#define TICK86_SCAN_FOR_LEAKS(start, size) ((void)(start), (void)(size))
#define TICK86_STOP_SCANNING(start, size) ((void)(start), (void)(size))
#endif

#include "port/hosted_linux/hosted_heap.h"
#include "port/platform_heap.h"
#include "port/port.h"

using namespace tick86;

namespace {

// Each block carries a header linking it into the registry; a multiple of
// 16 bytes keeps the caller's part aligned as malloc's is.
struct alignas(16) BlockHeader {
    BlockHeader* next;
    BlockHeader* previous;
    uint8_t* start;
    uint32_t size;
    // Non-zero while the block is registered with valgrind as a stack.
    uint32_t valgrind_stack_id;
    // Non-zero for a block mapped with a guard page below it.
    uint32_t guarded;
};

BlockHeader live = {&live, &live, nullptr, 0, 0, 0};
#if TICK86_INJECTION
int32_t allocations_left = -1;
uint32_t live_blocks = 0;
#endif

constexpr uint32_t GUARDED_FROM_BYTES = 4096;

uintptr_t page_bytes() {
    static const uintptr_t bytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}

uintptr_t round_to_pages(uintptr_t bytes) {
    return (bytes + page_bytes() - 1) & ~(page_bytes() - 1);
}

// Header page, guard page, then the block from a page boundary.
BlockHeader* map_guarded(uint16_t size) {
    const uintptr_t page = page_bytes();
    const size_t mapped = 2 * page + round_to_pages(size);
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(area);
    if (mprotect(bytes + page, page, PROT_NONE) != 0) {
        munmap(area, mapped);
        return nullptr;
    }
    auto* header = reinterpret_cast<BlockHeader*>(bytes + page) - 1;
    header->start = bytes + 2 * page;
    header->guarded = 1;
    TICK86_UNPOISON(header->start, size);
    TICK86_SCAN_FOR_LEAKS(header->start, size);
    return header;
}

void unmap_guarded(BlockHeader* header) {
    const uintptr_t page = page_bytes();
    // A task's frames leave their red zones marked in AddressSanitizer's
    // shadow when the task never returns; a later mapping at the same
    // address must start clean.
    TICK86_UNPOISON(header->start, header->size);
    TICK86_STOP_SCANNING(header->start, header->size);
    munmap(header->start - 2 * page, 2 * page + round_to_pages(header->size));
}

BlockHeader* header_of(void* block) {
    // A mapped block starts on a page boundary; so may a small one, by
    // chance, which the registry tells apart.
    if ((reinterpret_cast<uintptr_t>(block) & (page_bytes() - 1)) == 0) {
        for (BlockHeader* header = live.next; header != &live; header = header->next) {
            if (header->start == block) {
                return header;
            }
        }
    }
    return static_cast<BlockHeader*>(block) - 1;
}

}  // namespace

void* tick86::platform_heap_alloc(uint16_t size) {
#if TICK86_INJECTION
    if (allocations_left == 0) {
        return nullptr;
    }
    if (allocations_left > 0) {
        --allocations_left;
    }
#endif
    BlockHeader* header = nullptr;
    if (size >= GUARDED_FROM_BYTES) {
        header = map_guarded(size);
    } else {
        header = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + size));
        if (header != nullptr) {
            header->start = reinterpret_cast<uint8_t*>(header + 1);
            header->guarded = 0;
        }
    }
    if (header == nullptr) {
        return nullptr;
    }
    header->size = size;
    header->valgrind_stack_id = 0;
    header->next = live.next;
    header->previous = &live;
    live.next->previous = header;
    live.next = header;
#if TICK86_INJECTION
    ++live_blocks;
#endif
    return header->start;
}

// Under valgrind the report's scan of painted stack would be reported as
// reads of memory below the stack pointers (about two thousand errors per
// report): error reporting is held off for this thread while it runs.
// Outside valgrind each is a few instructions that do nothing. Out of
// line, so that the public headers need no valgrind header.
void tick86::port_stack_scan_begin() { VALGRIND_DISABLE_ERROR_REPORTING; }
void tick86::port_stack_scan_end() { VALGRIND_ENABLE_ERROR_REPORTING; }

void tick86::platform_heap_free(void* block) {
    BlockHeader* header = header_of(block);
    if (header->valgrind_stack_id != 0) {
        VALGRIND_STACK_DEREGISTER(header->valgrind_stack_id);
    }
    header->previous->next = header->next;
    header->next->previous = header->previous;
#if TICK86_INJECTION
    --live_blocks;
#endif
    if (header->guarded != 0) {
        unmap_guarded(header);
    } else {
        free(header);
    }
}

#if TICK86_INJECTION
void hosted_heap_fail_after(int32_t successful_allocations) {
    allocations_left = successful_allocations;
}

uint32_t hosted_heap_live_blocks() { return live_blocks; }

void hosted_heap_release_all() {
    while (live.next != &live) {
        platform_heap_free(live.next->start);
    }
    allocations_left = -1;
}
#endif

bool hosted_heap_find_block(const void* address, uint8_t** base, uint32_t* size) {
    const auto* byte = static_cast<const uint8_t*>(address);
    for (BlockHeader* header = live.next; header != &live; header = header->next) {
        if (byte >= header->start && byte < header->start + header->size) {
            *base = header->start;
            *size = header->size;
            return true;
        }
    }
    return false;
}

uint8_t* hosted_heap_guarded_block_below(const void* address) {
    const auto* byte = static_cast<const uint8_t*>(address);
    for (BlockHeader* header = live.next; header != &live; header = header->next) {
        if (header->guarded != 0 && byte < header->start && byte >= header->start - page_bytes()) {
            return header->start;
        }
    }
    return nullptr;
}

void hosted_heap_mark_stack(void* block) {
    BlockHeader* header = header_of(block);
    if (RUNNING_ON_VALGRIND && header->valgrind_stack_id == 0) {
        header->valgrind_stack_id =
            VALGRIND_STACK_REGISTER(header->start, header->start + header->size);
    }
}
