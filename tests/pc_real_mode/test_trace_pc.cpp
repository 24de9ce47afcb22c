// The PC port's trace records, on the simulated PC: an attached handler's
// entry and exit around the switch it asks for, and the old clock handler
// inside a tick that switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scheduler.h"
#include "kernel/trace.h"
#include "pc_fixture.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

#if TICK86_TRACE

namespace {

uint16_t wants_switch(void* context) {
    (void)context;
    return 1;
}

// Each record as "event detail task a", enough to tell the sequence.
std::vector<std::string> records() {
    std::vector<std::string> lines;
    for (uint16_t i = 0; i < trace_records_kept(); ++i) {
        const TraceRecord* r = trace_record_at(i);
        lines.push_back(std::to_string(r->event) + " " + std::to_string(r->detail) + " " +
                        std::to_string(r->task) + " " + std::to_string(r->a));
    }
    return lines;
}

std::string line(TraceEvent event, uint8_t detail, uint16_t task, uint16_t a) {
    return std::to_string(static_cast<unsigned>(event)) + " " + std::to_string(detail) + " " +
           std::to_string(task) + " " + std::to_string(a);
}

// Two tasks running (see TwoTasksRunning), inside an interrupt entry, with
// the ring empty.
class PcTrace : public TwoTasksRunning {
  protected:
    void SetUp() override {
        TwoTasksRunning::SetUp();
        port_interrupt_depth = 1;
        trace_reset();
    }
    void TearDown() override {
        pc_detach_interrupt(IRQ);
        scheduler_running = 0;
        port_running = 0;
    }
    static constexpr uint16_t IRQ = 5;
};

TEST_F(PcTrace, AnAttachedHandlerEntersAndLeavesAroundTheSwitchItAsksFor) {
    ASSERT_TRUE(pc_attach_interrupt(IRQ, wants_switch, nullptr));
    port_service_interrupt(IRQ, static_cast<uint32_t>(Interrupted::task));
    const uint8_t line_source = static_cast<uint8_t>(InterruptSource::line);
    const std::vector<std::string> expected = {
        line(TraceEvent::interrupt_enter, line_source, first->creation_number, IRQ),
        line(TraceEvent::interrupt_exit, line_source, first->creation_number, IRQ),
        line(TraceEvent::task_switch, static_cast<uint8_t>(SwitchReason::interrupt_preemption),
             first->creation_number, second->creation_number),
    };
    EXPECT_EQ(records(), expected);
}

TEST_F(PcTrace, TheOldClockRunsInsideATickThatSwitches) {
    clock_chain_owed = STANDARD_TICK_DIVISOR;
    port_service_interrupt(TICK_IRQ, static_cast<uint32_t>(Interrupted::task));
    const uint8_t clock = static_cast<uint8_t>(InterruptSource::chained_clock);
    const uint8_t tick = static_cast<uint8_t>(InterruptSource::tick);
    const std::vector<std::string> expected = {
        line(TraceEvent::interrupt_enter, clock, first->creation_number, CHAINED_CLOCK_VECTOR),
        line(TraceEvent::interrupt_exit, clock, first->creation_number, CHAINED_CLOCK_VECTOR),
        line(TraceEvent::tick, 0, first->creation_number, 1),
        line(TraceEvent::task_switch, static_cast<uint8_t>(SwitchReason::tick_preemption),
             first->creation_number, second->creation_number),
        line(TraceEvent::interrupt_exit, tick, second->creation_number, 0),
    };
    EXPECT_EQ(records(), expected);
}

TEST_F(PcTrace, ATickThatWakesAndSwitchesNothingRecordsOnlyTheOldClockIfItRuns) {
    // The only task of its priority: the selection keeps it. The deletion
    // is a task's call, made outside the interrupt entry.
    port_interrupt_depth = 0;
    task_delete(second);
    port_interrupt_depth = 1;
    trace_reset();
    port_service_interrupt(TICK_IRQ, static_cast<uint32_t>(Interrupted::task));
    EXPECT_EQ(trace_records_written(), 0u);
}

}  // namespace

#endif
