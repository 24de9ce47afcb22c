// The platform's general-purpose heap, which kernel memory wraps in the
// scheduler lock. Only task-level code reaches it, one task at a time.
#ifndef TICK86_PORT_PLATFORM_HEAP_H
#define TICK86_PORT_PLATFORM_HEAP_H

#include <stdint.h>

namespace tick86 {

// A block of at least `size` bytes, or null when there is no room.
void* platform_heap_alloc(uint16_t size);
// Takes back a block of platform_heap_alloc; never given null.
void platform_heap_free(void* block);

}  // namespace tick86

#endif
