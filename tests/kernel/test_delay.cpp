// Delays: where task_delay and task_delay_periodic file the calling task,
// the periodic decision as a table, and wake-ups at the exact tick. The
// scheduler is not running: each delay is called as a running task calls
// it, with its closing yield held back (before the start a delay does
// nothing at all).
#include "tests/kernel/kernel_core_fixture.h"

using namespace tick86::kernel;

namespace {

// Runs a delay call as the running task makes it: scheduler_running is 1,
// and an outer level of the lock turns its closing yield into a noted
// switch, which is then dropped with that level. The list work is the same.
template <class Call>
void as_running_task(Call call) {
    scheduler_running = 1;
    scheduler_lock();
    call();
    // The level is taken off by hand, since scheduler_unlock would act on the noted switch instead
    // of leaving it to be dropped. A call that takes and releases the lock evenly thus ends at
    // depth 0, which the tests check.
    --scheduler_lock_depth;
    switch_deferred = 0;
    scheduler_running = 0;
}

using Delay = KernelCore;
using Tasks = std::vector<TaskHandle>;

// Where the state_item should be after the call: still in its ready list, among the wake-ups of
// the present cycle of the tick count, or among those that come after its next wrap.
enum class Filed { ready, delayed, wrapped };

const char* filed_name(Filed filed) {
    switch (filed) {
        case Filed::ready:
            return "ready";
        case Filed::delayed:
            return "delayed";
        case Filed::wrapped:
            return "wrapped";
    }
    return "?";
}

// The delayed lists are looked up through the kernel's present pointers, so call this after the
// step under test, not before it.
List* list_of(Filed filed, uint16_t priority) {
    switch (filed) {
        case Filed::ready:
            return &ready_lists[priority];
        case Filed::delayed:
            return delayed_list;
        case Filed::wrapped:
            return wrapped_delayed_list;
    }
    return nullptr;
}

// The stored field is the expected value of the caller's variable after the call, and also the key
// if the task was filed. It is previous plus period in 16 bits: 0xFF00 + 0x0200 gives 0x0100.
struct PeriodicCase {
    TickType previous;
    TickType period;
    TickType now;
    TickType stored;
    Filed filed;
};

// GoogleTest finds this by argument type and prints a failing case in these words instead of as
// raw bytes.
void PrintTo(const PeriodicCase& c, std::ostream* out) {
    *out << "previous " << c.previous << " period " << c.period << " now " << c.now << " -> "
         << c.stored << " " << filed_name(c.filed);
}

class PeriodicDecision : public KernelCore, public ::testing::WithParamInterface<PeriodicCase> {};

TEST_P(PeriodicDecision, StoresTheNextWakeUpAndDelaysOnlyIfItIsStillAhead) {
    const PeriodicCase& c = GetParam();
    TaskHandle task = make_task("periodic", 3);
    make_current(task);
    // The count is set directly, without ticks, so no wake-up work runs before the call under
    // test.
    tick_count = c.now;
    TickType previous = c.previous;

    as_running_task([&] { task_delay_periodic(&previous, c.period); });

    // The variable moves on by one period even when the wake-up has passed and the task stays
    // ready.
    EXPECT_EQ(previous, c.stored);
    EXPECT_EQ(task->state_item.home_list, list_of(c.filed, 3));
    // A task that stays ready was not filed under a wake-up, so its key tells nothing about this
    // call.
    if (c.filed != Filed::ready) {
        EXPECT_EQ(task->state_item.key, c.stored);
    }
    // Only a wake-up in the present cycle lowers the earliest wake-up tick.
    EXPECT_EQ(earliest_wake_time, c.filed == Filed::delayed ? c.stored : TickType{0xFFFF});
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_EQ(tick_count, c.now);
    EXPECT_TRUE(kernel_lists_sound());
}

// Comparing the wake-up with the count alone is not enough; each must also be compared with the
// previous wake-up to see whether it has wrapped. With previous 0xFF00, period 0x0200 and count
// 0x0050, both have wrapped and 0x0100 is still ahead, so the task is delayed. With period 0x0050
// and count 0x0010, the wake-up 0xFF50 is the larger number, yet it passed before the wrap, so the
// task stays ready.
INSTANTIATE_TEST_SUITE_P(Table, PeriodicDecision,
                         ::testing::Values(
                             // The count has not wrapped since the previous wake-up.
                             PeriodicCase{1000, 250, 1100, 1250, Filed::delayed},
                             PeriodicCase{1000, 250, 1000, 1250, Filed::delayed},
                             PeriodicCase{1000, 250, 1249, 1250, Filed::delayed},
                             PeriodicCase{1000, 250, 1250, 1250,
                                          Filed::ready},  // equal counts as passed
                             PeriodicCase{1000, 250, 1300, 1250, Filed::ready},
                             PeriodicCase{0xFFF0, 0x000F, 0xFFF0, 0xFFFF, Filed::delayed},
                             PeriodicCase{5, 0, 5, 5, Filed::ready},
                             // The wake-up has wrapped, the count has not.
                             PeriodicCase{0xFF00, 0x0200, 0xFF80, 0x0100, Filed::wrapped},
                             PeriodicCase{0x8000, 0x9000, 0x8001, 0x1000, Filed::wrapped},
                             // Both have wrapped.
                             PeriodicCase{0xFF00, 0x0200, 0x0050, 0x0100, Filed::delayed},
                             PeriodicCase{0xFF00, 0x0200, 0x0100, 0x0100, Filed::ready},
                             PeriodicCase{0xFF00, 0x0200, 0x0150, 0x0100, Filed::ready},
                             // The count has wrapped, the wake-up has not: long passed.
                             PeriodicCase{0xFF00, 0x0050, 0x0010, 0xFF50, Filed::ready}));

TEST_F(Delay, PeriodicLoopThatFellBehindCatchesUpOnePeriodPerCall) {
    TaskHandle task = make_task("periodic", 3);
    make_current(task);
    tick_count = 1600;
    TickType previous = 1000;

    // At tick 1600 the wake-ups 1250 and 1500 have passed, so the first two calls return with the
    // task still ready and current. The third reaches 1750, which is ahead, and files it.
    const TickType expected[] = {1250, 1500, 1750};
    for (TickType wake : expected) {
        as_running_task([&] { task_delay_periodic(&previous, 250); });
        EXPECT_EQ(previous, wake);
    }
    EXPECT_EQ(task->state_item.home_list, delayed_list);
    EXPECT_EQ(task->state_item.key, 1750);
}

// The last field is the expected earliest_wake_time, which must be the lower of the old value and
// a new wake-up in the present cycle.
struct DelayCase {
    TickType now;
    TickType ticks;
    TickType earlier_sleeper;  // 0: none filed
    Filed filed;
    TickType wake;
    TickType earliest_after;
};

void PrintTo(const DelayCase& c, std::ostream* out) {
    *out << "now " << c.now << " + " << c.ticks << " -> " << filed_name(c.filed) << " " << c.wake;
}

class DelayFiling : public KernelCore, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayFiling, FilesTheTaskByItsWakeUpTick) {
    const DelayCase& c = GetParam();
    TaskHandle task = make_task("delayed", 3);
    TaskHandle other = make_task("other", 3);
    if (c.earlier_sleeper != 0) {
        file_delayed(delayed_list, other, c.earlier_sleeper);
        // file_delayed leaves this global alone, so it is set here to match the list. Without a
        // sleeper it keeps its starting value, 0xFFFF.
        earliest_wake_time = c.earlier_sleeper;
    }
    make_current(task);
    tick_count = c.now;

