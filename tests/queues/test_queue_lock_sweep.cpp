// An interrupt taken at every enabling point of one blocking receive or
// send, in turn. The first of those points lies in the window in which the
// queue is locked and the task, having decided to block, is about to join
// the wait list; an interrupt-level operation there must leave its wake-up
// owed, and the release of the queue lock must pay it, so that whatever the
// point the task gets its item and never waits for ever.
//
// Each sweep first runs the operation with nothing armed to count its
// points: from the call to the moment a low-priority task runs because the
// caller has blocked. Then it runs once per point, and once more with the
// interrupt coming after the caller has blocked.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <tuple>

#include "port/port.h"
#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"

using namespace tick86::kernel;

namespace {

constexpr uint16_t LINE = 11;
constexpr uint32_t ITEM_FROM_INTERRUPT = 0xBEEF;
constexpr uint32_t ITEM_FROM_TASK = 0xCAFE;

QueueHandle queue = nullptr;
uint32_t armed_k = 0;
bool arm_tick = false;

uint32_t points_at_call = 0;
uint32_t points_when_blocked = 0;
uint16_t result = 0xFFFF;
uint32_t value = 0;
TickType finished_at = 0;

// What the handler found when it ran.
struct Seen {
    bool ran;
    bool queue_locked;
    uint16_t waiting;
    bool scheduler_locked;
};
Seen seen;

void note(uint16_t waiting) {
    seen.ran = true;
    seen.queue_locked = queue->send_lock != LOCK_OPEN || queue->receive_lock != LOCK_OPEN;
    seen.waiting = waiting;
    seen.scheduler_locked = scheduler_lock_depth != 0;
}

uint16_t sending_handler(void*) {
    note(queue->receivers_waiting.member_count);
    uint16_t switch_wanted = 0;
    (void)queue_send_from_interrupt(queue, &ITEM_FROM_INTERRUPT, &switch_wanted, SEND_AT_BACK);
    return switch_wanted;
}

uint16_t receiving_handler(void*) {
    note(queue->senders_waiting.member_count);
    uint16_t switch_wanted = 0;
    uint32_t out = 0;
    (void)queue_receive_from_interrupt(queue, &out, &switch_wanted);
    return switch_wanted;
}

void arm() {
    if (arm_tick) {
        hosted_inject_tick_at(armed_k);
    } else {
        hosted_inject_interrupt_at(LINE, armed_k);
    }
    points_at_call = hosted_enable_points();
}

void blocking_receiver(void* parameter) {
    const TickType limit = *static_cast<const TickType*>(parameter);
    arm();
    result = queue_receive(queue, &value, limit, 0);
    finished_at = tick_count;
    end_scenario();
}

void blocking_sender(void*) {
    arm();
    result = queue_send(queue, &ITEM_FROM_TASK, WAIT_FOREVER, SEND_AT_BACK);
    end_scenario();
}

// Runs only while the caller is blocked; its yields are enabling points
// too, where an interrupt armed beyond the caller's own points comes.
void bystander(void*) {
    points_when_blocked = hosted_enable_points();
    for (int i = 0; i < 1000; ++i) {
        port_yield();
    }
    trace_put('!');
    end_scenario();
}

class LockSweep : public RunningScenario {
  protected:
    enum class Kind { receive_forever, receive_one_tick, send_forever };

    void run(Kind kind, uint32_t k) {
        kernel_test_reset();
        trace_clear();
        hosted_detach_all_interrupts();
        seen = Seen{};
        result = 0xFFFF;
        value = 0;
        points_when_blocked = 0;
        armed_k = k;
        arm_tick = kind == Kind::receive_one_tick;
        queue = queue_create(1, sizeof(uint32_t), 0);
        ASSERT_NE(queue, nullptr);
        static const TickType forever = WAIT_FOREVER;
        static const TickType one_tick = 1;
        if (kind == Kind::send_forever) {
            (void)queue_send(queue, &ITEM_FROM_INTERRUPT, 0, SEND_AT_BACK);
            ASSERT_TRUE(hosted_attach_interrupt(LINE, receiving_handler, nullptr));
            (void)spawn(blocking_sender, "caller", 3);
        } else {
            ASSERT_TRUE(hosted_attach_interrupt(LINE, sending_handler, nullptr));
            (void)spawn(
                blocking_receiver, "caller", 3,
                const_cast<TickType*>(kind == Kind::receive_forever ? &forever : &one_tick));
        }
        (void)spawn(bystander, "bystander", 1);
        scheduler_start();
    }

