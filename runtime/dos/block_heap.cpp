// First-fit heap with joining of free neighbours; see block_heap.h.
#include "block_heap.h"

namespace {

// Marks kept in the header: a stray pointer is unlikely to look like one.
constexpr uint16_t BLOCK_USED = 0xB10C;
constexpr uint16_t BLOCK_FREE = 0xF7EE;
// A split leaves a free block only when it can hold a useful payload.
constexpr uint16_t SMALLEST_SPLIT = BLOCK_HEAP_HEADER_BYTES + BLOCK_HEAP_ALIGN;
// The largest multiple of 4 that the 16-bit size field of a header can hold.
constexpr uint32_t LARGEST_ARENA = 0xFFFC;

struct BlockHeader {
    uint16_t size;
    uint16_t mark;
};

BlockHeader* header_at(uint8_t* address) { return reinterpret_cast<BlockHeader*>(address); }

// Walks depend on each size being non-zero and exact: the last block's successor is heap->end,
// which ends the loop.
uint8_t* next_block(uint8_t* block) { return block + header_at(block)->size; }

// Joins every free block that directly follows `block` (which is free).
void join_following(BlockHeap* heap, uint8_t* block) {
    BlockHeader* header = header_at(block);
    // The successor is worked out again after each join, because the grown size now reaches past
    // the absorbed block. The sum fits 16 bits since the whole arena does.
    for (uint8_t* next = next_block(block); next < heap->end; next = next_block(block)) {
        if (header_at(next)->mark != BLOCK_FREE) {
            return;
        }
        header->size = static_cast<uint16_t>(header->size + header_at(next)->size);
    }
}

// Gives the block size for a payload, header included, or 0 when no arena could hold it. With
// 4-byte alignment, 10 becomes (10 + 4 + 3) & ~3 = 16, and 0 becomes 4, a block of header alone.
// The sum is made in 32 bits so that a payload near 65535 cannot wrap to a small size.
uint16_t rounded_block_size(uint16_t payload) {
    const uint32_t size =
        (static_cast<uint32_t>(payload) + BLOCK_HEAP_HEADER_BYTES + BLOCK_HEAP_ALIGN - 1) &
        ~static_cast<uint32_t>(BLOCK_HEAP_ALIGN - 1);
    return size > LARGEST_ARENA ? 0 : static_cast<uint16_t>(size);
}

}  // namespace

void block_heap_init(BlockHeap* heap, void* start, uint32_t bytes) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    const uintptr_t aligned =
        (first + BLOCK_HEAP_ALIGN - 1) & ~static_cast<uintptr_t>(BLOCK_HEAP_ALIGN - 1);
    uint32_t usable =
        bytes > aligned - first ? static_cast<uint32_t>(bytes - (aligned - first)) : 0;
    if (usable > LARGEST_ARENA) {
        usable = LARGEST_ARENA;
    }
    // Rounded after the cap, since 65532 is not a multiple of 8: with 8-byte alignment it becomes
    // 65528.
    usable &= ~static_cast<uint32_t>(BLOCK_HEAP_ALIGN - 1);
    heap->start = reinterpret_cast<uint8_t*>(aligned);
    // With end equal to start every walk stops at once, so an arena too small to use refuses all
    // requests.
    heap->end = heap->start;
    heap->bytes_in_use = 0;
    heap->peak_bytes_in_use = 0;
    heap->blocks_in_use = 0;
    if (usable >= SMALLEST_SPLIT) {
        heap->end = heap->start + usable;
        *header_at(heap->start) = BlockHeader{static_cast<uint16_t>(usable), BLOCK_FREE};
    }
}

void* block_heap_alloc(BlockHeap* heap, uint16_t size) {
    const uint16_t wanted = rounded_block_size(size);
    if (wanted == 0) {
        return nullptr;
    }
    for (uint8_t* block = heap->start; block < heap->end; block = next_block(block)) {
        BlockHeader* header = header_at(block);
        if (header->mark != BLOCK_FREE) {
            continue;
        }
        // Joined before the size test, so that a run of small holes can satisfy a request none of
        // them could alone.
        join_following(heap, block);
        if (header->size < wanted) {
            continue;
        }
        // A smaller remainder stays with the block: 20 free bytes for a wanted 16 would leave 4,
        // so the caller gets all 20. The new header is written first because its size comes from
        // the old, uncut one.
        if (header->size - wanted >= SMALLEST_SPLIT) {
            *header_at(block + wanted) =
                BlockHeader{static_cast<uint16_t>(header->size - wanted), BLOCK_FREE};
            header->size = wanted;
        }
        header->mark = BLOCK_USED;
        // Counts the size really taken, not the size wanted, so that releasing the block subtracts
        // the same amount.
        heap->bytes_in_use = static_cast<uint16_t>(heap->bytes_in_use + header->size);
        ++heap->blocks_in_use;
        if (heap->bytes_in_use > heap->peak_bytes_in_use) {
            heap->peak_bytes_in_use = heap->bytes_in_use;
        }
        return block + BLOCK_HEAP_HEADER_BYTES;
    }
    return nullptr;
}

void block_heap_free(BlockHeap* heap, void* payload) {
    uint8_t* block = static_cast<uint8_t*>(payload) - BLOCK_HEAP_HEADER_BYTES;
    if (block < heap->start || block >= heap->end) {
        return;
    }
    BlockHeader* header = header_at(block);
    if (header->mark != BLOCK_USED) {
        return;
    }
    header->mark = BLOCK_FREE;
    heap->bytes_in_use = static_cast<uint16_t>(heap->bytes_in_use - header->size);
    --heap->blocks_in_use;
    // Only following blocks are joined here; a free block just before this one absorbs it when a
    // later walk from the start gets there.
    join_following(heap, block);
}

// Changes the heap as it measures: free runs are joined on the way, just as an allocation would
// do.
uint16_t block_heap_largest_free(BlockHeap* heap) {
    uint16_t largest = 0;
    for (uint8_t* block = heap->start; block < heap->end; block = next_block(block)) {
        if (header_at(block)->mark == BLOCK_FREE) {
            join_following(heap, block);
            const uint16_t payload =
                static_cast<uint16_t>(header_at(block)->size - BLOCK_HEAP_HEADER_BYTES);
            if (payload > largest) {
                largest = payload;
            }
        }
    }
    return largest;
}