    as_running_task([&] { task_delay(c.ticks); });

    EXPECT_EQ(task->state_item.home_list, list_of(c.filed, 3));
    EXPECT_EQ(task->state_item.key, c.wake);
    EXPECT_EQ(earliest_wake_time, c.earliest_after);
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_EQ(tick_count, c.now);
    EXPECT_TRUE(kernel_lists_sound());
}

// A sum past 0xFFFF is cut to 16 bits and belongs to the next cycle: 0xFFF0 + 0x20 gives 0x0010,
// and the earliest wake-up tick stays as it was. The longest delay, 0xFFFF from tick 5, wakes at
// 4, one tick short of a full cycle. The last two cases stand on either side of the wrap.
INSTANTIATE_TEST_SUITE_P(
    Table, DelayFiling,
    ::testing::Values(DelayCase{100, 250, 0, Filed::delayed, 350, 350},
                      DelayCase{100, 250, 200, Filed::delayed, 350, 200},
                      DelayCase{100, 250, 400, Filed::delayed, 350, 350},
                      DelayCase{0xFFF0, 0x20, 0, Filed::wrapped, 0x0010, 0xFFFF},
                      DelayCase{0xFFF0, 0x20, 0xFFF8, Filed::wrapped, 0x0010, 0xFFF8},
                      DelayCase{5, 0xFFFF, 0, Filed::wrapped, 4, 0xFFFF},
                      DelayCase{0xFFFE, 1, 0, Filed::delayed, 0xFFFF, 0xFFFF},
                      DelayCase{0xFFFF, 1, 0, Filed::wrapped, 0, 0xFFFF}));

