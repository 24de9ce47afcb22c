// A first-fit heap over one fixed arena, for the DOS program's memory.
//
// Blocks lie end to end from the arena's start; each begins with a header
// giving its size (header included) and whether it is in use, so a
// walk from the start visits every block. Releasing marks a block free and
// joins it to a free block that follows; allocating walks from the start,
// joins runs of free blocks as it meets them, takes the first that is large
// enough and splits off the rest when a useful block remains. Released
// memory is thus reused, and neighbouring holes grow back together.
//
// The same code runs in the host tests over an arena of their own.
#ifndef TICK86_PORT_PC_REAL_MODE_LIBC_BLOCK_HEAP_H
#define TICK86_PORT_PC_REAL_MODE_LIBC_BLOCK_HEAP_H

#include <stdint.h>

struct BlockHeap {
    uint8_t* start;
    uint8_t* end;
    uint16_t bytes_in_use;  // headers included
    uint16_t peak_bytes_in_use;
    uint16_t blocks_in_use;
};

// Blocks and their payloads are aligned for any object holding pointers
// (4 bytes on DOS, 8 on the host); sizes are multiples of it, and the header
// takes one such unit.
inline constexpr uint16_t BLOCK_HEAP_ALIGN = sizeof(void*) < 4 ? 4 : sizeof(void*);
inline constexpr uint16_t BLOCK_HEAP_HEADER_BYTES = BLOCK_HEAP_ALIGN;

// Makes [start, start + bytes) one free block (start is rounded up to the
// alignment, the end down). An arena too small for one block, or larger
// than 65532 bytes, gives a heap that refuses everything beyond that size.
void block_heap_init(BlockHeap* heap, void* start, uint32_t bytes);

// A payload of at least `size` bytes, aligned to BLOCK_HEAP_ALIGN, or null
// when no free run is large enough. A size of 0 gives a valid, distinct
// block too.
void* block_heap_alloc(BlockHeap* heap, uint16_t size);

// Takes back a payload that block_heap_alloc gave. A pointer that does not
// name a block in use (released twice, or never given) is ignored.
void block_heap_free(BlockHeap* heap, void* payload);

// The largest payload an allocation could get now.
uint16_t block_heap_largest_free(BlockHeap* heap);

#endif
