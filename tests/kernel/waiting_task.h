// Puts tasks into the waiting states that the queue layer's blocking calls
// leave them in, without a running scheduler: the test names the task that
// "runs" for the length of one kernel call.
#ifndef TICK86_TESTS_KERNEL_WAITING_TASK_H
#define TICK86_TESTS_KERNEL_WAITING_TASK_H

#include <algorithm>
#include <type_traits>
#include <vector>

#include "kernel/kernel_state.h"
#include "kernel/wait_list.h"
#include "tests/support/kernel_fixture.h"

// `task` (ready) joins `wait_list` as if it were running and had called
// task_wait_on_list; current_task is left as it was.
inline void wait_as(TaskHandle task, List* wait_list, TickType wait_ticks) {
    const TaskHandle running = tick86::kernel::current_task;
    tick86::kernel::current_task = task;
    tick86::kernel::task_wait_on_list(wait_list, wait_ticks);
    tick86::kernel::current_task = running;
}

// Runs `call` with `task` as current_task, then puts the running task back.
template <typename Call>
auto as_running(TaskHandle task, Call call) {
    const TaskHandle running = tick86::kernel::current_task;
    tick86::kernel::current_task = task;
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        tick86::kernel::current_task = running;
    } else {
        auto result = call();
        tick86::kernel::current_task = running;
        return result;
    }
}

inline bool holds(const List* list, TaskHandle task) {
    const std::vector<TaskHandle> tasks = list_tasks(list);
    return std::find(tasks.begin(), tasks.end(), task) != tasks.end();
}

#endif
