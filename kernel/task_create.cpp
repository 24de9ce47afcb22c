// Task creation: allocate, paint, lay down the first frame, make ready.
// Everything that makes the task visible happens in one critical section, so
// the tick never sees half-initialised lists or a half-entered task.
#include <string.h>

#include "kernel/invariants.h"
#include "kernel/kernel_internal.h"
#include "kernel/misuse.h"
#include "kernel/scheduler.h"
#include "kernel/trace.h"

using namespace tick86::kernel;

namespace {

// The port's initial frame must fit; a task needs far more for its own use
// (the idle task has IDLE_STACK_WORDS), which creation cannot know.
constexpr uint16_t MIN_STACK_WORDS = PORT_MIN_STACK_WORDS;
// The byte size must fit the 16-bit count it is computed in. A stack word is
// two bytes on the PC; a port whose code needs more stack per word of 16-bit
// code says so in PORT_STACK_WORD_BYTES.
constexpr uint16_t MAX_STACK_WORDS = 0xFFFF / PORT_STACK_WORD_BYTES;

constexpr uint16_t stack_bytes(uint16_t stack_depth) {
    return static_cast<uint16_t>(stack_depth * PORT_STACK_WORD_BYTES);
}

// The stack first, then the record: a heap that hands out memory from the
// low end puts the record above its stack, where the stack's own overflow,
// which runs downwards, cannot reach it. A report of the overflow reads the
// task's name from there.
TaskHandle task_allocate(uint16_t stack_depth, void* stack_buffer) {
    const uint16_t bytes = stack_bytes(stack_depth);
    uint8_t* stack =
        static_cast<uint8_t*>(stack_buffer != nullptr ? stack_buffer : kernel_alloc(bytes));
    if (stack == nullptr) {
        return nullptr;
    }
    TaskHandle record = static_cast<TaskHandle>(kernel_alloc(sizeof(TaskControlBlock)));
    if (record == nullptr) {
        if (stack_buffer == nullptr) {
            kernel_free(stack);
        }
        return nullptr;
    }
    record->stack_base = stack;
    memset(record->stack_base, STACK_PAINT_BYTE, bytes);
    return record;
}

void task_record_init(TaskHandle record, const char* name, uint16_t priority) {
    strncpy(record->name, name, TASK_NAME_SIZE);
    record->name[TASK_NAME_SIZE - 1] = '\0';
    if (priority >= PRIORITY_LEVELS) {
        priority = PRIORITY_LEVELS - 1;
    }
    record->priority = priority;
    record->base_priority = priority;
    list_item_clear(&record->state_item);
    list_item_clear(&record->wait_item);
    record->state_item.owner = record;
    record->wait_item.key = static_cast<uint16_t>(PRIORITY_LEVELS - priority);
    record->wait_item.owner = record;
    record->hook = nullptr;
    record->held_mutexes = nullptr;
}

}  // namespace

int16_t task_create(TaskFunction task_function, const char* name, uint16_t stack_depth,
                    void* parameter, uint16_t priority, TaskHandle* handle_out, void* stack_buffer,
                    void* reserved) {
    if (!checked_task_call(__func__)) {
        return -1;
    }
    const CheckedOperation checked(__func__);
    (void)reserved;
    if (task_function == nullptr || stack_depth < MIN_STACK_WORDS ||
        stack_depth > MAX_STACK_WORDS) {
        return -1;
    }
    if (name == nullptr) {
        name = "";
    }
    TaskHandle record = task_allocate(stack_depth, stack_buffer);
    if (record == nullptr) {
        return -1;
    }
    // The top is the last whole word of the area, on an even address. On the
    // PC the area lies within one segment, so this is offset arithmetic there.
    const uintptr_t top_address =
        (reinterpret_cast<uintptr_t>(record->stack_base) + stack_bytes(stack_depth) - 2U) &
        ~uintptr_t{1};
    void* top = reinterpret_cast<void*>(top_address);
    task_record_init(record, name, priority);
    record->top_of_stack = port_init_task_frame(top, task_function, parameter);
    if (handle_out != nullptr) {
        *handle_out = record;
    }

    const CriticalState saved = enter_critical();
    ++task_count;
    if (current_task == nullptr) {
        current_task = record;
        if (task_count == 1) {
            kernel_lists_init();
        }
    } else if (scheduler_running == 0 && current_task->priority <= priority) {
        // The requested priority, before the clamp, as the first task is
        // chosen among equals by the latest creation.
        current_task = record;
    }
    if (record->priority > highest_created_priority) {
        highest_created_priority = record->priority;
    }
    record->creation_number = next_creation_number;
    ++next_creation_number;
    make_ready(record);
    TRACE_TASK_CREATED(record);
    exit_critical(saved);

    if (scheduler_running != 0 && current_task->priority < priority) {
        kernel_yield();
    }
    return 1;
}
