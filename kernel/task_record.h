// The task record and the types of the task interface, as applications see
// them: everything the public headers need, and none of the kernel's state
// (that is in kernel/kernel_state.h, for the kernel, the ports and the tests).
#ifndef TICK86_KERNEL_TASK_RECORD_H
#define TICK86_KERNEL_TASK_RECORD_H

#include <stdint.h>

#include "kernel/kernel_config.h"
#include "lists/list.h"

// 16-bit count of ticks, wrapping from 0xFFFF to 0.
using TickType = uint16_t;

using TaskFunction = void (*)(void* parameter);

using TaskHook = uint16_t (*)(void* parameter);

namespace tick86 {

struct Queue;

struct TaskControlBlock {
    // First field: the port's handlers store and load it through
    // current_task without knowing the rest of the record.
    void* top_of_stack;
    ListItem state_item;
    ListItem wait_item;
    // The 16-bit fields stand in pairs, so that no padding is spent on the
    // PC, where every task record comes out of one 64 KB segment.
    uint16_t priority;
    uint16_t base_priority;
    uint8_t* stack_base;
    char name[TASK_NAME_SIZE];
    uint16_t creation_number;
    uint16_t trace_number;
    TaskHook hook;
    // The mutexes this task holds, chained through the mutexes themselves,
    // so that deleting the task can give every one of them back.
    Queue* held_mutexes;
};

static_assert(__builtin_offsetof(TaskControlBlock, top_of_stack) == 0,
              "the port reaches top_of_stack at offset 0");

}  // namespace tick86

// A task, as the calls name it: a pointer to its record.
using TaskHandle = tick86::TaskControlBlock*;

#endif