TEST_F(Delay, AWakeUpAtThePresentTickIsFiledInThePresentCycle) {
    TaskHandle task = make_task("waiter", 3);
    make_current(task);
    tick_count = 100;
    scheduler_lock();
    // The function called next files the state_item itself, so the item must be out of its ready
    // list first.
    list_unlink(&task->state_item);

    // The wake-up equals the count. Only a wake-up below the count belongs to the next cycle, so
    // this one must not be taken for a wrapped one.
    delay_current_task_until(100);

    EXPECT_EQ(task->state_item.home_list, delayed_list);
    EXPECT_EQ(earliest_wake_time, 100);
    (void)scheduler_unlock();
}

TEST_F(Delay, ADelayedTaskIsReadyAgainAtTheTickThatReachesItsWakeUp) {
    TaskHandle task = make_task("delayed", 3);
    make_current(task);
    tick_count = 100;
    as_running_task([&] { task_delay(250); });

    // The count goes from 100 to 349, one short of the wake-up at 350, so a task woken a tick
    // early would show here.
    tick_times(249);
    EXPECT_EQ(task->state_item.home_list, delayed_list);
    kernel_tick();
    EXPECT_EQ(tick_count, 350);
    EXPECT_EQ(task->state_item.home_list, &ready_lists[3]);
}

TEST_F(Delay, ADelayAcrossTheWrapWakesAfterIt) {
    TaskHandle task = make_task("delayed", 3);
    make_current(task);
    tick_count = 0xFFF0;
    as_running_task([&] { task_delay(0x20); });

    // The first 16 ticks bring the count from 0xFFF0 to 0, and 15 more to 0x000F, one short of the
    // wake-up at 0x0010.
    tick_times(0x1F);
    EXPECT_EQ(tick_count, 0x000F);
    EXPECT_EQ(tick_wrap_count, 1);
    // The task was filed for the cycle after the wrap. That cycle is now the present one, so
    // delayed_list is where it must be found.
    EXPECT_EQ(task->state_item.home_list, delayed_list);
    kernel_tick();
    EXPECT_EQ(task->state_item.home_list, &ready_lists[3]);
}

TEST_F(Delay, DelayOfZeroTouchesNoListAndNotTheLock) {
    TaskHandle task = make_task("task", 3);
    (void)make_task("other", 3);  // a selection would move on to it
    make_current(task);
    const Tasks ready_before = list_tasks(&ready_lists[3]);
    // A wanted switch that any unlock would settle and clear.
    switch_deferred = 1;

    // Called without as_running_task, which clears switch_deferred itself and would hide an unlock
    // made by the delay.
    task_delay(0);

    EXPECT_EQ(switch_deferred, 1);
    EXPECT_EQ(scheduler_lock_depth, 0);
    EXPECT_EQ(list_tasks(&ready_lists[3]), ready_before);
    EXPECT_EQ(ready_lists[3].cursor, &task->state_item);
    EXPECT_EQ(current_task, task);
}

TEST_F(Delay, TwoTasksDelayedToTheSameTickWakeInFilingOrder) {
    TaskHandle stays = make_task("stays", 3);
    TaskHandle first = make_task("first", 3);
    TaskHandle second = make_task("second", 3);
    tick_count = 10;
    // The task created later is delayed first, so the order checked below can come only from the
    // filing, not from the creation. Both wake at 10 + 5 = 15, and the later of two equal keys
    // goes behind.
    make_current(second);
    as_running_task([&] { task_delay(5); });
    make_current(first);
    as_running_task([&] { task_delay(5); });
    ASSERT_EQ(list_tasks(delayed_list), (Tasks{second, first}));
    // The current task must be one that is still ready while the ticks run; the last one made
    // current is now delayed.
    make_current(stays);

    tick_times(5);

    // Woken tasks join the ready list behind the task already there, in the order they had in the
    // delayed list.
    EXPECT_EQ(list_tasks(&ready_lists[3]), (Tasks{stays, second, first}));
    EXPECT_TRUE(list_is_empty(delayed_list));
}

}  // namespace
