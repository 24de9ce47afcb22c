// The task list report: one text row per task with its name, a letter for
// the list it is in (R ready, B delayed or waiting with a time limit,
// D deleted, S suspended or waiting without one), its priority, the stack it
// has never touched and its creation number.
#ifndef TICK86_KERNEL_TASK_REPORT_H
#define TICK86_KERNEL_TASK_REPORT_H

#include <stdint.h>

#include "kernel/task_record.h"

namespace tick86 {

// The longest row: a 15-character name, three 5-digit numbers, the letter,
// five tabs, CR LF.
inline constexpr uint16_t REPORT_ROW_MAX = 38;

// Bytes a report of `tasks` tasks may need: the empty first line, the rows
// and the terminator.
constexpr uint32_t report_buffer_bytes(uint16_t tasks) {
    return 3U + static_cast<uint32_t>(REPORT_ROW_MAX) * tasks;
}

}  // namespace tick86

// Writes the report into `buffer`, which must hold report_buffer_bytes of
// kernel_task_count() tasks; nothing guards its end (a null buffer gets
// nothing). Task level only: it
// takes the scheduler lock, and giving it back may switch tasks.
void kernel_task_table(char* buffer);

// The same report, never writing more than `buffer_size` bytes (terminator
// included). Rows that do not fit whole are left out, with every row after
// them. Gives 1 when the whole report fitted, 0 when it was cut short (and
// when the buffer is null or of size 0, which get nothing).
uint16_t kernel_task_table_bounded(char* buffer, uint16_t buffer_size);

// The stack a task has never touched, in stack-depth words (the unit of
// task_create's depth on every port): whole words from stack_base upward
// that still hold STACK_PAINT_BYTE.
uint16_t stack_unused_words(const uint8_t* stack_base);

#endif
