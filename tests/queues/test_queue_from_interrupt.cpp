// Interrupt-level queue operations and the queue lock, driven directly: the
// test plays the interrupted task, the locking task and the handler in turn.
#include <gtest/gtest.h>

#include <ostream>

#include "queues/queue.h"
#include "queues/queue_internal.h"
#include "tests/kernel/waiting_task.h"
#include "tests/support/interrupts_disabled.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace {

// Checks what a send or receive at interrupt level does to the queue, to the tasks waiting on it
// and to the caller's switch flag. The fixture's helpers park tasks on a wait list or fill the
// queue; a test then names the interrupted or locking task in current_task, makes the call with
// interrupts disabled and reads the records. Where a woken task is found depends on the locks: in
// its ready list when none is held, in deferred_ready_list when only the scheduler is locked, and
// still in the queue's wait list while the queue is locked, until queue_release_locks.
class FromInterrupt : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Two slots are the least that let a test tell front from back and count two sends under
        // one lock.
        queue = queue_create(2, 4, 0);
        ASSERT_NE(queue, nullptr);
    }
    // A task of `priority` waiting to receive (or send) for ever.
    TaskHandle waiting_receiver(uint16_t priority) {
        TaskHandle task = make_task("receiver", priority);
        // The task is now in two lists: wait_item in the queue's list and, as the wait has no
        // limit, state_item in suspended_list. A wake has to deal with both.
        wait_as(task, &queue->receivers_waiting, WAIT_FOREVER);
        return task;
    }
    TaskHandle waiting_sender(uint16_t priority) {
        TaskHandle task = make_task("sender", priority);
        wait_as(task, &queue->senders_waiting, WAIT_FOREVER);
        return task;
    }
    // Sends until one returns 0, which leaves both slots taken. Call it before a receiver waits,
    // as a send would wake that task, and before queue_lock, as the sends would then be counted in
    // send_lock.
    void fill() {
        const uint32_t item = 0;
        while (with_interrupts_disabled([&] {
                   return queue_send_from_interrupt(queue, &item, &ignored, SEND_AT_BACK);
               }) == 1) {
        }
    }
    QueueHandle queue = nullptr;
    uint16_t ignored = 0;
};

// One waiter against one interrupted task. The flag is expected when the waiter's priority is at
// least the interrupted one's, so 5 against 5 asks for a switch, 7 against 5 does too, and 3
// against 5 does not.
struct SwitchCase {
    uint16_t waiter_priority;
    uint16_t interrupted_priority;
    uint16_t switch_wanted_after;
};

// GoogleTest prints the parameter through this operator, which it finds because it stands in the
// same namespace as SwitchCase.
std::ostream& operator<<(std::ostream& out, const SwitchCase& c) {
    return out << "waiter " << c.waiter_priority << ", interrupted " << c.interrupted_priority;
}

class SwitchWanted : public FromInterrupt, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchWanted, SendWakesTheReceiverAndReportsWhetherItShouldPreempt) {
    const SwitchCase c = GetParam();
    TaskHandle receiver = waiting_receiver(c.waiter_priority);
    // Named after the waiter is parked, so that the wake compares the waiter with this task.
    current_task = make_task("interrupted", c.interrupted_priority);
    uint16_t switch_wanted = 0;
    const uint32_t item = 0xCAFE;
    EXPECT_EQ(with_interrupts_disabled([&] {
                  return queue_send_from_interrupt(queue, &item, &switch_wanted, SEND_AT_BACK);
              }),
              1);
    EXPECT_EQ(switch_wanted, c.switch_wanted_after);
    // The wake does not depend on the flag: in the 3 against 5 case the receiver is made ready as
    // well, it just does not ask for a switch.
    EXPECT_EQ(receiver->state_item.home_list, &ready_lists[c.waiter_priority]);
    EXPECT_TRUE(list_is_empty(&queue->receivers_waiting));
}

TEST_P(SwitchWanted, ReceiveWakesTheSenderAndReportsWhetherItShouldPreempt) {
    const SwitchCase c = GetParam();
    // Room must be what the sender waits for, so the queue is full first; the receive below then
    // frees one slot and wakes it.
    fill();
    TaskHandle sender = waiting_sender(c.waiter_priority);
    current_task = make_task("interrupted", c.interrupted_priority);
    uint16_t switch_wanted = 0;
    uint32_t item = 0;
    EXPECT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(queue, &item, &switch_wanted); }),
              1);
    EXPECT_EQ(switch_wanted, c.switch_wanted_after);
    EXPECT_EQ(sender->state_item.home_list, &ready_lists[c.waiter_priority]);
}

INSTANTIATE_TEST_SUITE_P(Priorities, SwitchWanted,
                         ::testing::Values(SwitchCase{5, 5, 1}, SwitchCase{7, 5, 1},
                                           SwitchCase{3, 5, 0}));

