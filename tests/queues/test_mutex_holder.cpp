// The mutexes a task holds, as the deletion of that task finds them: every
// one (plain and recursive) is given to its next taker or left free, and
// none points at the freed record afterwards.
#include <gtest/gtest.h>

#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"

using namespace tick86::kernel;

namespace {

QueueHandle mutex = nullptr;
QueueHandle second_mutex = nullptr;
TaskHandle holder = nullptr;

class MutexHolder : public RunningScenario {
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

TEST_F(MutexHolder, DeletingAHolderGivesEveryMutexItHeldToTheNextTaker) {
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

TEST_F(MutexHolder, AMutexWhoseHolderWasDeletedWithoutWaitersIsFree) {
    holder = spawn(plain_holder, "holder", 5);
    spawn(waits_on_a_dead_holder, "taker", 3);
    spawn_driver(0);
    scheduler_start();
    EXPECT_EQ(trace_text(), "T1,h1,");
}

}  // namespace
