// Mutexes given by someone other than the holder: a give made by an
// interrupt handler while the scheduler is locked, also while the holder
// itself waits. (The deletion of a holder is in test_mutex_holder.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t GIVE_LINE = 5;

QueueHandle mutex = nullptr;
TaskHandle holder = nullptr;

class MutexFaults : public RunningScenario {
  protected:
    void SetUp() override {
        RunningScenario::SetUp();
        mutex = mutex_create(0);
        ASSERT_NE(mutex, nullptr);
    }
};

uint16_t take(QueueHandle m, TickType wait_ticks) {
    return queue_receive(m, nullptr, wait_ticks, 0);
}

// --- a give at interrupt level while the scheduler is locked --------------------------------

uint16_t gives_the_mutex(void*) {
    uint16_t switch_wanted = 0;
    trace_put_number('G', queue_send_from_interrupt(mutex, nullptr, &switch_wanted, SEND_AT_BACK));
    return switch_wanted;
}

void holder_locks_while_lent(void*) {
    (void)take(mutex, 0);
    task_delay(2);  // the taker blocks meanwhile and lends its priority
    trace_put_number('p', task_get_priority(nullptr));
    scheduler_lock();
    hosted_raise_interrupt(GIVE_LINE);
    // No ready list may change under the lock: the holder is still in the
    // list of the priority it was lent, whatever priority it now reads.
    trace_put_number('k', current_task->state_item.home_list == &ready_lists[5] ? 1 : 0);
    trace_put_number('n', ready_lists[2].member_count);
    trace_put_number('u', scheduler_unlock());
    trace_put_number('b', task_get_priority(nullptr));
    trace_put_number('l', current_task->state_item.home_list == &ready_lists[2] ? 1 : 0);
    end_scenario();
}

void taker_at_5(void*) {
    task_delay(1);
    trace_put_number('T', take(mutex, WAIT_FOREVER));
    trace_put_number('h', mutex_current_holder(mutex) == task_self() ? 1 : 0);
    (void)queue_send(mutex, nullptr, 0, SEND_AT_BACK);
    task_suspend(nullptr);
}

TEST_F(MutexFaults, AGiveAtInterruptLevelUnderTheLockWaitsForTheUnlockToMoveTheHolder) {
    ASSERT_TRUE(hosted_attach_interrupt(GIVE_LINE, gives_the_mutex, nullptr));
    holder = spawn(holder_locks_while_lent, "holder", 2);
    spawn(taker_at_5, "taker", 5);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "p5,G1,k1,n0,T1,h1,u1,b2,l1,");
}

// A give at interrupt level that lands while the holder itself is on its
// way into a wait, and at each enabling point while it waits: the first
// point of the blocking call comes with the scheduler locked and the holder
// still running, about to join the wait list, and its wait must stand. The
// points after the sixth fall after the wait has ended.

uint32_t give_point = 0;
QueueHandle other_mutex = nullptr;

void holds_other_and_sleeps(void*) {
    (void)take(other_mutex, 0);
    task_suspend(nullptr);
}

void holder_waits_while_given(void*) {
    (void)take(mutex, 0);
    task_delay(2);  // the taker blocks meanwhile and lends its priority
    trace_put_number('p', task_get_priority(nullptr));
    const TickType start = kernel_ticks();
    hosted_inject_interrupt_at(GIVE_LINE, give_point);
    trace_put_number('R', take(other_mutex, 3));
    trace_put_number('w', static_cast<TickType>(kernel_ticks() - start));
    trace_put_number('b', task_get_priority(nullptr));
    end_scenario();
}

void taker_reports(void*) {
    task_delay(1);
    trace_put_number('T', take(mutex, WAIT_FOREVER));
    task_suspend(nullptr);
}

class GiveWhileTheHolderBlocks : public MutexFaults,
                                 public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GiveWhileTheHolderBlocks, TheHoldersOwnWaitStands) {
    give_point = GetParam();
    other_mutex = mutex_create(0);
    ASSERT_NE(other_mutex, nullptr);
    ASSERT_TRUE(hosted_attach_interrupt(GIVE_LINE, gives_the_mutex, nullptr));
    spawn(taker_reports, "taker", 5);
    spawn(holds_other_and_sleeps, "other", 3);
    spawn(holder_waits_while_given, "holder", 2);
    spawn_driver();
    scheduler_start();
    // The taker gets the mutex before the holder's wait ends, which runs its
    // full three ticks and fails; the holder is back at its own priority.
    EXPECT_EQ(trace_text(), "p5,G1,T1,R0,w3,b2,");
}

INSTANTIATE_TEST_SUITE_P(EnablingPoints, GiveWhileTheHolderBlocks,
                         ::testing::Range(uint32_t{1}, uint32_t{7}),
                         [](const ::testing::TestParamInfo<uint32_t>& point) {
                             return "point_" + std::to_string(point.param);
                         });

}  // namespace
