// Size limits of the DOS build that the compiler checks: every task costs a
// record from the 64 KB segment that all tasks share.
#include "entry_constants.h"
#include "kernel/kernel_state.h"

using namespace tick86::kernel;

static_assert(sizeof(TaskControlBlock) <= 80, "a task record takes at most 80 bytes on DOS");
// The entry check (entry_check.S) reads stack_base through current_task.
static_assert(__builtin_offsetof(TaskControlBlock, stack_base) == PORT_TASK_STACK_BASE_OFFSET);
