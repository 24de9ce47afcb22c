// Mutexes, recursive mutexes and semaphores between running tasks: the
// priorities a holder runs at while takers block on it, step by step.
#include <gtest/gtest.h>

#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"
#include "tests/support/fault_note.h"
#include "tests/support/interrupts_disabled.h"

using namespace tick86::kernel;

namespace {

QueueHandle mutex = nullptr;
TaskHandle holder = nullptr;

class MutexRunning : public RunningScenario {
  protected:
    void SetUp() override {
        RunningScenario::SetUp();
        mutex = mutex_create(0);
        ASSERT_NE(mutex, nullptr);
    }
};

uint16_t take(TickType wait_ticks) { return queue_receive(mutex, nullptr, wait_ticks, 0); }
void give() { (void)queue_send(mutex, nullptr, 0, SEND_AT_BACK); }

// Drives ticks itself until `until`, noting each change of its own priority.
void run_noting_priority(TickType until) {
    uint16_t noted = 0xFFFF;
    while (tick_count < until) {
        const uint16_t now = task_get_priority(nullptr);
        if (now != noted) {
            trace_put_number('p', now);
            noted = now;
        }
        hosted_raise_tick();
    }
    const uint16_t now = task_get_priority(nullptr);
    if (now != noted) {
        trace_put_number('p', now);
    }
}

// --- one taker --------------------------------------------------------------------------

void low_holder(void*) {
    (void)take(0);
    run_noting_priority(3);
    give();  // wakes the taker, which outranks the holder's own priority
    trace_put_number('g', task_get_priority(nullptr));
    end_scenario();
}

void taker_at_5(void*) {
    task_delay(1);
    trace_put_number('M', take(50));
    trace_put_number('h', mutex_current_holder(mutex) == task_self() ? 1 : 0);
    trace_put_number('q', task_get_priority(holder));
    give();
    task_suspend(nullptr);
}

TEST_F(MutexRunning, TheHolderRunsAtTheTakersPriorityUntilItGivesTheMutexBack) {
    holder = spawn(low_holder, "holder", 2);
    spawn(taker_at_5, "taker", 5);
    scheduler_start();
    EXPECT_EQ(trace_text(), "p2,p5,M1,h1,q2,g2,");
}

// --- two takers, ever higher ----------------------------------------------------------------

void holder_of_two(void*) {
    (void)take(0);
    run_noting_priority(3);
    give();
    trace_put_number('g', task_get_priority(nullptr));
    task_suspend(nullptr);
}

void middle_taker(void*) {
    task_delay(1);
    (void)take(WAIT_FOREVER);
    trace_put('M');
    trace_put_number('q', task_get_priority(holder));
    end_scenario();
}

void top_taker(void*) {
    task_delay(2);
    (void)take(WAIT_FOREVER);
    trace_put('H');
    trace_put_number('q', task_get_priority(holder));
    give();  // wakes the middle taker, which does not outrank this task
    trace_put('h');
    task_suspend(nullptr);
}

TEST_F(MutexRunning, TwoLoansLeaveTheHigherAndTheGiveRestoresTheBaseInOneStep) {
    holder = spawn(holder_of_two, "holder", 2);
    spawn(middle_taker, "middle", 4);
    spawn(top_taker, "top", 7);
    scheduler_start();
    EXPECT_EQ(trace_text(), "p2,p4,p7,Hq2,hMq2,");
}

// --- a delayed holder ----------------------------------------------------------------------------

void sleeping_holder(void*) {
    (void)take(0);
    task_delay(10);
    trace_put_number('L', task_get_priority(nullptr));
    give();
    task_suspend(nullptr);
}

void busy_middle(void*) {
    // Runs at 4 from tick 2 until the holder, raised above it, wakes.
    task_delay(2);
    const CriticalState saved = enter_critical();
    trace_put_number('m', holder->priority);
    trace_put_number('d', holder->state_item.home_list == delayed_list ? 1 : 0);
    exit_critical(saved);
    for (;;) {
        if (tick_count == 9) {
            trace_put('9');  // the next tick wakes the holder
        }
        hosted_raise_tick();
    }
}

void taker_of_a_sleeper(void*) {
    task_delay(1);
    trace_put_number('H', take(100));
    trace_put_number('t', tick_count);
    end_scenario();
}

TEST_F(MutexRunning, ADelayedHolderIsRaisedWhereItIsAndRunsAtTheRaisedPriorityWhenItWakes) {
    holder = spawn(sleeping_holder, "holder", 2);
    spawn(busy_middle, "middle", 4);
    spawn(taker_of_a_sleeper, "taker", 7);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "m7,d1,9L7,H1,t10,");
}

