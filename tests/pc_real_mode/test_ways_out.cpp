// The ways out while tasks run: a break (INT 23h) and exit from a task. Each
// leaves the PC as it was before the start.
#include <algorithm>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_fixture.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

void some_task(void* parameter) { (void)parameter; }

BreakAction action_seen_while_restoring = BreakAction::let_dos_end_program;
bool break_came_back = false;

void break_from_a_task() {
    (void)port_on_break();
    break_came_back = true;
    port_stop();
}

void expect_pc_as_before_the_start() {
    EXPECT_EQ(port_running, 0);
    EXPECT_EQ(scheduler_running, 0);
    EXPECT_TRUE(simulated_pc.interrupts_enabled);
    EXPECT_EQ(simulated_pc.vectors[0x08], BIOS_CLOCK);
    EXPECT_EQ(simulated_pc.vectors[0x80], FOUND_AT_80);
    EXPECT_EQ(simulated_pc.vectors[0x81], FOUND_AT_81);
    EXPECT_EQ(simulated_pc.vectors[0x1B], FOUND_AT_1B);
    // The timer is back at divisor 65536.
    const std::vector<PcEvent>& log = simulated_pc.log;
    ASSERT_GE(log.size(), 3u);
    const std::vector<PcEvent> standard_rate = {out_event(0x43, 0x36), out_event(0x40, 0),
                                                out_event(0x40, 0)};
    EXPECT_NE(std::search(log.begin(), log.end(), standard_rate.begin(), standard_rate.end()),
              log.end());
}

TEST_F(PcPortTest, BreakWhileTasksRunEndsTheSchedulerAndGivesThePcBack) {
    ASSERT_EQ(task_create(some_task, "Task", 256, nullptr, 5, nullptr, nullptr, nullptr), 1);
    break_came_back = false;
    simulated_pc.on_first_task = break_from_a_task;
    scheduler_start();
    EXPECT_FALSE(break_came_back);
    expect_pc_as_before_the_start();
}

// Ctrl-Break from the keyboard: the BIOS raises INT 1Bh from inside its
// keyboard interrupt, and the port's handler only notes it. What the ticks
// after it do, by what they interrupted: true when that tick ended the run.
struct BreakKeyRun {
    std::vector<Interrupted> ticks;
    int ticks_serviced = 0;
    bool installed_while_running = false;
};

BreakKeyRun* break_key_run = nullptr;

void ticks_after_a_break_key() {
    break_key_run->installed_while_running =
        simulated_pc.vectors[0x1B] == break_key_isr_address();
    // What port_break_key_isr does.
    port_tick_notes.break_pending = 1;
    for (const Interrupted found : break_key_run->ticks) {
        port_interrupt_depth = 1;
        port_service_interrupt(TICK_IRQ, static_cast<uint32_t>(found));
        port_interrupt_depth = 0;
        ++break_key_run->ticks_serviced;
    }
    port_stop();
}

TEST_F(PcPortTest, BreakKeyEndsTheSchedulerAtTheFirstTickThatFindsATasksOwnCode) {
    ASSERT_EQ(task_create(some_task, "Task", 256, nullptr, 5, nullptr, nullptr, nullptr), 1);
    // DOS or the BIOS was running at the first two ticks: nothing may end
    // there; the third found the task.
    BreakKeyRun run;
    run.ticks = {Interrupted::other_code, Interrupted::other_code, Interrupted::task,
                 Interrupted::task};
    break_key_run = &run;
    simulated_pc.on_first_task = ticks_after_a_break_key;
    scheduler_start();
    EXPECT_TRUE(run.installed_while_running);
    EXPECT_EQ(run.ticks_serviced, 2);
    EXPECT_EQ(tick_count, 3u);
    EXPECT_EQ(port_interrupt_depth, 0);
    expect_pc_as_before_the_start();
}

TEST_F(PcPortTest, ABreakKeyLeftFromAnEarlierRunDoesNotEndTheNext) {
    ASSERT_EQ(task_create(some_task, "Task", 256, nullptr, 5, nullptr, nullptr, nullptr), 1);
    BreakKeyRun first;
    first.ticks = {Interrupted::other_code};
    break_key_run = &first;
    simulated_pc.on_first_task = ticks_after_a_break_key;
    // Ended by the task (port_stop) with the break still pending.
    scheduler_start();
    ASSERT_EQ(first.ticks_serviced, 1);
    simulated_pc.on_first_task = [] {
        for (int i = 0; i < 3; ++i) {
            port_interrupt_depth = 1;
            port_service_interrupt(TICK_IRQ, static_cast<uint32_t>(Interrupted::task));
            port_interrupt_depth = 0;
        }
        break_came_back = true;
        port_stop();
    };
    break_came_back = false;
    scheduler_start();
    EXPECT_TRUE(break_came_back);
    expect_pc_as_before_the_start();
}

