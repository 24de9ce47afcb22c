#include "examples/common/console.h"

#include <stdarg.h>
#include <stdio.h>

#include "kernel/scheduler.h"

namespace {

// Room for the examples' tasks with some to spare.
constexpr uint16_t TABLE_TASKS = 8;
char table[tick86::report_buffer_bytes(TABLE_TASKS)];

}  // namespace

void console_print(const char* format, ...) {
    scheduler_lock();
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    fflush(stdout);
    (void)scheduler_unlock();
}

void console_print_task_table() {
    // The table is taken under its own lock; printing it needs the lock too.
    kernel_task_table_bounded(table, sizeof table);
    console_print("%s", table);
}
