// The demonstration program: two printing tasks and the scheduler. It reads
// no input, ignores its command line and runs until stopped from outside.
#include "demo/demo_tasks.h"
#include "kernel/scheduler.h"

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    (void)task_create(task_one_body, "Task 1", 256, nullptr, 9, nullptr, nullptr, nullptr);
    (void)task_create(task_two_body, "Task 2", 256, nullptr, 8, nullptr, nullptr, nullptr);
    scheduler_start();
    // Reached only when the idle task cannot be created or a task ended the
    // scheduler.
    return 1;
}