TEST_F(FromInterrupt, SwitchWantedIsNeverClearedByALaterCall) {
    // Starts at 1, as if an earlier call in the same handler had woken an urgent task. One flag
    // can be passed through several calls because a call that wakes nobody does not write 0 to it.
    uint16_t switch_wanted = 1;
    const uint32_t item = 1;
    EXPECT_EQ(with_interrupts_disabled([&] {
                  return queue_send_from_interrupt(queue, &item, &switch_wanted, SEND_AT_BACK);
              }),
              1);
    EXPECT_EQ(switch_wanted, 1) << "woke nobody: left alone";
    uint32_t out = 0;
    EXPECT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(queue, &out, &switch_wanted); }),
              1);
    EXPECT_EQ(switch_wanted, 1);
}

TEST_F(FromInterrupt, AFullOrEmptyQueueGivesZeroAndLeavesEverything) {
    uint16_t switch_wanted = 0;
    // A pattern no send here has stored, so a copy made by the failing receive would show.
    uint32_t out = 0x11111111;
    EXPECT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(queue, &out, &switch_wanted); }),
              0);
    EXPECT_EQ(out, 0x11111111u);
    fill();
    // Noted after fill, to show that the refused send at the front moves no position either.
    uint8_t* const write_slot = queue->write_slot;
    (void)waiting_receiver(9);  // never woken by a send that does not happen
    const uint32_t item = 3;
    EXPECT_EQ(with_interrupts_disabled([&] {
                  return queue_send_from_interrupt(queue, &item, &switch_wanted, SEND_AT_FRONT);
              }),
              0);
    EXPECT_EQ(switch_wanted, 0);
    EXPECT_EQ(queue->write_slot, write_slot);
    EXPECT_EQ(queue->items_held, 2);
}

// The item 1 goes in at the back and 2 at the front, so the receives give 2, then 1.
TEST_F(FromInterrupt, FrontAndBackAtInterruptLevel) {
    uint16_t switch_wanted = 0;
    const uint32_t first = 1;
    const uint32_t second = 2;
    ASSERT_EQ(with_interrupts_disabled([&] {
                  return queue_send_from_interrupt(queue, &first, &switch_wanted, SEND_AT_BACK);
              }),
              1);
    ASSERT_EQ(with_interrupts_disabled([&] {
                  return queue_send_from_interrupt(queue, &second, &switch_wanted, SEND_AT_FRONT);
              }),
              1);
    uint32_t out = 0;
    ASSERT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(queue, &out, &switch_wanted); }),
              1);
    EXPECT_EQ(out, 2u);
    ASSERT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(queue, &out, &switch_wanted); }),
              1);
    EXPECT_EQ(out, 1u);
}

TEST_F(FromInterrupt, SendsOnALockedQueueAreReplayedOnceAndTheRestDropped) {
    TaskHandle receiver = waiting_receiver(4);
    current_task = make_task("locker", 2);
    // The locking task's side: scheduler and queue locked while it decides.
    scheduler_lock_depth = 1;
    // Moves both locks from LOCK_OPEN to 0, meaning locked with nothing counted yet. From here a
    // send at interrupt level stores its item but adds one to send_lock instead of touching the
    // wait list.
    queue_lock(queue);
    ASSERT_EQ(queue->send_lock, 0);
    ASSERT_EQ(queue->receive_lock, 0);

    uint16_t switch_wanted = 0;
    const uint32_t item = 5;
    EXPECT_EQ(with_interrupts_disabled([&] {
                  return queue_send_from_interrupt(queue, &item, &switch_wanted, SEND_AT_BACK);
              }),
              1);
    EXPECT_EQ(queue->send_lock, 1);
    EXPECT_EQ(with_interrupts_disabled([&] {
                  return queue_send_from_interrupt(queue, &item, &switch_wanted, SEND_AT_BACK);
              }),
              1);
    EXPECT_EQ(queue->send_lock, 2);
    EXPECT_EQ(switch_wanted, 0) << "nobody is woken on a locked queue";
    EXPECT_EQ(queue->items_held, 2) << "but the items are in";
    EXPECT_EQ(list_tasks(&queue->receivers_waiting), (std::vector<TaskHandle>{receiver}));

    // Two sends were counted but one receiver waits: the first unit wakes it, the second finds the
    // list empty and is dropped. The queue is released before the scheduler, so the wake goes
    // through deferred_ready_list.
    queue_release_locks(queue);
    EXPECT_EQ(queue->send_lock, LOCK_OPEN);
    EXPECT_EQ(queue->receive_lock, LOCK_OPEN);
    EXPECT_TRUE(list_is_empty(&queue->receivers_waiting));
    EXPECT_EQ(receiver->wait_item.home_list, &deferred_ready_list)
        << "the scheduler is locked: the wake is finished at the unlock";
    EXPECT_EQ(switch_deferred, 1) << "the receiver outranks the locker";

    // The unlock moves the receiver to its ready list and returns 1 for the switch deferred above;
    // the next test, with lower senders, gets 0.
    EXPECT_EQ(scheduler_unlock(), 1);
    EXPECT_EQ(receiver->state_item.home_list, &ready_lists[4]);
}

