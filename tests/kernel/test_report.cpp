// The task list report and the stack high-water mark, driven directly
// before the scheduler starts: the rows, their order, the lists' cursors
// afterwards, and the bounded form.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <ostream>

#include <string>
#include <vector>

#include "kernel/kernel_internal.h"
#include "kernel/task_control.h"
#include "kernel/task_report.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

// Compares the whole report with text put together from expected rows. The row helper formats a
// task as it stands when called, and the report helper allocates for the number of tasks at that
// moment, so tasks are set up before either is used. The delay helper briefly makes a task
// current, because the kernel's delay acts on the current task, and then puts the former one back.
class Report : public KernelTest {
  protected:
    static std::string row(TaskHandle task, char letter) {
        char text[64];
        snprintf(text, sizeof text, "%s\t\t%c\t%u\t%u\t%u\r\n", task->name, letter,
                 static_cast<unsigned>(task->priority),
                 static_cast<unsigned>(stack_unused_words(task->stack_base)),
                 static_cast<unsigned>(task->creation_number));
        return text;
    }
    static std::string report() {
        std::vector<char> buffer(report_buffer_bytes(task_count));
        kernel_task_table(buffer.data());
        return buffer.data();
    }
    static void delay(TaskHandle task, TickType wake) {
        const TaskHandle running = current_task;
        current_task = task;
        list_unlink(&task->state_item);
        delay_current_task_until(wake);
        current_task = running;
    }
};

// Ready tasks come first, from the highest priority down, then the delayed ones. Task 2 therefore
// comes after IDLE although its priority is 8.
TEST_F(Report, TheDemonstrationsThreeTasks) {
    TaskHandle task1 = make_task("Task 1", 9, 256);
    TaskHandle task2 = make_task("Task 2", 8, 256);
    TaskHandle idle = make_task("IDLE", 0, 256);
    delay(task2, 250);
    ASSERT_EQ(current_task, task1);
    EXPECT_EQ(report(), "\r\n" + row(task1, 'R') + row(idle, 'R') + row(task2, 'B'));
    EXPECT_EQ(row(task1, 'R'), "Task 1\t\tR\t9\t" + std::to_string(256 - 1) + "\t0\r\n")
        << "a task that has not run has all its stack free but its first frame";
}

TEST_F(Report, EveryListInItsOrderWithItsLetter) {
    TaskHandle ready = make_task("ready", 3);
    TaskHandle soon = make_task("soon", 2);
    TaskHandle later = make_task("later", 2);
    TaskHandle gone = make_task("gone", 1);
    TaskHandle resting = make_task("resting", 4);
    // Set before the delays, because it decides which list each wake time goes to: 60010 is still
    // ahead, while 100 is below 60000 and so belongs after the wrap. The later task is filed
    // first, so the expected order cannot come from the order of the calls.
    tick_count = 60000;
    delay(later, 100);  // after the wrap
    delay(soon, 60010);
    // A deleted task still has a row, with its own letter, for as long as it sits in the deleted
    // list.
    task_delete(gone);
    task_suspend(resting);
    EXPECT_EQ(report(), "\r\n" + row(ready, 'R') + row(soon, 'B') + row(later, 'B') +
                            row(gone, 'D') + row(resting, 'S'));
}

TEST_F(Report, AllReadyGivesOnlyReadyRows) {
    TaskHandle a = make_task("a", 1);
    TaskHandle b = make_task("b", 0);
    EXPECT_EQ(report(), "\r\n" + row(a, 'R') + row(b, 'R'));
}

// The walk over the ready lists cannot start at the highest priority given at creation. That is 3
// here, and starting there would leave out the task now at 7.
TEST_F(Report, ATaskRaisedAboveEveryCreationPriorityIsListed) {
    TaskHandle low = make_task("low", 1);
    TaskHandle raised = make_task("raised", 3);
    task_set_priority(raised, 7);
    ASSERT_EQ(highest_created_priority, 3);
    EXPECT_EQ(report(), "\r\n" + row(raised, 'R') + row(low, 'R'));
}

// Reporting moves the cursor of a list with several tasks one place on, as if by a full round and
// one step more. From T3 the steps go T1, T2, T3, T1; the rows are the last three and the cursor
// ends on T1. The next report starts from there and gives T3, T1, T2.
TEST_F(Report, TwoReportsInARowRotateTheOrderOfEachList) {
    TaskHandle t1 = make_task("T1", 4);
    TaskHandle t2 = make_task("T2", 4);
    TaskHandle t3 = make_task("T3", 4);
    // Ring T1 T2 T3, cursor on T3 (the last appended).
    ASSERT_EQ(ready_lists[4].cursor, &t3->state_item);
    EXPECT_EQ(report(), "\r\n" + row(t2, 'R') + row(t3, 'R') + row(t1, 'R'));
    EXPECT_EQ(ready_lists[4].cursor, &t1->state_item);
    EXPECT_EQ(report(), "\r\n" + row(t3, 'R') + row(t1, 'R') + row(t2, 'R'));
    EXPECT_EQ(ready_lists[4].cursor, &t2->state_item);
}

