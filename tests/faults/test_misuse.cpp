// The checked build's misuse reports on the hosted port: each case misuses
// one call in a child process, where the default handler must print the
// report naming the reason, the task and the call, and abort. Then what an
// application's handler that returns gets: the call refuses, and nothing
// has changed.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

#include "kernel/fault.h"
#include "kernel/scheduler.h"
#include "kernel/wait_list.h"
#include "port/hosted_linux/hosted_heap.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t DEPTH = TEST_STACK_WORDS;

// Runs `body` as the one task "User" (priority 5) on a started scheduler;
// a body that comes back without a fault ends the child with status 0,
// which the death test counts as a failure.
void run_as_task(TaskFunction body) {
    // Each child begins from a reset kernel, so the only tasks a case creates are User and those
    // its own body makes.
    kernel_test_reset();
    (void)task_create(body, "User", DEPTH, nullptr, 5, nullptr, nullptr, nullptr);
    scheduler_start();
    // Reached only if scheduler_start() comes back. Status 0 can't satisfy
    // KilledBySignal(SIGABRT), so a missed report shows up as a failed case; the exit(0) at the
    // end of the bodies below serves the same purpose.
    exit(0);
}

// The lock is never given back, so the 5-tick wait would need a switch to another task that the
// lock forbids.
void delay_while_locked(void*) {
    scheduler_lock();
    task_delay(5);
    exit(0);
}

// A null handle means the calling task, so this is a block on itself under the lock, unlike
// suspending some other task.
void suspend_self_while_locked(void*) {
    scheduler_lock();
    task_suspend(nullptr);
    exit(0);
}

// The state returned by enter_critical() is dropped because the section is never left: the delay
// must abort the child first.
void delay_in_critical_section(void*) {
    (void)enter_critical();
    task_delay(5);
    exit(0);
}

// Runs at interrupt level on top of User. The report is still expected to name User, the task that
// was interrupted.
uint16_t delaying_handler(void*) {
    task_delay(5);
    return 0;
}

void delay_at_interrupt_level(void*) {
    hosted_attach_interrupt(3, delaying_handler, nullptr);
    // Raised from the task itself, so the handler has to run, and abort, before the exit(0) that
    // follows.
    hosted_raise_interrupt(3);
    exit(0);
}

// previous is the present tick, so with a period of 10 the next wake lies ahead and the call
// really has to wait.
void delay_periodic_while_locked(void*) {
    TickType previous = kernel_ticks();
    scheduler_lock();
    task_delay_periodic(&previous, 10);
    exit(0);
}

// The one case that does not go through run_as_task(): scheduler_start() is never called. User
// exists by then but is not running, hence the expected "outside any task" in place of a task
// name.
void delay_before_the_start() {
    kernel_test_reset();
    (void)task_create(never_runs, "User", DEPTH, nullptr, 5, nullptr, nullptr, nullptr);
    task_delay(100);
    exit(0);
}

// Other has priority 1 against User's 5, so it has not run when it is deleted, and the handle kept
// here is stale.
void resume_deleted_task(void*) {
    TaskHandle other = nullptr;
    (void)task_create(never_runs, "Other", DEPTH, nullptr, 1, &other, nullptr, nullptr);
    task_delete(other);
    // Parked, or already released by the idle task: gone either way.
    task_resume(other);
    exit(0);
}

// The handle is neither null nor unreadable: it points to a zeroed record on this task's stack
// that never went through task_create(). A check for null alone would let it pass.
void set_priority_of_a_record_never_made(void*) {
    TaskControlBlock not_a_task = {};
    task_set_priority(&not_a_task, 3);
    exit(0);
}

void reset_deleted_queue(void*) {
    QueueHandle queue = queue_create(4, 2, 0);
    (void)queue_delete(queue);
    (void)queue_reset(queue, 0);
    exit(0);
}

// Null is expected to give the same reason as a deleted queue, not one of its own.
void count_items_of_null_queue(void*) {
    (void)queue_item_count(nullptr);
    exit(0);
}

// Returning is itself the misuse. No kernel call is being made at that moment, so the report names
// "task entry" where the others name a function.
void return_from_task_function(void*) {}

void unlock_without_lock(void*) {
    (void)scheduler_unlock();
    exit(0);
}

// The mutex is really held here, but through queue_receive() and not mutex_acquire_nested(), so
// there is no nested take for the release to undo.
void release_after_a_plain_take(void*) {
    QueueHandle mutex = mutex_create(0);
    (void)queue_receive(mutex, nullptr, 0, 0);
    (void)mutex_release_nested(mutex);
    exit(0);
}

