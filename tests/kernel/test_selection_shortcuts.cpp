// The two shortcuts around a selection. The quiet tick (kernel_tick_quiet),
// which the PC's tick entry tries before it saves a frame: when it takes a
// tick, the kernel must be left exactly as kernel_tick followed by
// task_select_next leaves it. The in-place selection of a yield after a
// wake-up (task_select_keeps_current_irqoff): when it is made, the kernel must be
// left exactly as task_select_next leaves it. When either declines, it must
// have changed nothing, since the full path follows.
#include <vector>

#include "tests/kernel/kernel_core_fixture.h"
#include "tests/support/interrupts_disabled.h"

using namespace tick86::kernel;

namespace {

using Tasks = std::vector<TaskHandle>;

// Everything either path may change.
struct KernelPicture {
    TickType tick_count;
    uint16_t tick_wrap_count;
    uint16_t ticks_while_locked;
    uint16_t switch_deferred;
    TickType earliest_wake_time;
    uint16_t ready_priority_ceiling;
    TaskHandle current_task;
    List* delayed_list;
    Tasks delayed;
    std::vector<Tasks> ready;
    std::vector<ListItem*> cursors;

    bool operator==(const KernelPicture&) const = default;
};

Tasks members(List* list) {
    Tasks tasks;
    for (ListItem* item = list->sentinel.next; item != list_end(list); item = item->next) {
        tasks.push_back(task_of(item));
    }
    return tasks;
}

KernelPicture picture() {
    KernelPicture seen{tick_count,
                       tick_wrap_count,
                       ticks_while_locked,
                       switch_deferred,
                       earliest_wake_time,
                       ready_priority_ceiling,
                       current_task,
                       delayed_list,
                       members(delayed_list),
                       {},
                       {}};
    for (List& list : ready_lists) {
        seen.ready.push_back(members(&list));
        seen.cursors.push_back(list.cursor);
    }
    return seen;
}

// Runs a shortcut as the port finds the kernel, with the scheduler running
// (unless a test says otherwise); the fixtures' tasks are made with it
// stopped, so that none is switched to. Gives whether it was taken.
bool run_shortcut(bool (*shortcut)(), uint16_t running_flag = 1) {
    scheduler_running = running_flag;
    // Both run inside the port's handlers, with interrupts disabled.
    const bool taken = with_interrupts_disabled(shortcut);
    scheduler_running = 0;
    return taken;
}

// The full path follows a shortcut that declines: it must change nothing.
void expect_declined_untouched(bool (*shortcut)(), uint16_t running_flag) {
    const KernelPicture before = picture();
    EXPECT_FALSE(run_shortcut(shortcut, running_flag));
    EXPECT_EQ(picture(), before);
}

class QuietTick : public KernelCore {
  protected:
    void SetUp() override {
        KernelCore::SetUp();
        running = make_task("running", 3);
        low = make_task("low", 1);
        make_current(running);
        tick_count = 100;
        earliest_wake_time = 0xFFFF;
    }

    // A tick the quiet path must take: what it leaves is what the full
    // tick leaves from the same state.
    void expect_taken() {
        const KernelPicture before = picture();
        ASSERT_TRUE(run_shortcut(kernel_tick_quiet));
        const KernelPicture quiet = picture();
        KernelPicture expected = before;
        expected.tick_count = static_cast<TickType>(before.tick_count + 1);
        EXPECT_EQ(quiet, expected) << "the quiet tick changed more than the count";

        tick_count = before.tick_count;
        scheduler_running = 1;
        kernel_tick();
        task_select_next();
        scheduler_running = 0;
        EXPECT_EQ(picture(), quiet) << "the full tick leaves another state";
    }

    // A tick the quiet path must leave to the full one, untouched.
    static void expect_declined(uint16_t running_flag = 1) {
        expect_declined_untouched(kernel_tick_quiet, running_flag);
    }

