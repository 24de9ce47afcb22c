// The traced demonstration's tasks and run; see trace_demo.h.
#include "demo/trace_demo.h"

#include "demo/demo_tasks.h"
#include "kernel/scheduler.h"

namespace {

// Below both printing tasks, so at the last tick they print first.
constexpr uint16_t STOPPER_PRIORITY = 1;

bool stopped_by_stopper = false;

void stopper_body(void* parameter) {
    (void)parameter;
    task_delay(TRACE_DEMO_TICKS);
    stopped_by_stopper = true;
    scheduler_stop();
}

}  // namespace

bool trace_demo_run() {
    // The same tasks, names, depths and priorities as the demo's main.
    if (task_create(task_one_body, "Task 1", 256, nullptr, 9, nullptr, nullptr, nullptr) != 1 ||
        task_create(task_two_body, "Task 2", 256, nullptr, 8, nullptr, nullptr, nullptr) != 1 ||
        task_create(stopper_body, "Stopper", 256, nullptr, STOPPER_PRIORITY, nullptr, nullptr,
                    nullptr) != 1) {
        return false;
    }
    scheduler_start();
    return stopped_by_stopper;
}