void send_to_deleted_queue(void*) {
    QueueHandle queue = queue_create(2, 2, 0);
    (void)queue_delete(queue);
    // The item has the 2 bytes the queue was created for, so the deleted handle is the only thing
    // wrong with the send.
    const uint16_t item = 1;
    (void)queue_send(queue, &item, 0, SEND_AT_BACK);
    exit(0);
}

// The queue is valid but empty, and the wait of 10 ticks is what makes the receive a blocking
// call.
void receive_with_wait_while_locked(void*) {
    QueueHandle queue = queue_create(2, 2, 0);
    uint16_t item = 0;
    scheduler_lock();
    (void)queue_receive(queue, &item, 10, 0);
    exit(0);
}

// The mutex is free, so this take would not have to wait; being allowed to wait is already the
// misuse. The report names queue_receive, the call in which the nested take is caught.
void take_mutex_in_critical_section(void*) {
    QueueHandle mutex = mutex_create(0);
    (void)enter_critical();
    (void)mutex_acquire_nested(mutex, WAIT_FOREVER);
    exit(0);
}

// Carries the handle to sending_handler(), which is attached with a null parameter; it must be set
// before the interrupt is raised.
QueueHandle deleted_queue = nullptr;

uint16_t sending_handler(void*) {
    uint16_t switch_wanted = 0;
    const uint16_t item = 1;
    return queue_send_from_interrupt(deleted_queue, &item, &switch_wanted, SEND_AT_BACK);
}

void send_from_interrupt_to_deleted_queue(void*) {
    deleted_queue = queue_create(2, 2, 0);
    (void)queue_delete(deleted_queue);
    hosted_attach_interrupt(4, sending_handler, nullptr);
    hosted_raise_interrupt(4);
    exit(0);
}

// The count is now one more than the items in the list. The call after it is valid in itself, User
// setting its own priority to the 5 it already has, so only the check of the lists can raise the
// report.
void corrupt_a_list_then_call(void*) {
    ++suspended_list.member_count;
    task_set_priority(nullptr, 5);
    exit(0);
}

void holds_and_sleeps(void* mutex) {
    (void)queue_receive(static_cast<QueueHandle>(mutex), nullptr, 0, 0);
    task_suspend(nullptr);
}

// Holder's priority 6 is above User's 5, which puts its take before the give below. With a lower
// priority the mutex would still be free at the give, and the case would test something else.
void give_mutex_held_by_another(void*) {
    QueueHandle mutex = mutex_create(0);
    // Runs at once, takes the mutex and suspends itself.
    (void)task_create(holds_and_sleeps, "Holder", DEPTH, mutex, 6, nullptr, nullptr, nullptr);
    (void)queue_send(mutex, nullptr, 0, SEND_AT_BACK);
    exit(0);
}

// Task-level calls that do not wait, made in a line's handler: each is
// wrong there (a take makes the interrupted task the holder; a creation
// allocates; a lock acts for a task that did not ask).
QueueHandle handler_mutex = nullptr;
// The call under test, set by in_a_handler() before it raises the interrupt.
void (*handler_call)() = nullptr;

uint16_t calling_handler(void*) {
    handler_call();
    return 0;
}

// The call is a template argument, so each instance is a distinct TaskFunction that as_task can
// take in turn. The mutex is made here, at task level, because creating it in the handler would
// add a second misuse; only take_without_wait() uses it.
template <void (*call)()>
void in_a_handler(void*) {
    handler_mutex = mutex_create(0);
    handler_call = call;
    hosted_attach_interrupt(6, calling_handler, nullptr);
    hosted_raise_interrupt(6);
    exit(0);
}

void take_without_wait() { (void)queue_receive(handler_mutex, nullptr, 0, 0); }
void create_a_task() {
    (void)task_create(never_runs, "New", DEPTH, nullptr, 1, nullptr, nullptr, nullptr);
}
void lock_the_scheduler() { scheduler_lock(); }

// A call that only a task may make, from a device thread.
void* sends_from_the_thread(void* queue) {
    const uint16_t item = 1;
    (void)queue_send(static_cast<QueueHandle>(queue), &item, 0, SEND_AT_BACK);
    return nullptr;
}

// A plain pthread makes the send, so the report says "outside any task" although User exists and
// is waiting. The join keeps User from reaching exit(0) before the thread has made its call.
void send_from_a_device_thread(void*) {
    QueueHandle queue = queue_create(2, 2, 0);
    pthread_t device;
    pthread_create(&device, nullptr, sends_from_the_thread, queue);
    pthread_join(device, nullptr);
    exit(0);
}

