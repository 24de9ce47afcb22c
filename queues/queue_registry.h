// The checked build's record of live queues, so that a handle that names no
// live queue (deleted, or never made) can be told and reported instead of
// being followed, and the queues' invariants checked with the kernel's. A
// build without the checks keeps nothing and cannot tell.
#ifndef TICK86_QUEUES_QUEUE_REGISTRY_H
#define TICK86_QUEUES_QUEUE_REGISTRY_H

#include <stdint.h>

#include "kernel/kernel_config.h"
#include "queues/queue.h"

namespace tick86::kernel {

// Queues beyond this many are not recorded: the registry then no longer
// tells a stale handle from a live one and takes every handle as live.
inline constexpr uint16_t QUEUE_REGISTRY_SIZE = KERNEL_CHECKED ? 64 : 1;

struct QueueRegistry {
    const Queue* queues[QUEUE_REGISTRY_SIZE];
    uint16_t count;
    uint16_t overflowed;
};

const QueueRegistry& queue_registry();

// At creation and deletion; nothing in a build without the checks.
void queue_registry_add(const Queue* queue);
void queue_registry_remove(const Queue* queue);

// True when the handle names a live queue, or the registry cannot tell.
bool queue_registry_may_be_live(const Queue* queue);

// Forgets every queue: for a test that throws the whole kernel state away.
void queue_registry_reset();

bool queue_handle_is_usable(const Queue* queue, const char* where);

// A queue handle: one made by a creator and not yet deleted. Reported as a
// fault naming `where` otherwise, in the checked build; nothing in others.
inline bool checked_queue_handle(const Queue* queue, const char* where) {
    if constexpr (KERNEL_CHECKED) {
        return queue_handle_is_usable(queue, where);
    }
    return true;
}

}  // namespace tick86::kernel

#endif
