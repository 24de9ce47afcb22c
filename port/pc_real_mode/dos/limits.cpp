// Size limits of the DOS build that the compiler checks: every task costs a
// record from the 64 KB segment that all tasks share.
#include "entry_constants.h"
#include "kernel/task.h"

using namespace tick86::kernel;

// 84: the last 4 name the mutex a task waits for, so that its loan to the
// holder ends with its wait.
static_assert(sizeof(TaskControlBlock) <= 84, "a task record takes at most 84 bytes on DOS");
// The entry check (entry_check.S) reads stack_base through current_task.
static_assert(__builtin_offsetof(TaskControlBlock, stack_base) == PORT_TASK_STACK_BASE_OFFSET);