    // Points from the call until the caller has blocked and the bystander
    // runs, its entry included.
    uint32_t count_points(Kind kind) {
        run(kind, 0);
        EXPECT_EQ(trace_text(), "!") << "with nothing armed the caller waits";
        EXPECT_FALSE(seen.ran);
        return points_when_blocked - points_at_call;
    }

    void expect_queue_settled() {
        EXPECT_EQ(queue->send_lock, LOCK_OPEN);
        EXPECT_EQ(queue->receive_lock, LOCK_OPEN);
        EXPECT_TRUE(list_is_empty(&queue->senders_waiting));
        EXPECT_TRUE(list_is_empty(&queue->receivers_waiting));
        EXPECT_TRUE(list_is_empty(&deferred_ready_list));
        EXPECT_EQ(scheduler_lock_depth, 0);
    }
};

using Situation = std::tuple<bool, uint16_t>;  // queue locked, tasks waiting

TEST_F(LockSweep, AnInterruptSendAtEveryPointOfABlockingReceiveIsNeverLost) {
    const uint32_t points = count_points(Kind::receive_forever);
    ASSERT_GE(points, 2u);
    std::set<Situation> situations;
    for (uint32_t k = 1; k <= points + 1; ++k) {
        SCOPED_TRACE(::testing::Message() << "interrupt at point " << k << " of " << points);
        run(Kind::receive_forever, k);
        EXPECT_EQ(trace_text(), "");
        EXPECT_TRUE(seen.ran);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(value, ITEM_FROM_INTERRUPT);
        EXPECT_EQ(queue->items_held, 0);
        expect_queue_settled();
        situations.insert({seen.queue_locked, seen.waiting});
    }
    // Locked with the receiver not yet waiting (the wake-up owed and paid
    // on release); after it has blocked. The try, the decision and the
    // locking share one critical section, and so do the release and the
    // switch: no interrupt finds the queue open before the receiver waits,
    // nor locked once it waits.
    EXPECT_EQ(situations, (std::set<Situation>{{true, 0}, {false, 1}}));
}

TEST_F(LockSweep, AnInterruptReceiveAtEveryPointOfABlockingSendIsNeverLost) {
    const uint32_t points = count_points(Kind::send_forever);
    ASSERT_GE(points, 2u);
    std::set<Situation> situations;
    for (uint32_t k = 1; k <= points + 1; ++k) {
        SCOPED_TRACE(::testing::Message() << "interrupt at point " << k << " of " << points);
        run(Kind::send_forever, k);
        EXPECT_EQ(trace_text(), "");
        EXPECT_TRUE(seen.ran);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(queue->items_held, 1);
        uint32_t held = 0;
        memcpy(&held, queue->storage_start, sizeof held);
        EXPECT_EQ(held, ITEM_FROM_TASK);
        expect_queue_settled();
        situations.insert({seen.queue_locked, seen.waiting});
    }
    EXPECT_EQ(situations, (std::set<Situation>{{true, 0}, {false, 1}}));
}

TEST_F(LockSweep, ATickAtEveryPointOfAOneTickWaitEndsItAtTickOne) {
    const uint32_t points = count_points(Kind::receive_one_tick);
    ASSERT_GE(points, 2u);
    for (uint32_t k = 1; k <= points + 1; ++k) {
        SCOPED_TRACE(::testing::Message() << "tick at point " << k << " of " << points);
        run(Kind::receive_one_tick, k);
        EXPECT_EQ(trace_text(), "");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(finished_at, 1);
        EXPECT_EQ(ticks_while_locked, 0);
        expect_queue_settled();
    }
}

}  // namespace