// Kernel steps that must run with interrupts disabled, called with them
// enabled: directly, and through an interrupt-level call made from a task.
void stamp_with_interrupts_enabled(void*) {
    WaitStamp stamp;
    wait_stamp_start_irqoff(&stamp);
    exit(0);
}

// The queue has room for 2 items and is empty, so the send gets as far as storing its item. The
// report therefore names that inner step, queue_store_item_irqoff, and not the call made here.
void send_from_interrupt_with_interrupts_enabled(void*) {
    QueueHandle queue = queue_create(2, 2, 0);
    const uint16_t item = 7;
    uint16_t switch_wanted = 0;
    (void)queue_send_from_interrupt(queue, &item, &switch_wanted, SEND_AT_BACK);
    exit(0);
}

struct MisuseCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* label;
    void (*run)();
    // A regular expression, which is why the parentheses around the call's name are escaped.
    const char* report;
};

// One function per case, so each runs in its own child.
template <TaskFunction body>
void as_task() {
    run_as_task(body);
}

const MisuseCase CASES[] = {
    {"delay_while_locked", as_task<delay_while_locked>,
     "blocking call with the scheduler locked in task 'User' \\(task_delay\\)"},
    {"suspend_self_while_locked", as_task<suspend_self_while_locked>,
     "blocking call with the scheduler locked in task 'User' \\(task_suspend\\)"},
    {"delay_in_critical_section", as_task<delay_in_critical_section>,
     "blocking call inside a critical section in task 'User' \\(task_delay\\)"},
    {"delay_at_interrupt_level", as_task<delay_at_interrupt_level>,
     "blocking call at interrupt level in task 'User' \\(task_delay\\)"},
    {"delay_periodic_while_locked", as_task<delay_periodic_while_locked>,
     "blocking call with the scheduler locked in task 'User' \\(task_delay_periodic\\)"},
    {"delay_before_the_start", delay_before_the_start,
     "blocking call before the scheduler started outside any task \\(task_delay\\)"},
    {"resume_deleted_task", as_task<resume_deleted_task>,
     "invalid task handle in task 'User' \\(task_resume\\)"},
    {"set_priority_of_a_record_never_made", as_task<set_priority_of_a_record_never_made>,
     "invalid task handle in task 'User' \\(task_set_priority\\)"},
    {"reset_deleted_queue", as_task<reset_deleted_queue>,
     "invalid queue handle in task 'User' \\(queue_reset\\)"},
    {"count_items_of_null_queue", as_task<count_items_of_null_queue>,
     "invalid queue handle in task 'User' \\(queue_item_count\\)"},
    {"return_from_task_function", as_task<return_from_task_function>,
     "task function returned in task 'User' \\(task entry\\)"},
    {"unlock_without_lock", as_task<unlock_without_lock>,
     "scheduler_unlock without a lock in task 'User' \\(scheduler_unlock\\)"},
    {"release_after_a_plain_take", as_task<release_after_a_plain_take>,
     "mutex released without a nested take in task 'User' \\(mutex_release_nested\\)"},
    {"send_to_deleted_queue", as_task<send_to_deleted_queue>,
     "invalid queue handle in task 'User' \\(queue_send\\)"},
    {"receive_with_wait_while_locked", as_task<receive_with_wait_while_locked>,
     "blocking call with the scheduler locked in task 'User' \\(queue_receive\\)"},
    {"take_mutex_in_critical_section", as_task<take_mutex_in_critical_section>,
     "blocking call inside a critical section in task 'User' \\(queue_receive\\)"},
    {"send_from_interrupt_to_deleted_queue", as_task<send_from_interrupt_to_deleted_queue>,
     "invalid queue handle in task 'User' \\(queue_send_from_interrupt\\)"},
    {"give_mutex_held_by_another", as_task<give_mutex_held_by_another>,
     "mutex given by a task that does not hold it in task 'User' \\(queue_send\\)"},
    {"take_without_wait_in_a_handler", as_task<in_a_handler<take_without_wait>>,
     "task-level call at interrupt level in task 'User' \\(queue_receive\\)"},
    {"create_a_task_in_a_handler", as_task<in_a_handler<create_a_task>>,
     "task-level call at interrupt level in task 'User' \\(task_create\\)"},
    {"lock_in_a_handler", as_task<in_a_handler<lock_the_scheduler>>,
     "task-level call at interrupt level in task 'User' \\(scheduler_lock\\)"},
    {"send_from_a_device_thread", as_task<send_from_a_device_thread>,
     "kernel call from a thread that runs no task outside any task \\(queue_send\\)"},
    {"stamp_with_interrupts_enabled", as_task<stamp_with_interrupts_enabled>,
     "kernel step called with interrupts enabled in task 'User' \\(wait_stamp_start_irqoff\\)"},
    {"send_from_interrupt_with_interrupts_enabled",
     as_task<send_from_interrupt_with_interrupts_enabled>,
     "kernel step called with interrupts enabled in task 'User' \\(queue_store_item_irqoff\\)"},
    {"corrupt_a_list_then_call", as_task<corrupt_a_list_then_call>,
     "kernel lists corrupted in task 'User' \\(task_set_priority: a list's member_count differs "
     "from its items\\)"},
};

