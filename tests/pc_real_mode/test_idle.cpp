// The idle wait on the simulated PC: DOS's background call (INT 28h) only
// while DOS is not inside a call, the time slice given back to a host that
// answers INT 2Fh AX=1680h, and HLT where none does, the question asked
// only once then.
#include "kernel/scheduler.h"
#include "pc_fixture.h"
#include "pc_port.h"
#include "port/port.h"

namespace {

using Log = std::vector<PcEvent>;

struct IdleCase {
    const char* name;
    // The InDOS flag, located as port_start locates it, or not located.
    bool located;
    uint8_t in_dos;
    bool host_answers;
    // What two idle waits in a row do.
    Log expected;
};

class IdleWaitTest : public PcPortTest, public ::testing::WithParamInterface<IdleCase> {};

const PcEvent dos_idle = op_event(PcOp::dos_idle);
const PcEvent time_slice = op_event(PcOp::time_slice);
const PcEvent halt = op_event(PcOp::wait);

TEST_P(IdleWaitTest, TwoWaitsInARow) {
    const IdleCase& c = GetParam();
    if (c.located) {
        port_dos_busy_flag = pc_dos_busy_flag_address();
    }
    simulated_pc.in_dos = c.in_dos;
    simulated_pc.time_slice_answered = c.host_answers;
    port_disable_interrupts();
    simulated_pc.log.clear();
    port_idle_wait(5);
    port_idle_wait(1);
    EXPECT_EQ(simulated_pc.log, c.expected);
    // Called and left with interrupts disabled.
    EXPECT_FALSE(simulated_pc.interrupts_enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleWaitTest,
    ::testing::Values(
        // The host's silence is remembered: the second wait only halts after
        // the background call.
        IdleCase{"dos_free_no_host", true, 0, false, {dos_idle, time_slice, halt, dos_idle, halt}},
        IdleCase{"dos_busy_no_host", true, 1, false, {time_slice, halt, halt}},
        // A resident program's own count of nested calls: still busy.
        IdleCase{"dos_nested", true, 2, false, {time_slice, halt, halt}},
        IdleCase{"dos_free_host_answers", true, 0, true, {dos_idle, time_slice, dos_idle, time_slice}},
        IdleCase{"dos_busy_host_answers", true, 1, true, {time_slice, time_slice}},
        // Before any start the flag is unknown, and DOS counts as busy.
        IdleCase{"flag_not_located", false, 0, false, {time_slice, halt, halt}}),
    [](const ::testing::TestParamInfo<IdleCase>& case_info) { return case_info.param.name; });

void stop_at_once() { port_stop(); }

TEST_F(PcPortTest, StartLocatesTheDosBusyFlagAndAskingTheHostSurvivesARestart) {
    simulated_pc.on_first_task = stop_at_once;
    port_disable_interrupts();
    (void)port_start();
    EXPECT_EQ(port_dos_busy_flag, DOS_BUSY_FLAG);
    port_disable_interrupts();
    port_idle_wait(1);
    ASSERT_EQ(port_time_slice_host, TimeSliceHost::absent);
    // A host does not come or go between runs of the scheduler.
    port_disable_interrupts();
    (void)port_start();
    EXPECT_EQ(port_time_slice_host, TimeSliceHost::absent);
}

}  // namespace
