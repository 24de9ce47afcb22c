// Printing from tasks, shared by the examples.
//
// Every task shares one C library (on the PC, DOS is not reentrant; on the
// host, every task runs on one thread), so a task prints only with the
// scheduler locked: ticks that come meanwhile are counted and replayed when
// it is unlocked, and no other task can run in the middle of a line.
#ifndef TICK86_EXAMPLES_COMMON_CONSOLE_H
#define TICK86_EXAMPLES_COMMON_CONSOLE_H

// printf, as one unit, flushed.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The kernel's task table: one row per task with its name, state letter
// (R ready or running, B delayed or waiting with a time limit, S suspended or
// waiting without one, D deleted), priority, free stack words and number.
void console_print_task_table();

#endif
