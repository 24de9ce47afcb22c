// Blocking send and receive on the running scheduler (manual ticks, a
// driver raising them): who is woken, when waits end, and what a woken task
// does when it finds the queue unusable again.
#include <gtest/gtest.h>

#include <ostream>

#include "kernel/task_control.h"
#include "kernel/task_info.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/queues/one_item_queue_scenario.h"

using namespace tick86::kernel;

namespace {

TaskHandle taker = nullptr;

class Blocking : public OneItemQueueScenario {};

// --- waiting for ever --------------------------------------------------------------

void receives_for_ever(void*) {
    uint32_t value = 0;
    trace_put_number('r', queue_receive(queue, &value, WAIT_FOREVER, 0));
    trace_put_number('v', value);
    trace_put_number('t', tick_count);
    end_scenario();
}

void sends_at_300(void*) {
    task_delay(300);
    put(42);
    trace_put('X');  // not reached: the receiver outranks this task
    for (;;) {
        task_delay(1000);
    }
}

TEST_F(Blocking, AReceiveWithoutLimitWaitsUntilASendWakesIt) {
    spawn(receives_for_ever, "receiver", 5);
    spawn(sends_at_300, "sender", 3);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "r1,v42,t300,");
}

// --- a limit that is reached --------------------------------------------------------

void receives_within_100(void*) {
    uint32_t value = 0;
    trace_put_number('r', queue_receive(queue, &value, 100, 0));
    trace_put_number('t', tick_count);
    end_scenario();
}

TEST_F(Blocking, AReceiveWithALimitOnAQueueThatStaysEmptyFailsAtTheLimit) {
    spawn(receives_within_100, "receiver", 5);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "r0,t100,");
}

// --- woken, beaten to the item, waiting again for what is left -----------------------

struct RetryCase {
    TickType start;
    TickType limit;
    TickType send_after;
    TickType fails_at;
};
RetryCase retry;

std::ostream& operator<<(std::ostream& out, const RetryCase& c) {
    return out << "from tick " << c.start << ", limit " << c.limit;
}

void thief(void*) {
    // The first to run: sets the clock, then waits to be resumed.
    tick_count = retry.start;
    task_suspend(nullptr);
    uint32_t value = 0;
    trace_put_number('h', queue_receive(queue, &value, 0, 0));
    trace_put_number('v', value);
    task_suspend(nullptr);
}

void retrying_receiver(void*) {
    uint32_t value = 0;
    trace_put_number('r', queue_receive(queue, &value, retry.limit, 0));
    trace_put_number('t', tick_count);
    trace_put_number('w', tick_wrap_count);
    end_scenario();
}

void wakes_then_lets_the_thief_in(void*) {
    task_delay(retry.send_after);
    // With the scheduler locked, the send only parks the receiver in the
    // deferred list; the thief, readied too and of higher priority, runs
    // first when the lock ends and takes the item.
    scheduler_lock();
    put(7);
    task_resume(taker);
    trace_put('s');
    (void)scheduler_unlock();
    trace_put('u');
    for (;;) {
        task_delay(1000);
    }
}

class Retry : public Blocking, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(Retry, AWokenTaskThatFindsTheQueueEmptyWaitsOnlyForWhatIsLeft) {
    retry = GetParam();
    taker = spawn(thief, "thief", 4);
    spawn(retrying_receiver, "receiver", 3);
    spawn(wakes_then_lets_the_thief_in, "waker", 2);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "sh1,v7,ur0,t" + std::to_string(retry.fails_at) + ",w" +
                                std::to_string(retry.start > retry.fails_at ? 1 : 0) + ",");
}

INSTANTIATE_TEST_SUITE_P(Clocks, Retry,
                         ::testing::Values(RetryCase{0, 100, 40, 100},
                                           // Stamped at 65530 with 20 to wait, checked at 4
                                           // after the wrap (10 left), run out at 14.
                                           RetryCase{65530, 20, 10, 14}));

// --- a limit reached in the same tick as an item arrives -------------------------------

void sends_at_5(void*) {
    task_delay(5);
    put(9);
    trace_put('s');
    task_suspend(nullptr);
}

void receives_within_5(void*) {
    uint32_t value = 0;
    trace_put_number('r', queue_receive(queue, &value, 5, 0));
    trace_put_number('v', value);
    trace_put_number('t', tick_count);
    end_scenario();
}

TEST_F(Blocking, ATaskWokenByItsLimitStillTakesAnItemThatHasArrived) {
    spawn(sends_at_5, "sender", 6);
    spawn(receives_within_5, "receiver", 4);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "sr1,v9,t5,");
}

// --- a full queue -----------------------------------------------------------------------

void sends_into_a_full_queue(void*) {
    const uint32_t b = 0xB;
    trace_put_number('s', queue_send(queue, &b, 50, SEND_AT_BACK));
    trace_put_number('t', tick_count);
    task_suspend(nullptr);
}

