// The hosted platform heap's test controls (in the test builds only) and
// what the port asks of it.
#ifndef TICK86_PORT_HOSTED_LINUX_HOSTED_HEAP_H
#define TICK86_PORT_HOSTED_LINUX_HOSTED_HEAP_H

#include <stdint.h>

#if TICK86_INJECTION
// After this many more successful allocations every allocation fails;
// -1 (the default) never fails.
void hosted_heap_fail_after(int32_t successful_allocations);

// Blocks handed out and not yet given back.
uint32_t hosted_heap_live_blocks();

// Gives back every live block and ends any failure switch: for a test that
// throws away the whole kernel state between cases.
void hosted_heap_release_all();
#endif

// For the port: finds the live block holding `address`, giving its start and
// size; false when no block holds it.
bool hosted_heap_find_block(const void* address, uint8_t** base, uint32_t* size);

// For the port: the block whose protected guard page holds `address` (a
// block of a page or more has one right below it), or null.
uint8_t* hosted_heap_guarded_block_below(const void* address);

// For the port: the block is a task stack; tells valgrind so that a switch
// onto it is not taken for a wild stack-pointer move.
void hosted_heap_mark_stack(void* block);

#endif
