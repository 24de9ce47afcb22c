// Port start and end on the simulated PC: the vectors saved and installed in
// order, the timer's two rates, the running state while tasks run, and
// everything given back when a task ends the scheduler.
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "kernel/task_info.h"
#include "pc_fixture.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

using Log = std::vector<PcEvent>;

struct RunningState {
    FarPointer vector_08;
    FarPointer vector_80;
    FarPointer vector_81;
    uint16_t running;
    uint32_t owed;
    bool interrupts_enabled;
    size_t log_length;
};

RunningState seen_while_running;

void note_state_and_stop() {
    seen_while_running = RunningState{simulated_pc.vectors[0x08], simulated_pc.vectors[0x80],
                                      simulated_pc.vectors[0x81], port_running,
                                      clock_chain_owed,           simulated_pc.interrupts_enabled,
                                      simulated_pc.log.size()};
    port_stop();
}

// scheduler_start's part: interrupts disabled, then port_start.
uint16_t start_as_the_scheduler_does() {
    port_disable_interrupts();
    simulated_pc.log.clear();
    return port_start();
}

TEST_F(PcPortTest, StartSavesAndInstallsVectorsInOrderAndStopGivesEverythingBack) {
    simulated_pc.on_first_task = note_state_and_stop;
    EXPECT_EQ(start_as_the_scheduler_does(), 0);
    const Log expected = {
        // Saved: 0x80, the clock handler at 0x08, 0x81, then Ctrl-Break's.
        get_vector_event(0x80),
        get_vector_event(0x08),
        get_vector_event(0x81),
        get_vector_event(0x1B),
        set_vector_event(0x80, yield_isr_address()),
        set_vector_event(0x81, chained_clock_isr_address()),
        set_vector_event(0x08, tick_isr_address()),
        set_vector_event(0x1B, break_key_isr_address()),
        // The keyboard reads' hooks: the BIOS's service and DOS.
        get_vector_event(0x16),
        get_vector_event(0x21),
        set_vector_event(0x16, bios_keyboard_hook_address()),
        set_vector_event(0x21, dos_hook_address()),
        // 1000 Hz: divisor 1193 = 0x04A9, low byte first; only after the
        // DOS calls, which may enable interrupts.
        out_event(0x43, 0x36),
        out_event(0x40, 0xA9),
        out_event(0x40, 0x04),
        op_event(PcOp::first_task),
        // port_stop comes back into port_start, which gives the PC back:
        // the rate before the DOS calls.
        op_event(PcOp::disable),
        out_event(0x43, 0x36),
        out_event(0x40, 0x00),
        out_event(0x40, 0x00),
        set_vector_event(0x08, BIOS_CLOCK),
        set_vector_event(0x80, FOUND_AT_80),
        set_vector_event(0x81, FOUND_AT_81),
        set_vector_event(0x1B, FOUND_AT_1B),
        set_vector_event(0x21, DOS_SERVICES),
        set_vector_event(0x16, BIOS_KEYBOARD),
        op_event(PcOp::enable),
    };
    EXPECT_EQ(simulated_pc.log, expected);
}

TEST_F(PcPortTest, WhileRunningTheVectorsTimerAndFlagsAreTheRunningState) {
    simulated_pc.on_first_task = note_state_and_stop;
    // Left over from an earlier run: the start begins owing nothing.
    clock_chain_owed = 12345;
    (void)start_as_the_scheduler_does();
    EXPECT_EQ(seen_while_running.vector_08, tick_isr_address());
    EXPECT_EQ(seen_while_running.vector_80, yield_isr_address());
    // INT 81h leads the program's own calls to the clock found at 0x08,
    // and other callers to what was at 0x81.
    EXPECT_EQ(seen_while_running.vector_81, chained_clock_isr_address());
    EXPECT_EQ(port_old_clock, BIOS_CLOCK);
    EXPECT_EQ(seen_while_running.running, 1);
    EXPECT_EQ(seen_while_running.owed, 0u);
    // port_start never enables: the first task's FLAGS do.
    EXPECT_FALSE(seen_while_running.interrupts_enabled);
    EXPECT_EQ(saved_yield_vector, FOUND_AT_80);
    EXPECT_EQ(saved_chain_vector, FOUND_AT_81);
}

TEST_F(PcPortTest, AfterTheEndThePortIsInTheEndedState) {
    simulated_pc.on_first_task = note_state_and_stop;
    EXPECT_EQ(start_as_the_scheduler_does(), 0);
    EXPECT_EQ(port_running, 0);
    EXPECT_TRUE(simulated_pc.interrupts_enabled);
    EXPECT_EQ(simulated_pc.vectors[0x08], BIOS_CLOCK);
    EXPECT_EQ(simulated_pc.vectors[0x80], FOUND_AT_80);
    EXPECT_EQ(simulated_pc.vectors[0x81], FOUND_AT_81);
}

