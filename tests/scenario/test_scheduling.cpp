// Scheduling scenarios on the running hosted port, ticks raised by the
// tasks themselves (manual tick source): each test lets its tasks write a
// trace and compares the whole of it.
#include <gtest/gtest.h>

#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "tests/scenario/trace.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

class Scheduling : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        trace_clear();
    }
    void start(TaskFunction body, const char* name, uint16_t priority) {
        ASSERT_EQ(
            task_create(body, name, TEST_STACK_WORDS, nullptr, priority, nullptr, nullptr, nullptr),
            1);
    }
};

// Wakes every 3 ticks, three times.
void high_sleeper(void*) {
    for (int round = 0;; ++round) {
        trace_put_number('H', tick_count);
        if (round == 2) {
            scheduler_stop();
        }
        task_delay(3);
    }
}

// Raises a tick after every token: ticks happen at known points of its code.
void low_driver(void*) {
    for (;;) {
        trace_put_number('L', tick_count);
        hosted_raise_tick();
    }
}

TEST_F(Scheduling, WokenHigherPriorityTaskPreemptsAtTheTickThatWakesIt) {
    start(high_sleeper, "high", 5);
    start(low_driver, "low", 2);
    scheduler_start();
    EXPECT_EQ(trace_text(), "H0,L0,L1,L2,H3,L3,L4,L5,H6,");
    EXPECT_EQ(scheduler_running, 0);
}

void round_robin_body(void* parameter) {
    const char token = *static_cast<const char*>(parameter);
    for (;;) {
        trace_put(token);
        if (trace_length() == 8) {
            scheduler_stop();
        }
        hosted_raise_tick();
    }
}

TEST_F(Scheduling, EqualPrioritiesTakeTurnsAtEveryTick) {
    static const char a = 'a';
    static const char b = 'b';
    ASSERT_EQ(task_create(round_robin_body, "a", TEST_STACK_WORDS, const_cast<char*>(&a), 4,
                          nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(task_create(round_robin_body, "b", TEST_STACK_WORDS, const_cast<char*>(&b), 4,
                          nullptr, nullptr, nullptr),
              1);
    scheduler_start();
    // The last created of the highest priority runs first.
    EXPECT_EQ(trace_text(), "babababa");
    EXPECT_EQ(tick_count, 7);
}

void driver_at_four(void*) {
    for (;;) {
        trace_put_number('A', tick_count);
        hosted_raise_tick();
    }
}

void sleeper_at_four(void*) {
    for (;;) {
        trace_put_number('B', tick_count);
        if (tick_count >= 4) {
            scheduler_stop();
        }
        task_delay(2);
    }
}

TEST_F(Scheduling, TaskReadiedByATickRunsOnlyAtTheNextTick) {
    start(sleeper_at_four, "B", 4);
    start(driver_at_four, "A", 4);
    scheduler_start();
    // B is due at tick 3 but is filed behind the cursor: A keeps tick 3 and
    // B runs at tick 4.
    EXPECT_EQ(trace_text(), "A0,B1,A1,A2,A3,B4,");
}

void critical_yielder(void*) {
    const CriticalState saved = enter_critical();
    trace_put_number('a', hosted_interrupts_enabled() ? 1 : 0);
    port_yield();
    trace_put_number('a', hosted_interrupts_enabled() ? 1 : 0);
    hosted_raise_tick();  // held: interrupts are disabled here
    trace_put_number('p', hosted_ticks_pending());
    trace_put_number('t', tick_count);
    exit_critical(saved);  // the held tick is taken here and switches to B
    for (;;) {
        port_yield();
    }
}

void interrupted_peer(void*) {
    trace_put_number('b', hosted_interrupts_enabled() ? 1 : 0);
    hosted_raise_tick();  // taken at once: this task has interrupts enabled
    trace_put_number('t', tick_count);
    scheduler_stop();
}

TEST_F(Scheduling, YieldInsideCriticalSectionLeavesOtherTasksInterruptsEnabled) {
    start(interrupted_peer, "B", 4);
    start(critical_yielder, "A", 4);
    scheduler_start();
    EXPECT_EQ(trace_text(), "a0,b1,a0,p1,t1,t2,");
}

void lone_yielder(void*) {
    for (int round = 0; round < 3; ++round) {
        trace_put('y');
        port_yield();
    }
    scheduler_stop();
}

TEST_F(Scheduling, YieldOfTheOnlyTaskAtTheTopPriorityResumesIt) {
    start(lone_yielder, "only", 6);
    scheduler_start();
    EXPECT_EQ(trace_text(), "yyy");
}

void locked_yielder(void*) {
    scheduler_lock();
    port_yield();  // cannot switch: only noted
    trace_put_number('d', switch_deferred);
    trace_put_number('u', scheduler_unlock());
    trace_put_number('d', switch_deferred);
    scheduler_stop();
}

void never_while_locked(void*) {
    trace_put('X');
    for (;;) {
        port_yield();
    }
}

TEST_F(Scheduling, YieldWhileLockedIsDeferredToTheUnlock) {
    start(never_while_locked, "other", 3);
    start(locked_yielder, "locker", 3);
    scheduler_start();
    // The unlock's switch lets the other task run once before the locker
    // resumes and stops.
    EXPECT_EQ(trace_text(), "d1,Xu1,d0,");
}

void busy_waiter(void*) {
    // Only a watchdog tick can end this loop: nothing else raises ticks.
    while (*static_cast<volatile TickType*>(&tick_count) < 3) {
    }
    trace_put_number('w', tick_count);
    scheduler_stop();
}

TEST_F(Scheduling, VirtualTimeKeepsTicksComingWhileATaskBusyWaits) {
    hosted_set_tick_source(HostedTickSource::virtual_time);
    start(busy_waiter, "busy", 5);
    scheduler_start();
    EXPECT_EQ(trace_text(), "w3,");
}

void virtual_sleeper(void*) {
    for (;;) {
        trace_put_number('s', tick_count);
        if (tick_count >= 30000) {
            scheduler_stop();
        }
        task_delay(10000);
    }
}

TEST_F(Scheduling, VirtualTimeJumpsToTheNextWakeUpWhenOnlyIdleCanRun) {
    hosted_set_tick_source(HostedTickSource::virtual_time);
    start(virtual_sleeper, "sleeper", 5);
    scheduler_start();
    EXPECT_EQ(trace_text(), "s0,s10000,s20000,s30000,");
    EXPECT_EQ(hosted_ticks_taken(), 30000U);
}

}  // namespace
