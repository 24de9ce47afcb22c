// Process end and memory of the DOS library.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "pc_port.h"
#include "port/platform_heap.h"

extern "C" {

void exit(int status) {
    fflush(nullptr);
    // A task that calls exit leaves the kernel's vectors installed; they go
    // back before DOS takes the program's memory.
    port_leave_program();
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | (status & 0xFF))));
    __builtin_unreachable();
}

void* malloc(size_t size) {
    return size > 0xFFFF ? nullptr : platform_heap_alloc(static_cast<uint16_t>(size));
}

void free(void* block) {
    if (block != nullptr) {
        platform_heap_free(block);
    }
}

}  // extern "C"