// --- a new base priority set during a loan ----------------------------------------------------

void holder_that_resets_itself(void*) {
    (void)take(0);
    run_noting_priority(2);
    task_set_priority(nullptr, 4);  // raises the base: no yield
    trace_put_number('s', task_get_priority(nullptr));
    trace_put_number('b', task_self()->base_priority);
    give();
    trace_put_number('g', task_get_priority(nullptr));
    end_scenario();
}

void taker_at_7(void*) {
    task_delay(1);
    (void)take(WAIT_FOREVER);
    trace_put('H');
    give();
    task_suspend(nullptr);
}

TEST_F(MutexRunning, ABaseSetDuringALoanIsTakenUpWhenTheMutexIsGiven) {
    holder = spawn(holder_that_resets_itself, "holder", 2);
    spawn(taker_at_7, "taker", 7);
    scheduler_start();
    EXPECT_EQ(trace_text(), "p2,p7,s7,b4,Hg4,");
}

// --- a taker that gives up --------------------------------------------------------------------

void holder_outliving_a_taker(void*) {
    (void)take(0);
    run_noting_priority(6);
    give();
    trace_put_number('g', task_get_priority(nullptr));
    end_scenario();
}

void impatient_taker(void*) {
    task_delay(1);
    trace_put_number('T', take(3));
    trace_put_number('t', tick_count);
    task_suspend(nullptr);
}

TEST_F(MutexRunning, ALoanEndsWithATakerThatTimesOut) {
    holder = spawn(holder_outliving_a_taker, "holder", 2);
    spawn(impatient_taker, "taker", 6);
    scheduler_start();
    // The tick that ends the wait at 4 takes the loan back with it: the
    // holder is at 2 again, so the taker runs at once and gives up, and the
    // holder goes on at its own priority.
    EXPECT_EQ(trace_text(), "p2,p6,T0,t4,p2,g2,");
}

// --- a loan owed by the other mutex a holder holds ----------------------------------------------

QueueHandle other = nullptr;

void holder_of_a_pair(void*) {
    (void)take(0);
    (void)queue_receive(other, nullptr, 0, 0);
    run_noting_priority(3);
    // Nobody waits for `other`; the waiter for `mutex` still lends 6, so
    // the middle task, ready since tick 2, must not run ahead.
    (void)queue_send(other, nullptr, 0, SEND_AT_BACK);
    trace_put_number('a', task_get_priority(nullptr));
    run_noting_priority(5);
    give();  // wakes the waiter, which outranks the holder's own priority
    trace_put_number('g', task_get_priority(nullptr));
    end_scenario();
}

void waiter_for_the_first(void*) {
    task_delay(1);
    trace_put_number('W', take(WAIT_FOREVER));
    give();
    task_suspend(nullptr);
}

void middle_at_4(void*) {
    task_delay(2);
    trace_put('M');
    task_suspend(nullptr);
}

TEST_F(MutexRunning, GivingBackTheMutexNobodyWaitsForKeepsTheLoanTheOtherOwes) {
    other = mutex_create(0);
    ASSERT_NE(other, nullptr);
    holder = spawn(holder_of_a_pair, "holder", 2);
    spawn(waiter_for_the_first, "waiter", 6);
    spawn(middle_at_4, "middle", 4);
    scheduler_start();
    EXPECT_EQ(trace_text(), "p2,p6,a6,p6,W1,Mg2,");
}

// --- a lender taken away while it waits ---------------------------------------------------------

void holds_and_works(void*) {
    (void)take(0);
    for (;;) {
        hosted_raise_tick();
    }
}

void lends_for_ever(void*) {
    task_delay(1);
    (void)take(WAIT_FOREVER);
    trace_put('X');  // never: the mutex is not given
    task_suspend(nullptr);
}

TaskHandle lender = nullptr;
bool delete_the_lender = false;