TEST_F(PcPortTest, ASecondStartTakesFreshCopiesOfTheVectors) {
    simulated_pc.on_first_task = note_state_and_stop;
    (void)start_as_the_scheduler_does();
    const FarPointer another_clock = {0x0042, 0xC800};
    const FarPointer another_80 = {0x0010, 0x0700};
    simulated_pc.vectors[0x08] = another_clock;
    simulated_pc.vectors[0x80] = another_80;
    simulated_pc.vectors[0x81] = FarPointer{0, 0};
    EXPECT_EQ(start_as_the_scheduler_does(), 0);
    EXPECT_EQ(port_old_clock, another_clock);
    EXPECT_EQ(simulated_pc.vectors[0x08], another_clock);
    EXPECT_EQ(simulated_pc.vectors[0x80], another_80);
    EXPECT_EQ(simulated_pc.vectors[0x81], (FarPointer{0, 0}));
}

TEST_F(PcPortTest, RestoreVectorsWhenNotRunningOnlyEnablesInterrupts) {
    port_disable_interrupts();
    simulated_pc.log.clear();
    port_restore_vectors();
    const Log expected = {op_event(PcOp::disable), op_event(PcOp::enable)};
    EXPECT_EQ(simulated_pc.log, expected);
    EXPECT_TRUE(simulated_pc.interrupts_enabled);
    EXPECT_EQ(simulated_pc.vectors[0x08], BIOS_CLOCK);
    EXPECT_EQ(simulated_pc.vectors[0x80], FOUND_AT_80);
    EXPECT_EQ(simulated_pc.vectors[0x81], FOUND_AT_81);
}

struct RateCase {
    uint32_t rate;
    uint8_t low;
    uint8_t high;
};

class TickRateTest : public PcPortTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(TickRateTest, WritesModeThenTheDivisorLowByteFirst) {
    const RateCase& c = GetParam();
    port_set_tick_rate(c.rate);
    const Log expected = {out_event(0x43, 0x36), out_event(0x40, c.low), out_event(0x40, c.high)};
    EXPECT_EQ(simulated_pc.log, expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, TickRateTest,
                         ::testing::Values(RateCase{1000, 0xA9, 0x04},     // 1193
                                           RateCase{100, 0x9B, 0x2E},      // 11931
                                           RateCase{19, 0x4E, 0xF5},       // 62798, the slowest
                                           RateCase{1193180, 0x01, 0x00},  // 1, the fastest
                                           RateCase{3000, 0x8D, 0x01}));   // 397, remainder dropped

TEST_F(PcPortTest, RestoreTickRateWritesDivisorZeroForTheStandardRate) {
    port_restore_tick_rate();
    const Log expected = {out_event(0x43, 0x36), out_event(0x40, 0x00), out_event(0x40, 0x00)};
    EXPECT_EQ(simulated_pc.log, expected);
}

// The whole road through the kernel: scheduler_start enters the highest
// task's creation frame, and scheduler_stop from "that task" comes back.
TaskHandle first_entered = nullptr;
void* first_frame = nullptr;

void stop_from_the_first_task() {
    first_entered = current_task;
    first_frame = current_task->top_of_stack;
    scheduler_stop();
}

void some_task(void* parameter) { (void)parameter; }

TEST_F(PcPortTest, SchedulerStartEntersTheFirstTaskAndSchedulerStopReturns) {
    TaskHandle high = nullptr;
    ASSERT_EQ(task_create(some_task, "Low", 256, nullptr, 2, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(task_create(some_task, "High", 256, nullptr, 6, &high, nullptr, nullptr), 1);
    void* const high_frame = high->top_of_stack;
    simulated_pc.on_first_task = stop_from_the_first_task;
    scheduler_start();
    EXPECT_EQ(first_entered, high);
    EXPECT_EQ(first_frame, high_frame);
    EXPECT_EQ(scheduler_running, 0);
    EXPECT_EQ(port_running, 0);
    EXPECT_TRUE(simulated_pc.interrupts_enabled);
    EXPECT_EQ(simulated_pc.vectors[0x08], BIOS_CLOCK);
    EXPECT_EQ(simulated_pc.vectors[0x80], FOUND_AT_80);
    EXPECT_EQ(simulated_pc.vectors[0x81], FOUND_AT_81);
}

// The end abandons the stopping task where it is: the port releases no
// task record and no stack, and every task is still counted.
uint16_t blocks_while_running = 0;
uint16_t bytes_while_running = 0;

void note_heap_and_stop() {
    blocks_while_running = test_platform_heap.blocks_in_use;
    bytes_while_running = test_platform_heap.bytes_in_use;
    scheduler_stop();
}

TEST_F(PcPortTest, TheEndReleasesNoTaskAndNoStack) {
    ASSERT_EQ(task_create(some_task, "One", 256, nullptr, 4, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(task_create(some_task, "Two", 256, nullptr, 5, nullptr, nullptr, nullptr), 1);
    simulated_pc.on_first_task = note_heap_and_stop;
    scheduler_start();
    // Two tasks and the idle task, each a record and a stack.
    EXPECT_EQ(blocks_while_running, 6);
    EXPECT_EQ(test_platform_heap.blocks_in_use, blocks_while_running);
    EXPECT_EQ(test_platform_heap.bytes_in_use, bytes_while_running);
    EXPECT_EQ(kernel_task_count(), 3);
}

}  // namespace
