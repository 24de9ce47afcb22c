// A send, receive or take that may wait, made by a task that holds the
// scheduler lock. The unlock that would switch away is only deferred there,
// so the task cannot wait: each call must succeed if it can at once and
// otherwise give 0, with every list as it was, in every build. The checked
// build reports each such call first; a fault handler that returns gets the
// same outcome. A call that never returns must fail the test, not hang it,
// so the run is made in a child process with an alarm set.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "kernel/invariants.h"
#include "kernel/task_control.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"
#include "tests/support/fault_note.h"

using namespace tick86::kernel;

namespace {

QueueHandle empty_queue = nullptr;
QueueHandle full_queue = nullptr;
QueueHandle held_mutex = nullptr;
TaskHandle holder = nullptr;

uint16_t receive_from_empty() {
    uint16_t item = 0;
    return queue_receive(empty_queue, &item, 5, 0);
}
uint16_t send_to_full() {
    const uint16_t item = 7;
    return queue_send(full_queue, &item, 5, SEND_AT_BACK);
}
uint16_t receive_critical_for_ever() {
    uint16_t item = 0;
    return queue_receive_critical(empty_queue, &item, WAIT_FOREVER, 0);
}
uint16_t send_critical_to_full() {
    const uint16_t item = 7;
    return queue_send_critical(full_queue, &item, 5, SEND_AT_BACK);
}
uint16_t take_held_mutex() { return queue_receive(held_mutex, nullptr, 5, 0); }
uint16_t take_held_mutex_nested() { return mutex_acquire_nested(held_mutex, WAIT_FOREVER); }
uint16_t peek_full() {
    uint16_t item = 0;
    return queue_receive(full_queue, &item, 5, 1);
}

struct UnderLockCase {
    char token;
    uint16_t (*call)();
};

// Each gives 0 but the peek, which can succeed at once.
const UnderLockCase CASES[] = {
    {'a', receive_from_empty},
    {'b', send_to_full},
    {'c', receive_critical_for_ever},
    {'d', send_critical_to_full},
    {'e', take_held_mutex},
    {'f', take_held_mutex_nested},
    {'g', peek_full},
};
constexpr int CASE_COUNT = sizeof CASES / sizeof CASES[0];

// Per case: the result, then 1 when the caller is still ready at its own
// priority, in no wait list, with the lock as it took it, the holder not
// lent a priority and every list sound.
void calls_under_the_lock(void*) {
    task_delay(1);  // the holder takes the mutex meanwhile
    for (const UnderLockCase& c : CASES) {
        scheduler_lock();
        trace_put_number(c.token, c.call());
        const bool intact = current_task->state_item.home_list == &ready_lists[5] &&
                            current_task->wait_item.home_list == nullptr &&
                            scheduler_lock_depth == 1 && holder->priority == 3 &&
                            kernel_invariant_violation() == nullptr;
        (void)scheduler_unlock();
        trace_put_number('i', intact ? 1 : 0);
    }
    end_scenario();
}

void takes_and_sleeps(void*) {
    (void)queue_receive(held_mutex, nullptr, 0, 0);
    task_suspend(nullptr);
}

class UnderLock : public RunningScenario {};

TEST_F(UnderLock, AWaitingCallDoesNotWaitAndLeavesTheListsIntact) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        alarm(20);
        empty_queue = queue_create(2, 2, 0);
        full_queue = queue_create(1, 2, 0);
        held_mutex = mutex_create(0);
        const uint16_t item = 9;
        (void)queue_send(full_queue, &item, 0, SEND_AT_BACK);
        const FaultNote note(FaultReason::blocking_while_locked);
        holder = spawn(takes_and_sleeps, "holder", 3);
        spawn(calls_under_the_lock, "User", 5);
        spawn_driver();
        scheduler_start();
        fprintf(stderr, "%s reports %d\n", trace_text().c_str(), note.count());
        exit(0);
    };
    const std::string expected = "^a0,i1,b0,i1,c0,i1,d0,i1,e0,i1,f0,i1,g1,i1, reports " +
                                 std::to_string(FaultNote::expected(CASE_COUNT)) + "\n$";
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), expected);
}

}  // namespace
