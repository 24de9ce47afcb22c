// The task list report and the stack high-water mark.
//
// The report is built under the scheduler lock, so no list it walks can
// change under it and no other task can start a report and reuse the row
// buffer meanwhile. Each list is walked with list_step_owner, as selection
// walks it: every visited list's cursor ends one item further on, so two
// reports in a row list a priority's tasks in orders rotated by one.
//
// Every ready list is visited, from the top priority down. Visiting only
// those up to highest_created_priority would leave out a ready task whose
// priority was raised after its creation above every creation priority; the
// lists above it are otherwise empty and add nothing.
#include <stdio.h>
#include <string.h>

#include "kernel/kernel_internal.h"
#include "kernel/scheduler.h"
#include "kernel/task_report.h"

using namespace tick86::kernel;

namespace {

// Shared by every report: only one can run at a time (scheduler lock).
char report_row_buffer[50];

static_assert(sizeof report_row_buffer > REPORT_ROW_MAX);

// Where the rows go. An unbounded sink has capacity 0; its text may outgrow
// 16 bits on the host, so the length is counted in size_t.
struct ReportSink {
    char* buffer;
    uint16_t capacity;
    size_t length;
    uint16_t complete;
};

void sink_append(ReportSink* sink, const char* text) {
    if (sink->complete == 0) {
        // Cut short already: a later, shorter row must not fill the gap.
        return;
    }
    const size_t text_length = strlen(text);
    if (sink->capacity != 0 && sink->length + text_length + 1 > sink->capacity) {
        sink->complete = 0;
        return;
    }
    memcpy(sink->buffer + sink->length, text, text_length + 1);
    sink->length += text_length;
}

void task_table_rows(ReportSink* sink, List* list, char state_letter) {
    const TaskHandle first = static_cast<TaskHandle>(list_step_owner(list));
    TaskHandle task = nullptr;
    do {
        task = static_cast<TaskHandle>(list_step_owner(list));
        const uint16_t free_words = stack_unused_words(task->stack_base);
        snprintf(report_row_buffer, sizeof report_row_buffer, "%s\t\t%c\t%u\t%u\t%u\r\n",
                 task->name, state_letter, static_cast<unsigned>(task->priority),
                 static_cast<unsigned>(free_words), static_cast<unsigned>(task->creation_number));
        sink_append(sink, report_row_buffer);
    } while (task != first);
}

void rows_if_any(ReportSink* sink, List* list, char state_letter) {
    // Until the first task is created the delayed-list pointers are null.
    if (list != nullptr && !list_is_empty(list)) {
        task_table_rows(sink, list, state_letter);
    }
}

void build_report(ReportSink* sink) {
    kernel_lock();
    sink->buffer[0] = '\0';
    sink_append(sink, "\r\n");
    for (uint16_t level = PRIORITY_LEVELS; level > 0; --level) {
        rows_if_any(sink, &ready_lists[level - 1], 'R');
    }
    rows_if_any(sink, delayed_list, 'B');
    rows_if_any(sink, wrapped_delayed_list, 'B');
    rows_if_any(sink, &deleted_task_list, 'D');
    rows_if_any(sink, &suspended_list, 'S');
    (void)kernel_unlock();
}

}  // namespace

void kernel_task_table(char* buffer) {
    if (buffer == nullptr) {
        return;
    }
    ReportSink sink = {buffer, 0, 0, 1};
    build_report(&sink);
}

uint16_t kernel_task_table_bounded(char* buffer, uint16_t buffer_size) {
    if (buffer == nullptr || buffer_size == 0) {
        return 0;
    }
    ReportSink sink = {buffer, buffer_size, 0, 1};
    build_report(&sink);
    return sink.complete;
}

// Reads the painted low end of stacks that may be live, on purpose: the
// bytes below a running task's frames are not variables of any function.
__attribute__((no_sanitize_address)) uint16_t stack_unused_words(const uint8_t* stack_base) {
    uint32_t painted_bytes = 0;
    const uint8_t* p = stack_base;
    port_stack_scan_begin();
    // No bound of its own: the initial frame at the top of every stack holds
    // bytes other than the paint.
    while (*p == STACK_PAINT_BYTE) {
        ++painted_bytes;
        ++p;
    }
    port_stack_scan_end();
    return static_cast<uint16_t>(painted_bytes / PORT_STACK_WORD_BYTES);
}
