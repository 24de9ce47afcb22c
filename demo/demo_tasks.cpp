// The demonstration's printing tasks.
#include <stdio.h>

#include "demo/demo_tasks.h"
#include "kernel/scheduler.h"

void display_message(const char* text) {
    // Ticks that arrive meanwhile are counted and replayed at the unlock;
    // the flush gets the whole line out before another task may print.
    scheduler_lock();
    printf("%s", text);
    fflush(stdout);
    (void)scheduler_unlock();
}

void task_one_body(void* parameter) {
    (void)parameter;
    for (;;) {
        display_message("Task 1 is running ....\n");
        task_delay(1000);
    }
}

void task_two_body(void* parameter) {
    (void)parameter;
    for (;;) {
        display_message("Task 2 is running ....\n");
        task_delay(250);
    }
}
