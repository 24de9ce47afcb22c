// The demonstration's printing tasks.
#include <stdio.h>

#include "demo/demo_tasks.h"
#include "kernel/scheduler.h"

void display_message(const char* text) {
    // On the PC printing needs no lock (each call takes the scheduler lock
    // for its own work); on the host the tasks share glibc's streams in one
    // thread, and do. The lock also keeps the line and its flush together,
    // so the line is out before another task prints. Ticks that arrive
    // meanwhile are counted and replayed at the unlock.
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