class MisuseReport : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(MisuseReport, IsReportedWithItsReasonTaskAndCall) {
    if (!KERNEL_CHECKED) {
        GTEST_SKIP() << "a build without the checks";
    }
    // The child runs the test program afresh up to this test instead of continuing from a fork,
    // which matters where threads are in use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Anchored at both ends: the report must be all that the child writes to standard error, so a
    // second report or stray output fails the case too.
    const std::string expected = std::string("^tick86: ") + GetParam().report + "\n$";
    EXPECT_EXIT(GetParam().run(), ::testing::KilledBySignal(SIGABRT), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MisuseReport, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<MisuseCase>& case_info) {
                             return case_info.param.label;
                         });

// An application's handler that returns: the fault is reported once, and a
// call given an invalid handle refuses without reading through it.
class ReturningHandler : public KernelTest {
  protected:
    // Static because the fault handler is a plain function with no object to write to; SetUp()
    // therefore has to clear the count for each test.
    static inline int faults = 0;
    // Starts as a reason that neither test below expects, so the initial value can't pass for a
    // reported one.
    static inline FaultReason last_reason = FaultReason::stack_overflow;
    static void note(const KernelFault* fault) {
        ++faults;
        last_reason = fault->reason;
    }
    void SetUp() override {
        KernelTest::SetUp();
        faults = 0;
        kernel_set_fault_handler(note);
    }
};

TEST_F(ReturningHandler, CallsGivenADeletedQueueRefuseAndChangeNothing) {
    if (!KERNEL_CHECKED) {
        GTEST_SKIP() << "a build without the checks";
    }
    // Kind 7 is not 0, so the 0 expected from queue_get_kind() below can only be the refusal.
    QueueHandle queue = queue_create(4, 2, 7);
    ASSERT_NE(queue, nullptr);
    // Made before the first queue is deleted, so both exist at once and the two handles differ.
    QueueHandle other = queue_create(1, 1, 0);
    ASSERT_EQ(queue_delete(queue), 1);
    // Taken after the valid delete, so any change from here on comes from the refused calls.
    const uint32_t blocks = hosted_heap_live_blocks();
    EXPECT_EQ(queue_delete(queue), 0);
    EXPECT_EQ(queue_reset(queue, 1), 0);
    EXPECT_EQ(queue_item_count(queue), 0);
    EXPECT_EQ(queue_get_kind(queue), 0);
    // One fault for each of the four calls above: delete, reset, item count and kind.
    EXPECT_EQ(faults, 4);
    EXPECT_EQ(last_reason, FaultReason::invalid_queue_handle);
    EXPECT_EQ(hosted_heap_live_blocks(), blocks) << "nothing freed twice";
    EXPECT_EQ(queue_delete(other), 1) << "a live queue is still taken";
    EXPECT_EQ(faults, 4);
}

TEST_F(ReturningHandler, CallsGivenAStaleTaskRefuseAndChangeNothing) {
    if (!KERNEL_CHECKED) {
        GTEST_SKIP() << "a build without the checks";
    }
    TaskHandle kept = make_task("kept", 3);
    TaskHandle gone = make_task("gone", 4);
    task_delete(gone);
    // Counted after the first, valid delete; a second one going through would raise it.
    const uint16_t pending = deleted_tasks_pending;
    task_delete(gone);
    task_set_priority(gone, 8);
    task_suspend(gone);
    // The task was made with priority 4, so 0 is the refusal and not its stored value.
    EXPECT_EQ(task_get_priority(gone), 0);
    EXPECT_EQ(faults, 4);
    EXPECT_EQ(last_reason, FaultReason::invalid_task_handle);
    EXPECT_EQ(deleted_tasks_pending, pending) << "not deleted twice";
    // The record can still be read because the deleted task is only parked in this list. A suspend
    // that went through would have moved it elsewhere.
    EXPECT_EQ(gone->state_item.home_list, &deleted_task_list);
    // Still the 4 it was made with, not the 8 asked for above.
    EXPECT_EQ(gone->base_priority, 4);
    task_set_priority(kept, 6);
    EXPECT_EQ(kept->priority, 6) << "a live task is still taken";
    EXPECT_EQ(faults, 4);
}

}  // namespace