void takes_the_lender_away(void*) {
    task_delay(2);  // the lender waits meanwhile, lending 6
    trace_put_number('q', task_get_priority(holder));
    if (delete_the_lender) {
        task_delete(lender);
    } else {
        task_suspend(lender);
    }
    trace_put_number('q', task_get_priority(holder));
    trace_put_number('r', holder->state_item.home_list == &ready_lists[2] ? 1 : 0);
    end_scenario();
}

class LenderTakenAway : public MutexRunning, public ::testing::WithParamInterface<bool> {};

TEST_P(LenderTakenAway, TakesItsLoanWithIt) {
    delete_the_lender = GetParam();
    holder = spawn(holds_and_works, "holder", 2);
    lender = spawn(lends_for_ever, "lender", 6);
    spawn(takes_the_lender_away, "remover", 7);
    scheduler_start();
    EXPECT_EQ(trace_text(), "q6,q2,r1,");
}

INSTANTIATE_TEST_SUITE_P(Ways, LenderTakenAway, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& way) {
                             return way.param ? "deleted" : "suspended";
                         });

// --- a mutex taken at interrupt level ------------------------------------------------------

void takes_a_mutex_without_holder(void*) {
    trace_put_number('T', take(2));
    trace_put_number('t', tick_count);
    end_scenario();
}

TEST_F(MutexRunning, AMutexTakenAtInterruptLevelHasNoHolderToLendTo) {
    uint16_t switch_wanted = 0;
    ASSERT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(mutex, nullptr, &switch_wanted); }),
              1);
    ASSERT_EQ(mutex->holder, nullptr);
    spawn(takes_a_mutex_without_holder, "taker", 4);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "T0,t2,");
}

// --- recursive takes -----------------------------------------------------------------------------

void nested_holder(void*) {
    for (int i = 0; i < 3; ++i) {
        trace_put_number('a', mutex_acquire_nested(mutex, 0));
    }
    task_delay(2);  // the waiter blocks meanwhile
    trace_put_number('r', mutex_release_nested(mutex));
    trace_put_number('r', mutex_release_nested(mutex));
    trace_put_number('n', mutex->nesting);
    trace_put_number('r', mutex_release_nested(mutex));  // gives it: the waiter runs
    trace_put_number('x', mutex_release_nested(mutex));
    end_scenario();
}

void nested_waiter(void*) {
    task_delay(1);
    trace_put_number('W', mutex_acquire_nested(mutex, WAIT_FOREVER));
    trace_put_number('n', mutex->nesting);
    (void)mutex_release_nested(mutex);
    task_suspend(nullptr);
}

TEST_F(MutexRunning, RecursiveTakesAreGivenBackByTheLastRelease) {
    const FaultNote note(FaultReason::release_without_take);
    spawn(nested_holder, "holder", 3);
    spawn(nested_waiter, "waiter", 5);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "a1,a1,a1,r1,r1,n1,W1,n1,r1,x0,");
    EXPECT_EQ(note.count(), FaultNote::expected(1)) << "the release after the last give";
}

// --- counting semaphores ------------------------------------------------------------------------

QueueHandle semaphore = nullptr;

void semaphore_waiter(void*) {
    for (int i = 0; i < 3; ++i) {
        trace_put_number('w', queue_receive(semaphore, nullptr, 10, 0));
        trace_put_number('t', tick_count);
    }
    end_scenario();
}

void semaphore_signaller(void*) {
    task_delay(4);
    trace_put_number('s', queue_send(semaphore, nullptr, 0, SEND_AT_BACK));
    for (;;) {
        task_delay(1000);
    }
}

TEST_F(MutexRunning, ASemaphoreCountsSignalsAndWaitsWhenItIsZero) {
    semaphore = semaphore_create(2, 1);
    ASSERT_NE(semaphore, nullptr);
    spawn(semaphore_waiter, "waiter", 5);
    spawn(semaphore_signaller, "signaller", 3);
    spawn_driver();
    scheduler_start();
    // One count at the start; the second comes at tick 4 and the waiter,
    // more urgent, takes it before the signaller goes on; the third wait
    // runs out at tick 14.
    EXPECT_EQ(trace_text(), "w1,t0,w1,t4,s1,w0,t14,");
}

}  // namespace
