// Creation, deletion and the idle task on the running hosted port (manual
// ticks): when creation yields, that a self-deletion never returns, that
// deleting another task does not yield, ticks replayed by the unlock, and
// how the idle task releases deleted tasks and hands the processor to other
// tasks of priority 0.
#include <gtest/gtest.h>

#include <ostream>

#include "port/hosted_linux/hosted_heap.h"
#include "port/port.h"
#include "tests/kernel/running_scenario.h"

using namespace tick86::kernel;

namespace {

class TaskLifecycle : public RunningScenario {};

// --- creation by a running task ----------------------------------------------------------

uint16_t requested_priority = 0;

void created_task(void*) {
    trace_put('n');
    task_delete(nullptr);
    trace_put('X');  // a self-deletion never returns
}

void creator(void*) {
    trace_put('a');
    (void)task_create(created_task, "new", TEST_STACK_WORDS, nullptr, requested_priority, nullptr,
                      nullptr, nullptr);
    trace_put('b');
    hosted_raise_tick();
    trace_put('c');
    end_scenario();
}

struct CreationCase {
    uint16_t creator_priority;
    uint16_t requested;
    const char* trace;
};

void PrintTo(const CreationCase& c, std::ostream* out) {
    *out << "creator " << c.creator_priority << " requests " << c.requested;
}

class CreationYield : public TaskLifecycle, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationYield, OnlyARequestAboveTheCreatorYields) {
    requested_priority = GetParam().requested;
    spawn_driver();
    spawn(creator, "creator", GetParam().creator_priority);
    scheduler_start();
    EXPECT_EQ(trace_text(), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(Priorities, CreationYield,
                         ::testing::Values(
                             // Above the creator: the new task runs before task_create returns.
                             CreationCase{3, 4, "anbc"},
                             // Equal or below: no yield; the new task stands behind the cursor,
                             // so the creator is chosen again at the tick.
                             CreationCase{3, 3, "abc"}, CreationCase{3, 2, "abc"},
                             CreationCase{9, 9, "abc"},
                             // A request of 12 is above 9 as asked, though the task gets 9: the
                             // yield chooses the creator again (the ring's next priority-9 task
                             // after the new one), which leaves the cursor on the creator, so the
                             // new task has the next tick.
                             CreationCase{9, 12, "abnc"}));

// --- deletion on the running scheduler ---------------------------------------------------

TaskHandle self_deleter_handle = nullptr;
bool delete_by_own_handle = false;

void self_deleter(void*) {
    trace_put('d');
    task_delete(delete_by_own_handle ? self_deleter_handle : nullptr);
    trace_put('X');
}

void after_self_deletion(void*) {
    trace_put_number('p', deleted_tasks_pending);
    trace_put_number('t', task_count);
    trace_put_number('q', self_deleter_handle->state_item.home_list == &deleted_task_list ? 1 : 0);
    end_scenario();
}

class SelfDeletion : public TaskLifecycle, public ::testing::WithParamInterface<bool> {};

TEST_P(SelfDeletion, NeverReturnsAndParksTheTaskUntilTheIdleTaskRuns) {
    delete_by_own_handle = GetParam();
    spawn_driver();
    spawn(after_self_deletion, "after", 4);
    self_deleter_handle = spawn(self_deleter, "deleter", 5);
    scheduler_start();
    // driver, after, deleter and IDLE: the deleted task is still counted.
    EXPECT_EQ(trace_text(), "dp1,t4,q1,");
}

INSTANTIATE_TEST_SUITE_P(NullOrOwnHandle, SelfDeletion, ::testing::Bool());

TaskHandle victim_handle = nullptr;

void victim(void*) {
    trace_put('v');
    end_scenario();
}

void deletes_a_lower_task(void*) {
    trace_put('a');
    task_delete(victim_handle);
    trace_put_number('b', victim_handle->state_item.home_list == &deleted_task_list ? 1 : 0);
    task_delay(2);  // the driver's ticks: the victim would run now if it were still ready
    trace_put('c');
    end_scenario();
}

// Of the deleter's priority: a yield would let it in at once.
void same_priority_peer(void*) {
    trace_put('x');
    task_delete(nullptr);
}

TEST_F(TaskLifecycle, DeletingAnotherTaskDoesNotYieldAndTheTaskNeverRuns) {
    spawn_driver();
    victim_handle = spawn(victim, "victim", 2);
    spawn(same_priority_peer, "peer", 3);
    spawn(deletes_a_lower_task, "deleter", 3);
    scheduler_start();
    EXPECT_EQ(trace_text(), "ab1,xc");
}

// --- ticks that come while the scheduler is locked ---------------------------------------

void sleeps_two_ticks(void*) {
    task_delay(2);
    trace_put_number('s', tick_count);
    task_delete(nullptr);
}

void locks_across_three_ticks(void*) {
    scheduler_lock();
    for (int tick = 0; tick < 3; ++tick) {
        hosted_raise_tick();  // taken at once, but only counted
    }
    trace_put_number('t', tick_count);
    trace_put_number('m', ticks_while_locked);
    const uint16_t switched = scheduler_unlock();
    trace_put_number('u', switched);
    trace_put_number('n', tick_count);
    end_scenario();
}

TEST_F(TaskLifecycle, TicksCountedWhileLockedAreReplayedBeforeTheUnlockSwitches) {
    spawn_driver();
    spawn(locks_across_three_ticks, "locker", 3);
    spawn(sleeps_two_ticks, "sleeper", 5);
    scheduler_start();
    // The sleeper, due at tick 2, runs inside the unlock once all three
    // ticks have been replayed.
    EXPECT_EQ(trace_text(), "t0,m3,s3,u1,n3,");
}

// --- the idle task -----------------------------------------------------------------------

void deletes_itself(void*) { task_delete(nullptr); }

// Shares priority 0 with the idle task, which yields to it after every
// pass of its loop: one line per pass, no tick ever raised.
void idle_peer(void*) {
    for (int pass = 0; pass < 3; ++pass) {
        trace_put_number('p', deleted_tasks_pending);
        trace_put_number('t', task_count);
        trace_put_number('h', hosted_heap_live_blocks());
        port_yield();
    }
    trace_put_number('k', hosted_ticks_taken());
    end_scenario();
}

TEST_F(TaskLifecycle, TheIdleTaskReleasesOneDeletedTaskPerPassAndYieldsToItsPeer) {
    // Two tasks that delete themselves at once, then the peer of the idle
    // task. Each task is a record and a stack: two blocks.
    (void)spawn(deletes_itself, "first", 5);
    (void)spawn(deletes_itself, "second", 5);
    (void)spawn(idle_peer, "peer", 0);
    scheduler_start();
    // The peer comes before the idle task in ready list 0, so it sees both
    // deletions first; every idle pass in between releases one of them.
    EXPECT_EQ(trace_text(), "p2,t4,h8,p1,t3,h6,p0,t2,h4,k0,");
}

void looks_at_the_pending_deletion(void*) {
    trace_put_number('p', deleted_tasks_pending);
    end_scenario();
}

class FirstToRun : public TaskLifecycle, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(FirstToRun, TheIdleTaskRunsFirstOnlyWhenEveryOtherTaskHasPriorityZero) {
    TaskHandle gone = spawn(never_runs, "gone", 0);
    (void)spawn(looks_at_the_pending_deletion, "looker", GetParam());
    task_delete(gone);  // before the start: parked, to be released by the idle task
    scheduler_start();
    // Had the idle task run first, it released the parked task before the
    // looker ran.
    EXPECT_EQ(trace_text(), GetParam() == 0 ? "p0," : "p1,");
}

INSTANTIATE_TEST_SUITE_P(LookerPriority, FirstToRun, ::testing::Values(0, 1));

}  // namespace
