// Kernel memory: the platform's heap, taken under the scheduler lock so that
// tasks never use it at once (interrupt handlers allocate nothing).
#include "kernel/kernel_internal.h"
#include "kernel/scheduler.h"
#include "port/platform_heap.h"

using namespace tick86::kernel;

void* kernel_alloc(uint16_t size) {
    kernel_lock();
    void* block = platform_heap_alloc(size);
    (void)kernel_unlock();
    return block;
}

void kernel_free(void* block) {
    if (block == nullptr) {
        return;
    }
    kernel_lock();
    platform_heap_free(block);
    (void)kernel_unlock();
}
