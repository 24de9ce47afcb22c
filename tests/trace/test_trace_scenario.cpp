// The trace of small known runs, record by record: a task woken by the tick
// preempting a lower one, a receive that times out, an interrupt handler's
// send waking a waiting task, and a mutex lending its holder a waiter's
// priority. Manual ticks, so every record comes at a known point.
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/task_control.h"
#include "kernel/trace.h"
#include "port/hosted_linux/hosted_port.h"
#include "queues/queue.h"
#include "tests/kernel/running_scenario.h"

using namespace tick86::kernel;

namespace {

constexpr uint8_t QUEUE_NUMBER = 4;
constexpr uint8_t MUTEX_NUMBER = 6;
constexpr uint16_t SEND_LINE = 3;

std::map<uint16_t, std::string> task_names;

std::string name_of(uint16_t id) {
    if (id == TRACE_NO_TASK) {
        return "-";
    }
    const auto found = task_names.find(id);
    return found == task_names.end() ? "#" + std::to_string(id) : found->second;
}

const char* const REASONS[] = {"yield", "tick",    "interrupt", "delay",
                               "block", "suspend", "deleted",   "start"};

// One line per record, without the time: what happened, to whom, and the
// arguments that matter.
std::string describe(const TraceRecord& r) {
    char text[96];
    const auto event = static_cast<TraceEvent>(r.event);
    const std::string task = name_of(r.task);
    switch (event) {
        case TraceEvent::task_switch:
            snprintf(text, sizeof text, "switch %s>%s %s%s", task.c_str(), name_of(r.a).c_str(),
                     r.detail < 8 ? REASONS[r.detail] : "?",
                     r.detail == 4 ? (" q" + std::to_string(r.b)).c_str() : "");
            break;
        case TraceEvent::tick:
            snprintf(text, sizeof text, "tick %u", r.a);
            break;
        case TraceEvent::interrupt_enter:
            snprintf(text, sizeof text, "enter line %u", r.a);
            break;
        case TraceEvent::interrupt_exit:
            if (r.detail == static_cast<uint8_t>(InterruptSource::tick)) {
                snprintf(text, sizeof text, "end tick");
            } else {
                snprintf(text, sizeof text, "end line %u", r.a);
            }
            break;
        case TraceEvent::delay_expired:
            snprintf(text, sizeof text, "delay over %s", task.c_str());
            break;
        case TraceEvent::timeout_expired:
            snprintf(text, sizeof text, "time-out over %s", task.c_str());
            break;
        case TraceEvent::queue_send:
        case TraceEvent::queue_receive:
            snprintf(text, sizeof text, "%s %s q%u items %u%s", task.c_str(),
                     event == TraceEvent::queue_send ? "send" : "receive", r.detail, r.a,
                     r.b != 0 ? " at interrupt level" : "");
            break;
        case TraceEvent::queue_block:
        case TraceEvent::queue_timeout:
            snprintf(text, sizeof text, "%s %s %s q%u items %u", task.c_str(),
                     event == TraceEvent::queue_block ? "blocks" : "times out",
                     r.b == 0 ? "sending to" : "receiving from", r.detail, r.a);
            break;
        case TraceEvent::priority_lent:
        case TraceEvent::priority_returned:
            snprintf(text, sizeof text, "%s %s %u to %u, q%u", task.c_str(),
                     event == TraceEvent::priority_lent ? "lent" : "back", r.b, r.a, r.detail);
            break;
        case TraceEvent::idle_sleep:
            snprintf(text, sizeof text, "idle sleeps");
            break;
        case TraceEvent::idle_wake:
            snprintf(text, sizeof text, "idle wakes");
            break;
        case TraceEvent::task_create:
            snprintf(text, sizeof text, "create %s %u", task.c_str(), r.a);
            break;
        case TraceEvent::task_name:
            snprintf(text, sizeof text, "name %s", task.c_str());
            break;
        case TraceEvent::task_delete:
            snprintf(text, sizeof text, "delete %s", task.c_str());
            break;
        default:
            snprintf(text, sizeof text, "event %u", r.event);
    }
    return text;
}

// The records from the scheduler's start on (the creations before it are
// checked on their own).
std::vector<std::string> records_from_start() {
    std::vector<std::string> lines;
    bool started = false;
    for (uint16_t i = 0; i < trace_records_kept(); ++i) {
        const TraceRecord* r = trace_record_at(i);
        started = started || (r->event == static_cast<uint8_t>(TraceEvent::task_switch) &&
                              r->detail == static_cast<uint8_t>(SwitchReason::start));
        if (started) {
            lines.push_back(describe(*r));
        }
    }
    return lines;
}

class TraceScenario : public RunningScenario {
  protected:
    void SetUp() override {
        RunningScenario::SetUp();
        task_names.clear();
    }
    TaskHandle spawn_named(TaskFunction body, const char* name, uint16_t priority) {
        TaskHandle task = spawn(body, name, priority);
        task_names[task->creation_number] = name;
        return task;
    }
    // After the start: the idle task is the last one created.
    static void name_idle() {
        task_names[static_cast<uint16_t>(next_creation_number - 1)] = "IDLE";
    }
};

QueueHandle queue = nullptr;
QueueHandle mutex = nullptr;

uint16_t sending_handler(void*) {
    const uint16_t item = 42;
    uint16_t switch_wanted = 0;
    (void)queue_send_from_interrupt(queue, &item, &switch_wanted, SEND_AT_BACK);
    return switch_wanted;
}

// Waits 2 ticks for an item that does not come, sleeps a tick, then waits
// for the item the interrupt handler sends.
void receiver(void*) {
    uint16_t item = 0;
    (void)queue_receive(queue, &item, 2, 0);
    task_delay(1);
    (void)queue_receive(queue, &item, WAIT_FOREVER, 0);
    end_scenario();
}

// Ticks until tick 3 has been taken, then raises the line.
void ticking_raiser(void*) {
    for (;;) {
        if (tick_count == 3) {
            hosted_raise_interrupt(SEND_LINE);
        } else {
            hosted_raise_tick();
        }
    }
}

TEST_F(TraceScenario, TimeOutTickPreemptionAndAnInterruptLevelSendAreRecordedInOrder) {
    queue = queue_create(2, sizeof(uint16_t), 0);
    ASSERT_NE(queue, nullptr);
    queue_set_trace_number(queue, QUEUE_NUMBER);
    ASSERT_TRUE(hosted_attach_interrupt(SEND_LINE, sending_handler, nullptr));
    spawn_named(receiver, "receiver", 4);
    spawn_named(ticking_raiser, "raiser", 1);
    scheduler_start();
    name_idle();
    const std::vector<std::string> expected = {
        "switch ->receiver start",
        "receiver blocks receiving from q4 items 0",
        "switch receiver>raiser block q4",
        // Tick 1 wakes nothing and switches nothing: no record.
        "tick 2",
        "time-out over receiver",
        "switch raiser>receiver tick",
        "end tick",
        "receiver times out receiving from q4 items 0",
        "switch receiver>raiser delay",
        "tick 3",
        "delay over receiver",
        "switch raiser>receiver tick",
        "end tick",
        "receiver blocks receiving from q4 items 0",
        "switch receiver>raiser block q4",
        "enter line 3",
        "raiser send q4 items 1 at interrupt level",
        "end line 3",
        "switch raiser>receiver interrupt",
        "receiver receive q4 items 0",
    };
    EXPECT_EQ(records_from_start(), expected);
    queue_delete(queue);
}

TEST_F(TraceScenario, CreationRecordsTheTaskItsPriorityAndItsName) {
    queue = queue_create(2, sizeof(uint16_t), 0);
    ASSERT_NE(queue, nullptr);
    spawn_named(receiver, "receiver", 4);
    ASSERT_EQ(trace_records_kept(), 4);
    const TraceRecord* create = trace_record_at(0);
    EXPECT_EQ(describe(*create), "create receiver 4");
    std::string name;
    for (uint16_t i = 1; i < 4; ++i) {
        const TraceRecord* chunk = trace_record_at(i);
        EXPECT_EQ(chunk->event, static_cast<uint8_t>(TraceEvent::task_name));
        EXPECT_EQ(chunk->detail, i - 1);
        for (uint16_t word : {chunk->a, chunk->b, chunk->c}) {
            name += static_cast<char>(word & 0xFF);
            name += static_cast<char>(word >> 8);
        }
    }
    EXPECT_EQ(std::string(name.c_str()), "receiver");
    queue_delete(queue);
}

// "low" takes the mutex and ticks; the tick wakes "high", which finds the
// mutex held, lends "low" its priority and blocks; "low" gives the mutex
// back, returns to its own priority and yields to "high".
void high_taker(void*) {
    task_delay(1);
    (void)queue_receive(mutex, nullptr, WAIT_FOREVER, 0);
    end_scenario();
}

void low_holder(void*) {
    (void)queue_receive(mutex, nullptr, WAIT_FOREVER, 0);
    hosted_raise_tick();
    (void)queue_send(mutex, nullptr, 0, SEND_AT_BACK);
    for (;;) {
        hosted_raise_tick();
    }
}

TEST_F(TraceScenario, AMutexRecordsThePriorityLentAndGivenBack) {
    mutex = mutex_create(0);
    ASSERT_NE(mutex, nullptr);
    queue_set_trace_number(mutex, MUTEX_NUMBER);
    spawn_named(high_taker, "high", 5);
    spawn_named(low_holder, "low", 2);
    scheduler_start();
    name_idle();
    const std::vector<std::string> expected = {
        "switch ->high start",
        "switch high>low delay",
        "low receive q6 items 0",
        "tick 1",
        "delay over high",
        "switch low>high tick",
        "end tick",
        "high blocks receiving from q6 items 0",
        "low lent 2 to 5, q6",
        "switch high>low block q6",
        "low back 5 to 2, q6",
        "low send q6 items 1",
        "switch low>high yield",
        "high receive q6 items 0",
    };
    EXPECT_EQ(records_from_start(), expected);
    queue_delete(mutex);
}

// The other reasons a task is switched out: "a" takes an interrupt that
// asks for no switch and then yields to "b" of its priority (a yield, not a
// preemption), "b" suspends itself, "a" resumes it (the resumed task goes to
// the back of its priority's turn, so "a" goes on) and yields again, and
// "b" deletes itself.
TaskHandle yielder = nullptr;
TaskHandle suspender = nullptr;

constexpr uint16_t QUIET_LINE = 5;

uint16_t quiet_handler(void*) { return 0; }

void yielder_body(void*) {
    hosted_raise_interrupt(QUIET_LINE);
    task_delay(0);
    task_resume(suspender);
    task_delay(0);
    end_scenario();
}

void suspender_body(void*) {
    task_suspend(nullptr);
    task_delete(nullptr);
}

TEST_F(TraceScenario, YieldSuspendAndDeletionAreTheReasonsTheirSwitchesGive) {
    ASSERT_TRUE(hosted_attach_interrupt(QUIET_LINE, quiet_handler, nullptr));
    suspender = spawn_named(suspender_body, "b", 3);
    yielder = spawn_named(yielder_body, "a", 3);
    scheduler_start();
    name_idle();
    const std::vector<std::string> expected = {
        "switch ->a start",   "enter line 5",     "end line 5", "switch a>b yield",
        "switch b>a suspend", "switch a>b yield", "delete b",   "switch b>a deleted",
    };
    EXPECT_EQ(records_from_start(), expected);
}

}  // namespace