// Rows are written whole or not at all, and the size includes the terminating zero. The result is
// 1 only if the whole report fitted.
TEST_F(Report, TheBoundedFormNeverWritesPastItsSize) {
    TaskHandle a = make_task("alpha", 2);
    TaskHandle b = make_task("beta", 1);
    const std::string whole = "\r\n" + row(a, 'R') + row(b, 'R');
    const std::string first_row_only = "\r\n" + row(a, 'R');
    struct Case {
        size_t size;
        uint16_t complete;
        std::string text;
    };
    // Text of n characters needs n + 1 bytes. A size equal to the whole text is thus one short and
    // loses its last row, a size of 3 just holds the empty first line, and 2 leaves room for the
    // terminator but not for that line.
    const Case cases[] = {
        {whole.size() + 10, 1, whole},
        {whole.size() + 1, 1, whole},
        {whole.size(), 0, first_row_only},
        {first_row_only.size() + 1, 0, first_row_only},
        {first_row_only.size(), 0, "\r\n"},
        {3, 0, "\r\n"},
        {2, 0, ""},
        {1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size);
        // Both lists hold one task: the cursors do not change the order.
        std::vector<char> buffer(c.size + 8, '#');
        EXPECT_EQ(kernel_task_table_bounded(buffer.data(), static_cast<uint16_t>(c.size)),
                  c.complete);
        EXPECT_EQ(std::string(buffer.data()), c.text);
        // The eight bytes past the stated size must still hold their filler.
        for (size_t i = c.size; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], '#') << "written at " << i;
        }
    }
    char untouched = '#';
    // With a size of 0 there is no room even for a terminator, so the buffer must stay untouched.
    EXPECT_EQ(kernel_task_table_bounded(&untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST_F(Report, AReportLongerThanSixteenBitsOfTextIsWholeOnTheHost) {
    // Enough tasks with 15-character names for more than 65535 characters.
    std::vector<TaskHandle> tasks;
    std::string rows_after_first;
    // Starts at 2 for the line break before the first row; the terminator is not counted.
    size_t length = 2;
    // Stops only beyond 65636 characters, so a length kept in 16 bits would have wrapped.
    while (length <= 0x10000 + 100) {
        char name[TASK_NAME_SIZE];
        snprintf(name, sizeof name, "task%011u", static_cast<unsigned>(tasks.size()));
        tasks.push_back(make_task(name, 1, PORT_MIN_STACK_WORDS));
        length += row(tasks.back(), 'R').size();
    }
    // Ring in creation order, cursor on the last: the rows begin with the
    // second task and end with the first.
    for (size_t i = 1; i < tasks.size(); ++i) {
        rows_after_first += row(tasks[i], 'R');
    }
    const std::string text = report();
    EXPECT_EQ(text.size(), length);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of this length.
    EXPECT_TRUE(text == "\r\n" + rows_after_first + row(tasks[0], 'R'));
}

// The lists are set up with the first task, so until then the delayed pointers are null and the
// list cursors lead nowhere. The report must give its first line without following them.
TEST_F(Report, BeforeAnyTaskExistsTheReportIsTheEmptyFirstLine) {
    ASSERT_EQ(delayed_list, nullptr);
    EXPECT_EQ(report(), "\r\n");
    char bounded[8];
    EXPECT_EQ(kernel_task_table_bounded(bounded, sizeof bounded), 1);
    EXPECT_STREQ(bounded, "\r\n");
    EXPECT_EQ(scheduler_lock_depth, 0);
}

TEST_F(Report, TheReportGivesTheSchedulerLockBack) {
    (void)make_task("a", 2);
    (void)report();
    // A depth left above 0 would keep later ticks and switches deferred.
    EXPECT_EQ(scheduler_lock_depth, 0);
}

// The expected count is the painted bytes divided by the word size, rounded down.
struct PaintCase {
    size_t painted_bytes;
    uint16_t expected_words;
};

std::ostream& operator<<(std::ostream& out, const PaintCase& c) {
    return out << c.painted_bytes << " painted bytes";
}

class StackUnused : public KernelTest, public ::testing::WithParamInterface<PaintCase> {};

// One byte is cleared and the paint goes on above it, so the count has to stop at the first
// unpainted byte and not add up all the paint. With 3 * W - 1 bytes painted, the third word is
// incomplete and the result is 2.
TEST_P(StackUnused, CountsWholeWordsOfPaintFromTheBase) {
    std::vector<uint8_t> stack(4 * PORT_STACK_WORD_BYTES + 16, STACK_PAINT_BYTE);
    stack[GetParam().painted_bytes] = 0x00;
    EXPECT_EQ(stack_unused_words(stack.data()), GetParam().expected_words);
}

constexpr size_t W = PORT_STACK_WORD_BYTES;

INSTANTIATE_TEST_SUITE_P(Depths, StackUnused,
                         ::testing::Values(PaintCase{0, 0}, PaintCase{1, 0}, PaintCase{W - 1, 0},
                                           PaintCase{W, 1}, PaintCase{W + 1, 1},
                                           PaintCase{3 * W - 1, 2}, PaintCase{4 * W, 4}));

TEST_F(Report, AStackUsedToItsLowestByteHasNoFreeWords) {
    TaskHandle task = make_task("full", 2, PORT_MIN_STACK_WORDS);
    // Clears from the base upwards and leaves the top 64 bytes alone. The count starts at the
    // base, so they do not affect it.
    memset(task->stack_base, 0, PORT_MIN_STACK_WORDS * PORT_STACK_WORD_BYTES - 64);
    EXPECT_EQ(stack_unused_words(task->stack_base), 0);
    task->stack_base[0] = STACK_PAINT_BYTE;
    EXPECT_EQ(stack_unused_words(task->stack_base), 0) << "one byte is not a word";
}

}  // namespace
