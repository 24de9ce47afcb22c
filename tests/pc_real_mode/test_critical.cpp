// Interrupt state on the PC: the enable flag saved, cleared and restored,
// and the yield request (the idle wait: test_idle.cpp).
#include "pc_fixture.h"
#include "pc_port.h"
#include "port/port.h"

namespace {

TEST_F(PcPortTest, CriticalSectionsNestAndRestoreTheFlagFound) {
    const CriticalState outer = enter_critical();
    EXPECT_NE(outer, 0);
    EXPECT_FALSE(simulated_pc.interrupts_enabled);
    const CriticalState inner = enter_critical();
    EXPECT_EQ(inner, 0);
    exit_critical(inner);
    EXPECT_FALSE(simulated_pc.interrupts_enabled);
    exit_critical(outer);
    EXPECT_TRUE(simulated_pc.interrupts_enabled);
}

TEST_F(PcPortTest, CriticalSectionEnteredWithInterruptsDisabledLeavesThemDisabled) {
    port_disable_interrupts();
    const CriticalState saved = enter_critical();
    EXPECT_EQ(saved, 0);
    exit_critical(saved);
    EXPECT_FALSE(simulated_pc.interrupts_enabled);
}

TEST_F(PcPortTest, YieldIsTheSoftwareInterrupt) {
    port_yield();
    const std::vector<PcEvent> expected = {op_event(PcOp::yield)};
    EXPECT_EQ(simulated_pc.log, expected);
}

}  // namespace