void receives_at_10(void*) {
    task_delay(10);
    uint32_t value = 0;
    (void)queue_receive(queue, &value, 0, 0);
    trace_put_number('r', value);
    (void)queue_receive(queue, &value, 0, 0);
    trace_put_number('r', value);
    end_scenario();
}

TEST_F(Blocking, AReceiveFromAFullQueueWakesTheWaitingSender) {
    put(0xA);
    spawn(sends_into_a_full_queue, "sender", 5);
    spawn(receives_at_10, "receiver", 3);
    spawn_driver();
    scheduler_start();
    // The sender outranks the receiver: it runs as soon as it is woken.
    EXPECT_EQ(trace_text(), "s1,t10,r10,r11,");
}

// --- whom a send wakes, and when it yields ------------------------------------------------

void receives_one(void* parameter) {
    const char name = *static_cast<const char*>(parameter);
    uint32_t value = 0;
    (void)queue_receive(queue, &value, WAIT_FOREVER, 0);
    trace_put(name);
    trace_put(static_cast<char>(value));
    trace_put(',');
    if (name == 'L') {
        end_scenario();
    }
    task_suspend(nullptr);
}

void sender_of_two(void*) {
    task_delay(1);  // both receivers wait by now
    put('x');       // wakes the urgent one, which outranks this task
    trace_put_number('S', 1);
    put('y');  // wakes the other, which does not
    trace_put_number('S', 2);
    for (;;) {
        task_delay(1000);
    }
}

TEST_F(Blocking, SendsWakeTheMostUrgentReceiverAndYieldOnlyToOneThatOutranks) {
    static const char urgent = 'U';
    static const char lowly = 'L';
    spawn(sender_of_two, "sender", 3);
    spawn(receives_one, "lowly", 2, const_cast<char*>(&lowly));
    spawn(receives_one, "urgent", 4, const_cast<char*>(&urgent));
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "Ux,S1,S2,Ly,");
}

TaskHandle equal_sender_handle = nullptr;

void equal_receiver(void*) {
    uint32_t value = 0;
    (void)queue_receive(queue, &value, WAIT_FOREVER, 0);
    trace_put_number('r', value);
    end_scenario();
}

void equal_sender(void*) {
    task_delay(1);
    put(5);
    // The woken receiver joined the ready list behind the cursor, so the
    // yield chose this task again: it shows only in the cursor, which the
    // selection moved back onto this task.
    trace_put_number('c', ready_lists[3].cursor == &equal_sender_handle->state_item ? 1 : 0);
    task_delay(1);
    for (;;) {
        task_delay(1000);
    }
}

TEST_F(Blocking, ASendYieldsToAWokenReceiverOfEqualPriority) {
    equal_sender_handle = spawn(equal_sender, "sender", 3);
    spawn(equal_receiver, "receiver", 3);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "c1,r5,");
}

// --- a peek ---------------------------------------------------------------------------------

void peeker(void*) {
    uint32_t value = 0;
    trace_put_number('p', queue_receive(queue, &value, WAIT_FOREVER, 1));
    trace_put_number('v', value);
    task_suspend(nullptr);
}

void taker_after_peek(void*) {
    uint32_t value = 0;
    trace_put_number('r', queue_receive(queue, &value, WAIT_FOREVER, 0));
    trace_put_number('v', value);
    trace_put_number('n', queue_item_count(queue));
    end_scenario();
}

void sends_once(void*) {
    task_delay(2);
    put(31);
    for (;;) {
        task_delay(1000);
    }
}

TEST_F(Blocking, APeekThatWakesAlsoPassesTheItemOnToTheNextReceiver) {
    spawn(peeker, "peeker", 5);
    spawn(taker_after_peek, "taker", 4);
    spawn(sends_once, "sender", 2);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "p1,v31,r1,v31,n0,");
}

// --- suspended while waiting ----------------------------------------------------------------

void suspended_receiver(void*) {
    uint32_t value = 0;
    trace_put_number('r', queue_receive(queue, &value, WAIT_FOREVER, 0));
    trace_put_number('v', value);
    end_scenario();
}

void suspends_the_receiver(void*) {
    task_delay(1);
    task_suspend(taker);
    {
        const CriticalState saved = enter_critical();
        trace_put_number('S', task_is_suspended(taker));
        exit_critical(saved);
    }
    put(5);
    trace_put_number('W', queue->receivers_waiting.member_count);
    task_resume(taker);  // the receiver outranks this task: it runs now
    trace_put('X');
    for (;;) {
        task_delay(1000);
    }
}

TEST_F(Blocking, ASuspendedWaiterLeavesTheWaitAndRetriesWhenResumed) {
    taker = spawn(suspended_receiver, "receiver", 4);
    spawn(suspends_the_receiver, "suspender", 3);
    spawn_driver();
    scheduler_start();
    EXPECT_EQ(trace_text(), "S1,W0,r1,v5,");
}

}  // namespace