TEST_F(PcPortTest, BreakBeforeTheStartIsLeftToDos) {
    EXPECT_EQ(port_on_break(), BreakAction::let_dos_end_program);
    EXPECT_TRUE(simulated_pc.log.empty());
}

void break_while_restoring() {
    // As if DOS found the break during one of the calls that give the
    // vectors back: the scheduler has ended, the port still runs.
    scheduler_running = 0;
    action_seen_while_restoring = port_on_break();
    port_stop();
}

TEST_F(PcPortTest, BreakWhileTheVectorsAreGivenBackIsIgnored) {
    simulated_pc.on_first_task = break_while_restoring;
    port_disable_interrupts();
    (void)port_start();
    EXPECT_EQ(action_seen_while_restoring, BreakAction::ignore);
    expect_pc_as_before_the_start();
}

void leave_from_a_task() {
    scheduler_running = 1;
    port_leave_program();
    // exit would now end the program through DOS; the test goes back.
    port_stop();
}

TEST_F(PcPortTest, ExitFromATaskGivesThePcBackFirst) {
    simulated_pc.on_first_task = leave_from_a_task;
    port_disable_interrupts();
    (void)port_start();
    expect_pc_as_before_the_start();
    // Given back once only: the return into port_start found nothing to do.
    size_t timer_restores = 0;
    for (const PcEvent& event : simulated_pc.log) {
        timer_restores += event == set_vector_event(0x08, BIOS_CLOCK) ? 1 : 0;
    }
    EXPECT_EQ(timer_restores, 1u);
}

TEST_F(PcPortTest, ExitWhenNotRunningTouchesNothing) {
    port_leave_program();
    EXPECT_TRUE(simulated_pc.log.empty());
}

struct CriticalErrorCase {
    const char* name;
    uint16_t dos_version;
    uint8_t dos_ah;
    uint8_t answer;
};

class CriticalErrorTest : public PcPortTest,
                          public ::testing::WithParamInterface<CriticalErrorCase> {};

const CriticalErrorCase* critical_case = nullptr;
uint8_t critical_answer = 0;

void critical_error_in_a_task() {
    critical_answer = port_on_critical_error(critical_case->dos_ah);
    // DOS would now fail the call, or end the program; the test goes back.
    port_stop();
}

TEST_P(CriticalErrorTest, FailsTheCallWhereDosOffersItElseGivesThePcBackAndAborts) {
    const CriticalErrorCase& c = GetParam();
    critical_case = &c;
    pc_dos_version = c.dos_version;
    ASSERT_TRUE(pc_attach_interrupt(
        3, [](void*) -> uint16_t { return 0; }, nullptr));
    ASSERT_EQ(task_create(some_task, "Task", 256, nullptr, 5, nullptr, nullptr, nullptr), 1);
    simulated_pc.on_first_task = critical_error_in_a_task;
    scheduler_start();
    EXPECT_EQ(critical_answer, c.answer);
    const auto written_directly = std::find(simulated_pc.log.begin(), simulated_pc.log.end(),
                                            op_event(PcOp::vector_table_directly));
    if (c.answer == CRITICAL_ERROR_FAIL) {
        EXPECT_EQ(written_directly, simulated_pc.log.end());
        return;
    }
    // Given back before DOS ends the program, without calling DOS: the
    // vectors written straight into the table.
    ASSERT_NE(written_directly, simulated_pc.log.end());
    EXPECT_LT(written_directly - simulated_pc.log.begin(),
              std::find(simulated_pc.log.begin(), simulated_pc.log.end(),
                        set_vector_event(0x08, BIOS_CLOCK)) -
                  simulated_pc.log.begin());
    EXPECT_EQ(simulated_pc.vectors[0x0B], (FarPointer{0, 0}));
    expect_pc_as_before_the_start();
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CriticalErrorTest,
    ::testing::Values(CriticalErrorCase{"fail_offered", 0x0616, 0x38, CRITICAL_ERROR_FAIL},
                      CriticalErrorCase{"fail_offered_alone", 0x030A, 0x08, CRITICAL_ERROR_FAIL},
                      CriticalErrorCase{"fail_not_offered", 0x0500, 0x30, CRITICAL_ERROR_ABORT},
                      CriticalErrorCase{"fail_not_offered_on_3_30", 0x031E, 0x10,
                                        CRITICAL_ERROR_ABORT},
                      // Before 3.1 DOS names no answers; 3.0 takes "fail" for every error.
                      CriticalErrorCase{"dos_3_0_says_nothing", 0x0300, 0x00, CRITICAL_ERROR_FAIL}),
    [](const ::testing::TestParamInfo<CriticalErrorCase>& case_info) {
        return case_info.param.name;
    });

}  // namespace
