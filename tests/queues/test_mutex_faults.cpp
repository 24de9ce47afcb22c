// Mutexes where the holder is not the one who ends the hold: a give made by
// an interrupt handler while the scheduler is locked, and the deletion of a
// task that holds mutexes (plain and recursive).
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
QueueHandle second_mutex = nullptr;
TaskHandle holder = nullptr;

class MutexFaults : public RunningScenario {
  protected:
    void SetUp() override {
        RunningScenario::SetUp();
        mutex = mutex_create(0);
        second_mutex = mutex_create(0);
        ASSERT_NE(mutex, nullptr);
        ASSERT_NE(second_mutex, nullptr);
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

// --- a deleted holder ------------------------------------------------------------------------

void holds_two_and_waits(void*) {
    (void)take(mutex, 0);
    (void)mutex_acquire_nested(second_mutex, 0);
    (void)mutex_acquire_nested(second_mutex, 0);
    task_suspend(nullptr);
}

void blocked_taker(void*) {
    task_delay(1);
    trace_put_number('W', take(mutex, WAIT_FOREVER));
    trace_put_number('h', mutex_current_holder(mutex) == task_self() ? 1 : 0);
    task_suspend(nullptr);
}

void deleter(void*) {
    task_delay(2);  // the taker now waits for the mutex, lending priority
    trace_put_number('q', task_get_priority(holder));
    task_delete(holder);  // wakes the taker, which outranks this task
    trace_put('d');
    // The recursive one is free as well, with no nesting left over.
    trace_put_number('r', mutex_current_holder(second_mutex) == nullptr ? 1 : 0);
    trace_put_number('n', second_mutex->nesting);
    trace_put_number('a', mutex_acquire_nested(second_mutex, 0));
    trace_put_number('x', mutex_release_nested(second_mutex));
    trace_put_number('f', mutex_current_holder(second_mutex) == nullptr ? 1 : 0);
    // Let the idle task release the record, then block on a mutex whose
    // holder was the deleted task: nothing may point at the freed record.
    task_delay(3);
    trace_put_number('c', kernel_task_count());
    trace_put_number('t', take(second_mutex, 0));
    end_scenario();
}

TEST_F(MutexFaults, DeletingAHolderGivesEveryMutexItHeldToTheNextTaker) {
    holder = spawn(holds_two_and_waits, "holder", 2);
    spawn(blocked_taker, "taker", 6);
    spawn(deleter, "deleter", 4);
    spawn_driver(0);  // shares priority 0 with the idle task, which reclaims
    scheduler_start();
    EXPECT_EQ(trace_text(), "q6,W1,h1,dr1,n0,a1,x1,f1,c4,t1,");
}

void plain_holder(void*) {
    (void)take(mutex, 0);
    task_suspend(nullptr);
}

void waits_on_a_dead_holder(void*) {
    task_delete(holder);
    task_delay(3);  // the idle task frees the holder's record
    trace_put_number('T', take(mutex, 2));
    trace_put_number('h', mutex_current_holder(mutex) == task_self() ? 1 : 0);
    // Held now by this task; another task blocking on it lends priority to
    // a live record.
    (void)queue_send(mutex, nullptr, 0, SEND_AT_BACK);
    end_scenario();
}

TEST_F(MutexFaults, AMutexWhoseHolderWasDeletedWithoutWaitersIsFree) {
    holder = spawn(plain_holder, "holder", 5);
    spawn(waits_on_a_dead_holder, "taker", 3);
    spawn_driver(0);
    scheduler_start();
    EXPECT_EQ(trace_text(), "T1,h1,");
}

}  // namespace