// Two receives count 2 in receive_lock, so the release wakes two of the three senders. They share
// priority 3 and leave in the order they began to wait, which keeps the third one parked.
TEST_F(FromInterrupt, ReceivesOnALockedQueueWakeOneSenderPerUnit) {
    fill();
    TaskHandle first = waiting_sender(3);
    TaskHandle second = waiting_sender(3);
    TaskHandle third = waiting_sender(3);
    current_task = make_task("locker", 6);
    scheduler_lock_depth = 1;
    queue_lock(queue);
    uint16_t switch_wanted = 0;
    uint32_t out = 0;
    EXPECT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(queue, &out, &switch_wanted); }),
              1);
    EXPECT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(queue, &out, &switch_wanted); }),
              1);
    EXPECT_EQ(queue->receive_lock, 2);
    EXPECT_EQ(queue->send_lock, 0);
    queue_release_locks(queue);
    EXPECT_EQ(list_tasks(&deferred_ready_list), (std::vector<TaskHandle>{first, second}));
    EXPECT_EQ(list_tasks(&queue->senders_waiting), (std::vector<TaskHandle>{third}));
    EXPECT_EQ(switch_deferred, 0) << "the senders rank below the locker";
    EXPECT_EQ(queue->receive_lock, LOCK_OPEN);
    EXPECT_EQ(scheduler_unlock(), 0);
}

TEST_F(FromInterrupt, LockingLeavesALockThatIsAlreadyCounting) {
    queue_lock(queue);
    // Stands for three sends counted since the first lock. Were the second queue_lock to set the
    // count back to 0, the wakes owed for them would be lost.
    queue->send_lock = 3;
    queue_lock(queue);
    EXPECT_EQ(queue->send_lock, 3);
    EXPECT_EQ(queue->receive_lock, 0);
}

TEST_F(FromInterrupt, WhileOnlyTheSchedulerIsLockedTheWokenTaskIsDeferred) {
    TaskHandle receiver = waiting_receiver(7);
    current_task = make_task("interrupted", 2);
    scheduler_lock_depth = 1;
    uint16_t switch_wanted = 0;
    const uint32_t item = 1;
    EXPECT_EQ(with_interrupts_disabled([&] {
                  return queue_send_from_interrupt(queue, &item, &switch_wanted, SEND_AT_BACK);
              }),
              1);
    EXPECT_EQ(switch_wanted, 1);
    EXPECT_EQ(receiver->wait_item.home_list, &deferred_ready_list);
    // Just wait_item has moved so far. The state item stays where the wait put it until
    // scheduler_unlock, since the ready lists may not change under the lock.
    EXPECT_EQ(receiver->state_item.home_list, &suspended_list);
    EXPECT_EQ(scheduler_unlock(), 1);
}

TEST_F(FromInterrupt, GivingAMutexFromAnInterruptEndsTheHoldersLoan) {
    TaskHandle holder = make_task("holder", 2);
    TaskHandle taker = make_task("taker", 6);
    QueueHandle mutex = mutex_create(0);
    current_task = holder;
    scheduler_running = 1;  // taken by the running task, not by main
    ASSERT_EQ(queue_receive(mutex, nullptr, 0, 0), 1);
    scheduler_running = 0;
    ASSERT_EQ(mutex->holder, holder);
    // Plays a taker at 6 blocking on the mutex, which lifts the holder from 2 to 6. The taker does
    // not join the wait list, so the give below finds nobody to wake and the mutex ends up free.
    as_running(taker, [&] {
        with_interrupts_disabled([&] { return mutex_raise_holder_irqoff(holder); });
    });
    ASSERT_EQ(holder->priority, 6);
    uint16_t switch_wanted = 0;
    EXPECT_EQ(with_interrupts_disabled([&] {
                  return queue_send_from_interrupt(mutex, nullptr, &switch_wanted, SEND_AT_BACK);
              }),
              1);
    EXPECT_EQ(mutex->holder, nullptr);
    EXPECT_EQ(mutex->items_held, 1);
    // The give itself undoes the loan: the priority returns to the base of 2 and, with the
    // scheduler unlocked, the holder moves to that ready list at once.
    EXPECT_EQ(holder->priority, 2);
    EXPECT_EQ(holder->state_item.home_list, &ready_lists[2]);
    // A take at interrupt level records no holder.
    EXPECT_EQ(with_interrupts_disabled(
                  [&] { return queue_receive_from_interrupt(mutex, nullptr, &switch_wanted); }),
              1);
    EXPECT_EQ(mutex->holder, nullptr);
    EXPECT_EQ(mutex->items_held, 0);
}

}  // namespace
