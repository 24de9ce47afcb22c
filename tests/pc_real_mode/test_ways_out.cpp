// The ways out while tasks run: a break (INT 23h) and exit from a task. Each
// leaves the PC as it was before the start.
#include <algorithm>

#include "kernel/scheduler.h"
#include "pc_fixture.h"
#include "pc_port.h"
#include "port/port.h"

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

}  // namespace