    TaskHandle running = nullptr;
    TaskHandle low = nullptr;
};

TEST_F(QuietTick, TheRunningTaskAloneAtTheTopAndNoWakeUpDueIsQuiet) {
    expect_taken();  // to 101
    TaskHandle sleeper = make_task("sleeper", 5);
    make_current(running);
    file_delayed(delayed_list, sleeper, 103);
    earliest_wake_time = 103;
    ready_priority_ceiling = 3;  // as the selection after the sleeper's delay left it
    expect_taken();              // to 102
    expect_declined();           // 103 wakes the sleeper
}

TEST_F(QuietTick, TheIdleLikeTaskAloneAtPriorityZeroIsQuiet) {
    TaskHandle bottom = make_task("bottom", 0);
    file_suspended(running);
    file_suspended(low);
    ready_priority_ceiling = 0;
    make_current(bottom);
    expect_taken();
}

TEST_F(QuietTick, EveryTickThatWakesSwitchesOrCountsOtherwiseIsDeclined) {
    // A wake-up due, and one merely possible (a stale earliest tick).
    earliest_wake_time = 101;
    expect_declined();
    earliest_wake_time = 0;
    expect_declined();
    earliest_wake_time = 0xFFFF;

    // The wrap of the count exchanges the delayed lists.
    tick_count = 0xFFFF;
    expect_declined();
    tick_count = 0xFFFE;
    expect_declined();  // reaches 0xFFFF, the earliest tick there can be
    tick_count = 100;

    // The lock: the tick is counted apart and the selection deferred.
    scheduler_lock_depth = 1;
    expect_declined();
    scheduler_lock_depth = 0;

    // The scheduler not running.
    expect_declined(0);

    expect_taken();
}

TEST_F(QuietTick, ASelectionThatWouldChangeAnythingIsDeclined) {
    // A second task at the running one's priority: round robin.
    TaskHandle other = make_task("other", 3);
    make_current(running);
    expect_declined();
    file_suspended(other);

    // A higher task readied without a switch (by an interrupt handler
    // whose request was not followed).
    TaskHandle high = make_task("high", 6);
    make_current(running);
    ASSERT_EQ(ready_priority_ceiling, 6);
    expect_declined();
    file_suspended(high);

    // A ceiling left above the running task's priority: the walk down.
    expect_declined();
    ready_priority_ceiling = 3;

    // The cursor on the end marker: the step moves it.
    ready_lists[3].cursor = list_end(&ready_lists[3]);
    expect_declined();
    make_current(running);

    expect_taken();

    // The running task out of its ready list, another alone there (it has
    // blocked; the switch is owed).
    TaskHandle successor = make_task("successor", 3);
    make_current(running);
    file_suspended(running);
    ASSERT_EQ(ready_lists[3].member_count, 1);
    ASSERT_EQ(task_of(ready_lists[3].sentinel.next), successor);
    expect_declined();
}

// --- the in-place selection of a yield ------------------------------------------------------

class SelectInPlace : public KernelCore {
  protected:
    void SetUp() override {
        KernelCore::SetUp();
        running = make_task("running", 3);
        make_current(running);
    }

    // Readies a task as a wake-up does, behind the cursor of its list,
    // while the running task stays current (a creation before the start
    // would name the new task to run first).
    TaskHandle woken(const char* name, uint16_t priority) {
        TaskHandle const was_running = current_task;
        TaskHandle task = make_task(name, priority);
        current_task = was_running;
        list_unlink(&task->state_item);
        make_ready(task);
        return task;
    }

    void expect_made() {
        const KernelPicture before = picture();
        ASSERT_TRUE(run_shortcut(task_select_keeps_current_irqoff));
        const KernelPicture in_place = picture();
        EXPECT_EQ(in_place.current_task, running);

        restore(before);
        scheduler_running = 1;
        task_select_next();
        scheduler_running = 0;
        EXPECT_EQ(picture(), in_place) << "the full selection leaves another state";
    }

    static void expect_declined(uint16_t running_flag = 1) {
        expect_declined_untouched(task_select_keeps_current_irqoff, running_flag);
    }

    // Only the cursors move on the in-place path; they are put back before
    // the full selection runs from the same state.
    static void restore(const KernelPicture& before) {
        for (size_t i = 0; i < before.cursors.size(); ++i) {
            ready_lists[i].cursor = before.cursors[i];
        }
        current_task = before.current_task;
    }

    TaskHandle running = nullptr;
};

TEST_F(SelectInPlace, AnEqualWaiterWokenBehindTheOnlyOtherTaskIsPassedOver) {
    (void)woken("waiter", 3);
    expect_made();
    // The next step, at the next yield or tick, reaches the waiter.
    scheduler_running = 1;
    task_select_next();
    scheduler_running = 0;
    EXPECT_STREQ(current_task->name, "waiter");
}

TEST_F(SelectInPlace, EverySelectionThatWouldSwitchOrNeedsThePortIsDeclined) {
    // A third task at the priority: the step reaches it, not the caller.
    TaskHandle other = make_task("other", 3);
    make_current(running);
    TaskHandle waiter = woken("waiter", 3);
    expect_declined();
    file_suspended(other);
    file_suspended(waiter);
    make_current(running);

    // A waiter of higher priority.
    TaskHandle high = woken("high", 6);
    expect_declined();
    file_suspended(high);

    // The ceiling's list has emptied: the walk down is the full path's.
    ASSERT_EQ(ready_priority_ceiling, 6);
    expect_declined();
    ready_priority_ceiling = 3;

    // The lock (the switch is deferred) and the scheduler not running.
    (void)woken("equal", 3);
    scheduler_lock_depth = 1;
    expect_declined();
    scheduler_lock_depth = 0;
    expect_declined(0);

    expect_made();
}

}  // namespace
