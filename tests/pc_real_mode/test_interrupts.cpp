// What the interrupt entries do once on the port's stack, by what they
// interrupted, and the application lines' attach and detach: vectors and
// mask bits found, installed and given back.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_fixture.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

uint16_t handler_calls = 0;
void* handler_context_seen = nullptr;
// What counting_handler returns: nonzero asks for a task switch, which the port makes only if a
// task was interrupted.
uint16_t handler_answer = 0;

uint16_t counting_handler(void* context) {
    ++handler_calls;
    handler_context_seen = context;
    return handler_answer;
}

// A second function, so that attaching again really changes the handler held for the line.
uint16_t other_handler(void* context) {
    (void)context;
    return 0;
}

// Two tasks running (see TwoTasksRunning), and the handlers' records clear.
class ServiceTest : public TwoTasksRunning {
  protected:
    void SetUp() override {
        TwoTasksRunning::SetUp();
        handler_calls = 0;
        handler_context_seen = nullptr;
        handler_answer = 0;
        // Cleared last, after the base class has set up its tasks, so that a test's log starts
        // with its own events.
        simulated_pc.log.clear();
    }
};

// One tick: what it interrupted, whether the port was running, and what must follow. A
// port_running of 0 stands for a tick that comes before the first task, which is not counted.
struct TickCase {
    const char* name;
    Interrupted interrupted;
    uint16_t port_running;
    uint16_t ticks_counted;
    bool selects;
    bool raises_owed_clock;
};

class TickServiceTest : public ServiceTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickServiceTest, CountsKeepsTheClockAndSelectsOnlyFromATask) {
    const TickCase& c = GetParam();
    port_running = c.port_running;
    // A whole period is owed: the tick raises the old clock if it may.
    clock_chain_owed = STANDARD_TICK_DIVISOR;
    // A nested handler means one entry is already under way, so this tick is at depth 2. The depth
    // is also the index into port_sources_in_service, where the entry must leave NO_SOURCE at its
    // end.
    port_interrupt_depth = c.interrupted == Interrupted::nested_handler ? 2 : 1;
    port_service_interrupt(TICK_IRQ, static_cast<uint32_t>(c.interrupted));
    EXPECT_EQ(tick_count, c.ticks_counted);
    EXPECT_EQ(current_task, c.selects ? second : first);
    EXPECT_EQ(simulated_pc.chained_clock_calls, c.raises_owed_clock ? 1u : 0u);
    const std::vector<PcEvent> acknowledged = {out_event(0x20, 0x20)};
    const std::vector<PcEvent> chained = {op_event(PcOp::chained_clock)};
    // Exactly one side acknowledges the tick. When the old clock is raised it does so itself and
    // the port writes nothing to the controller; otherwise the port sends the end-of-interrupt.
    // Both in one log would be an acknowledgement too many.
    EXPECT_EQ(simulated_pc.log, c.raises_owed_clock ? chained : acknowledged);
    EXPECT_EQ(port_sources_in_service[port_interrupt_depth], NO_SOURCE);
}

// The nested row shows that a tick inside another handler is still counted but neither selects a
// task nor raises the old clock. In the last row the old clock is raised although the kernel
// counts nothing.
INSTANTIATE_TEST_SUITE_P(
    Interrupted, TickServiceTest,
    ::testing::Values(TickCase{"task", Interrupted::task, 1, 1, true, true},
                      TickCase{"other_code", Interrupted::other_code, 1, 1, false, true},
                      TickCase{"nested_handler", Interrupted::nested_handler, 1, 1, false, false},
                      TickCase{"before_the_first_task", Interrupted::other_code, 0, 0, false,
                               true}),
    [](const ::testing::TestParamInfo<TickCase>& case_info) { return case_info.param.name; });

TEST_F(ServiceTest, ATickSelectsAfterTheOldClockSoATaskItsHookWokeRunsAtThisTick) {
    clock_chain_owed = STANDARD_TICK_DIVISOR;
    TaskHandle current_during_clock = nullptr;
    // Samples the current task from inside the old clock. Finding the first task there, and the
    // second after the entry, proves that the selection comes last.
    simulated_pc.on_chained_clock = [&] { current_during_clock = current_task; };
    port_interrupt_depth = 1;
    port_service_interrupt(TICK_IRQ, static_cast<uint32_t>(Interrupted::task));
    EXPECT_EQ(current_during_clock, first);
    EXPECT_EQ(current_task, second);
}

TEST_F(ServiceTest, TicksOwedFromTooDeepAreCountedAtTheNextTickAndOwedToTheOldClock) {
    // Three ticks noted earlier plus this one make four. The kernel's count takes all four at
    // once, the note goes back to 0, and the old clock is owed four kernel periods, so its time of
    // day does not fall behind.
    port_tick_notes.ticks_owed = 3;
    port_interrupt_depth = 1;
    port_service_interrupt(TICK_IRQ, static_cast<uint32_t>(Interrupted::other_code));
    EXPECT_EQ(tick_count, 4);
    EXPECT_EQ(port_tick_notes.ticks_owed, 0);
    EXPECT_EQ(clock_chain_owed, 4 * KERNEL_TICK_DIVISOR);
}

// One request on an application line. The acknowledgement is the complete log expected, so an
// extra or misplaced write to a controller fails the case too.
struct LineCase {
    const char* name;
    uint16_t irq;
    Interrupted interrupted;
    uint16_t handler_answer;
    bool selects;
    std::vector<PcEvent> acknowledgement;
};

class LineServiceTest : public ServiceTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineServiceTest, RunsTheHandlerAcknowledgesAndSwitchesOnlyWhenWantedFromATask) {
    const LineCase& c = GetParam();
    int context = 0;
    ASSERT_TRUE(pc_attach_interrupt(c.irq, counting_handler, &context));
    simulated_pc.log.clear();
    handler_answer = c.handler_answer;
    simulated_pc_take_request(c.irq);
    port_interrupt_depth = 1;
    port_service_interrupt(c.irq, static_cast<uint32_t>(c.interrupted));
    EXPECT_EQ(handler_calls, 1);
    // The context must come back as the very pointer given at attach.
    EXPECT_EQ(handler_context_seen, &context);
    EXPECT_EQ(pc_interrupts_taken(c.irq), 1u);
    EXPECT_EQ(simulated_pc.log, c.acknowledgement);
    // Both registers back at zero show that the end-of-interrupt reached each controller that had
    // the request in service; a bit left set would hold back that line and those of lower
    // priority.
    EXPECT_EQ(simulated_pc.pic1_in_service, 0);
    EXPECT_EQ(simulated_pc.pic2_in_service, 0);
    EXPECT_EQ(current_task, c.selects ? second : first);
    EXPECT_EQ(tick_count, 0);
    EXPECT_EQ(pc_spurious_interrupts(), 0);
}

const std::vector<PcEvent> FIRST_CONTROLLER = {out_event(0x20, 0x20)};
// A request from the second controller is in service at both, since it arrives through the first
// one's cascade. The second is acknowledged before the first.
const std::vector<PcEvent> BOTH_CONTROLLERS = {out_event(0xA0, 0x20), out_event(0x20, 0x20)};

INSTANTIATE_TEST_SUITE_P(
    Lines, LineServiceTest,
    ::testing::Values(
        LineCase{"wanted_from_a_task", 5, Interrupted::task, 1, true, FIRST_CONTROLLER},
        LineCase{"not_wanted_from_a_task", 5, Interrupted::task, 0, false, FIRST_CONTROLLER},
        LineCase{"wanted_from_other_code", 5, Interrupted::other_code, 1, false, FIRST_CONTROLLER},
        LineCase{"wanted_nested", 3, Interrupted::nested_handler, 1, false, FIRST_CONTROLLER},
        LineCase{"second_controller_from_a_task", 8, Interrupted::task, 1, true, BOTH_CONTROLLERS},
        LineCase{"lowest_line_of_the_first", 7, Interrupted::task, 1, true, FIRST_CONTROLLER},
        LineCase{"second_controller_from_other_code", 15, Interrupted::other_code, 1, false,
                 BOTH_CONTROLLERS}),
    [](const ::testing::TestParamInfo<LineCase>& case_info) { return case_info.param.name; });

TEST_F(ServiceTest, ARequestOnADetachedLineIsOnlyAcknowledged) {
    port_interrupt_depth = 1;
    port_service_interrupt(6, static_cast<uint32_t>(Interrupted::task));
    EXPECT_EQ(simulated_pc.log, FIRST_CONTROLLER);
    EXPECT_EQ(current_task, first);
}

// A spurious request: the controller raised its lowest-priority line for a
// request that was gone by the time the processor took it, and set no
// in-service bit for it. Another handler may still be in service (IRQ 5's,
// which enabled interrupts before its end): its bit must stay set.
struct SpuriousCase {
    const char* name;
    uint16_t irq;
    Interrupted interrupted;
    // Bit n stands for IRQ n: 0x20 is the handler of IRQ 5 still in service, 0x04 the cascade, and
    // 0x24 both.
    uint8_t pic1_in_service_before;
    uint8_t pic1_in_service_after;
    std::vector<PcEvent> acknowledgement;
};

class SpuriousServiceTest : public ServiceTest,
                            public ::testing::WithParamInterface<SpuriousCase> {};

TEST_P(SpuriousServiceTest, RunsNothingAndAcknowledgesOnlyTheCascadeAtTheFirstController) {
    const SpuriousCase& c = GetParam();
    ASSERT_TRUE(pc_attach_interrupt(c.irq, counting_handler, nullptr));
    simulated_pc.log.clear();
    // A nonzero answer makes a handler run by mistake visible twice, in the call count and in a
    // task switch.
    handler_answer = 1;
    simulated_pc.pic1_in_service = c.pic1_in_service_before;
    port_interrupt_depth = 1;
    port_service_interrupt(c.irq, static_cast<uint32_t>(c.interrupted));
    EXPECT_EQ(handler_calls, 0);
    EXPECT_EQ(pc_interrupts_taken(c.irq), 0u);
    EXPECT_EQ(simulated_pc.log, c.acknowledgement);
    // An end-of-interrupt clears the highest-priority bit in service. For IRQ 15 that is the
    // cascade, so 0x24 becomes 0x20 and IRQ 5 stays. For IRQ 7 the same write would clear 0x20 and
    // end IRQ 5 too early, so none is sent.
    EXPECT_EQ(simulated_pc.pic1_in_service, c.pic1_in_service_after);
    EXPECT_EQ(simulated_pc.pic2_in_service, 0);
    EXPECT_EQ(current_task, first);
    EXPECT_EQ(port_sources_in_service[1], NO_SOURCE);
    // A spurious request is counted apart and does not raise the line's own count of interrupts
    // taken.
    EXPECT_EQ(pc_spurious_interrupts(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SpuriousServiceTest,
    ::testing::Values(
        SpuriousCase{"irq_7_from_a_task", 7, Interrupted::task, 0x00, 0x00, {}},
        SpuriousCase{"irq_7_inside_another_handler", 7, Interrupted::other_code, 0x20, 0x20, {}},
        // The first controller took the second one's request on the
        // cascade (IRQ 2) as a real one: that bit is ended, nothing else.
        SpuriousCase{"irq_15_from_a_task", 15, Interrupted::task, 0x04, 0x00, FIRST_CONTROLLER},
        SpuriousCase{"irq_15_inside_another_handler", 15, Interrupted::other_code, 0x24, 0x20,
                     FIRST_CONTROLLER}),
    [](const ::testing::TestParamInfo<SpuriousCase>& case_info) { return case_info.param.name; });

// --- chained lines ------------------------------------------------------------------

// What ran at a chained line's request, in order.
std::vector<std::string> chained_calls;

uint16_t noting_handler(void* context) {
    (void)context;
    chained_calls.push_back("application handler");
    return 1;
}

// The keyboard's line as the BIOS serves it, attached chained.
class ChainedLineTest : public ServiceTest {
  protected:
    // Offset first, then segment.
    static constexpr FarPointer BIOS_KEYBOARD_INTERRUPT = {0xE987, 0xF000};

    void SetUp() override {
        ServiceTest::SetUp();
        chained_calls.clear();
        // IRQ 1 uses vector 09h. The BIOS's address must be there before a test attaches the line,
        // because attaching keeps the vector it finds as the one to chain to and to give back.
        simulated_pc.vectors[0x09] = BIOS_KEYBOARD_INTERRUPT;
        // Stands in for the BIOS's handler when the port calls it. The checks run at the moment of
        // the call, since the entry has cleared its in-service record by the time it returns.
        simulated_pc.on_call_handler = [](FarPointer handler, PcRegisters& registers) {
            (void)registers;
            EXPECT_EQ(handler, BIOS_KEYBOARD_INTERRUPT);
            // It acknowledges the controller itself, while the port still
            // counts the request as in service.
            EXPECT_EQ(port_sources_in_service[1], 1);
            chained_calls.push_back("previous handler");
        };
    }
};

TEST_F(ChainedLineTest, RunsTheHandlerFoundFirstThenTheApplicationsAndSendsNoEndOfInterrupt) {
    ASSERT_TRUE(pc_attach_interrupt(1, noting_handler, nullptr, PcAttach::chain_previous));
    EXPECT_EQ(pc_attached_handler(1), &noting_handler);
    simulated_pc.log.clear();
    port_interrupt_depth = 1;
    port_service_interrupt(1, static_cast<uint32_t>(Interrupted::task));
    const std::vector<std::string> expected_order = {"previous handler", "application handler"};
    EXPECT_EQ(chained_calls, expected_order);
    const std::vector<PcEvent> expected = {call_handler_event(BIOS_KEYBOARD_INTERRUPT)};
    // The call is the whole log: a write of 20h to port 20h here would be a second
    // end-of-interrupt, and could end another request still in service.
    EXPECT_EQ(simulated_pc.log, expected);
    EXPECT_EQ(port_sources_in_service[1], NO_SOURCE);
    // The switch the application's handler wanted is made.
    EXPECT_EQ(current_task, second);
    EXPECT_EQ(pc_interrupts_taken(1), 1u);
}

TEST_F(ChainedLineTest, AttachingAgainChangesTheWayAndDetachGivesTheVectorFoundBack) {
    ASSERT_TRUE(pc_attach_interrupt(1, noting_handler, nullptr, PcAttach::chain_previous));
    // Without the fourth argument the line is replaced, not chained. At this point the vector
    // already holds the port's own entry; were it saved again, the detach below would put that
    // entry back instead of the BIOS's address.
    ASSERT_TRUE(pc_attach_interrupt(1, noting_handler, nullptr));
    simulated_pc.log.clear();
    port_interrupt_depth = 1;
    port_service_interrupt(1, static_cast<uint32_t>(Interrupted::other_code));
    // Replaced: the BIOS's handler is not called, the port acknowledges.
    const std::vector<std::string> expected_order = {"application handler"};
    EXPECT_EQ(chained_calls, expected_order);
    EXPECT_EQ(simulated_pc.log, FIRST_CONTROLLER);
    pc_detach_interrupt(1);
    EXPECT_EQ(simulated_pc.vectors[0x09], BIOS_KEYBOARD_INTERRUPT);
    EXPECT_EQ(pc_attached_handler(1), nullptr);
}

// --- attach and detach ---------------------------------------------------------

TEST_F(PcPortTest, LinesThatAreNotTheApplicationsAreRefused) {
    for (uint16_t irq : {uint16_t{0}, uint16_t{2}, uint16_t{16}, uint16_t{0xFFFF}}) {
        EXPECT_FALSE(pc_attach_interrupt(irq, counting_handler, nullptr)) << irq;
    }
    // An empty log shows that the refusal comes before any vector or mask is written.
    EXPECT_TRUE(simulated_pc.log.empty());
    EXPECT_EQ(simulated_pc.pic1_mask, BIOS_PIC1_MASK);
}

struct AttachCase {
    uint16_t irq;
    uint8_t vector;
    uint8_t pic1_mask_attached;
    uint8_t pic2_mask_attached;
};

class AttachTest : public PcPortTest, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(AttachTest, InstallsTheEntryUnmasksTheLineAndDetachGivesBothBack) {
    const AttachCase& c = GetParam();
    const FarPointer found = {0x0123, 0xC000};
    simulated_pc.vectors[c.vector] = found;
    ASSERT_TRUE(pc_attach_interrupt(c.irq, counting_handler, nullptr));
    EXPECT_EQ(simulated_pc.vectors[c.vector], line_entry_address(c.irq));
    EXPECT_EQ(simulated_pc.pic1_mask, c.pic1_mask_attached);
    EXPECT_EQ(simulated_pc.pic2_mask, c.pic2_mask_attached);
    // The vector is written while the line is masked.
    const std::vector<PcEvent>& log = simulated_pc.log;
    const auto vector_set =
        std::find(log.begin(), log.end(), set_vector_event(c.vector, line_entry_address(c.irq)));
    ASSERT_NE(vector_set, log.end());
    // IRQ 12, for example, is bit 4 (10h) of the mask at port A1h.
    const uint16_t mask_port = c.irq >= 8 ? 0xA1 : 0x21;
    const uint8_t bit = static_cast<uint8_t>(1U << (c.irq & 7));
    // The search ends at the vector write, so masking the line afterwards does not count. If no
    // earlier write had the bit set, the result equals vector_set and the check below fails. A
    // request taken between the two halves of a vector change would jump to a wrong address.
    const auto masked = std::find_if(log.begin(), vector_set, [&](const PcEvent& event) {
        return event.op == PcOp::out_byte && event.a == mask_port && (event.b & bit) != 0;
    });
    EXPECT_NE(masked, vector_set);
    // Attaching again replaces the handler, not what was found.
    ASSERT_TRUE(pc_attach_interrupt(c.irq, other_handler, nullptr));
    // The vector now has to be the one from before the first attach, not the port's entry that the
    // second attach met.
    pc_detach_interrupt(c.irq);
    EXPECT_EQ(simulated_pc.vectors[c.vector], found);
    EXPECT_EQ(simulated_pc.pic1_mask, BIOS_PIC1_MASK);
    EXPECT_EQ(simulated_pc.pic2_mask, BIOS_PIC2_MASK);
    // Detaching a detached line does nothing.
    simulated_pc.log.clear();
    pc_detach_interrupt(c.irq);
    EXPECT_TRUE(simulated_pc.log.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, AttachTest,
                         ::testing::Values(AttachCase{1, 0x09, BIOS_PIC1_MASK, BIOS_PIC2_MASK},
                                           AttachCase{5, 0x0D, 0x98, BIOS_PIC2_MASK},
                                           AttachCase{7, 0x0F, 0x38, BIOS_PIC2_MASK},
                                           AttachCase{8, 0x70, BIOS_PIC1_MASK, 0xFE},
                                           AttachCase{12, 0x74, BIOS_PIC1_MASK, 0xEF},
                                           AttachCase{15, 0x77, BIOS_PIC1_MASK, 0x7F}));

TEST_F(PcPortTest, TheCascadeGoesBackAsFoundWhateverOrderLinesAreDetachedIn) {
    // Bit 2 is the cascade. The first attach on the second controller clears it (BCh to B8h), and
    // it must stay clear until the last of that controller's lines is detached, or the remaining
    // line would go silent.
    simulated_pc.pic1_mask = 0xBC;  // the cascade masked too
    // The second pass starts from what the first one left, so it also shows that the cascade's
    // state is found afresh each time.
    for (bool reversed : {false, true}) {
        ASSERT_TRUE(pc_attach_interrupt(8, counting_handler, nullptr));
        ASSERT_TRUE(pc_attach_interrupt(12, counting_handler, nullptr));
        EXPECT_EQ(simulated_pc.pic1_mask, 0xB8);
        pc_detach_interrupt(reversed ? 8 : 12);
        EXPECT_EQ(simulated_pc.pic1_mask, 0xB8) << "a line of the second controller remains";
        pc_detach_interrupt(reversed ? 12 : 8);
        EXPECT_EQ(simulated_pc.pic1_mask, 0xBC);
        EXPECT_EQ(simulated_pc.pic2_mask, BIOS_PIC2_MASK);
    }
}

TEST_F(PcPortTest, AttachingANullHandlerDetaches) {
    const FarPointer found = {0x0040, 0xC800};
    simulated_pc.vectors[0x0B] = found;
    ASSERT_TRUE(pc_attach_interrupt(3, counting_handler, nullptr));
    // The call answers true, as a successful attach does, although it takes the handler away.
    EXPECT_TRUE(pc_attach_interrupt(3, nullptr, nullptr));
    EXPECT_EQ(simulated_pc.vectors[0x0B], found);
    EXPECT_EQ(simulated_pc.pic1_mask, BIOS_PIC1_MASK);
}

// --- every way out gives the lines back ------------------------------------------

void attach_then_stop() {
    ASSERT_TRUE(pc_attach_interrupt(4, counting_handler, nullptr));
    ASSERT_TRUE(pc_attach_interrupt(9, counting_handler, nullptr));
    port_stop();
}

TEST_F(PcPortTest, EndingTheSchedulerDetachesEveryLine) {
    const FarPointer found_0c = {0x0C0C, 0x0C00};
    const FarPointer found_71 = {0x7171, 0x7100};
    simulated_pc.vectors[0x0C] = found_0c;
    simulated_pc.vectors[0x71] = found_71;
    simulated_pc.on_first_task = attach_then_stop;
    port_disable_interrupts();
    // The start returns here once the first task has called port_stop, so the checks below see the
    // PC as the program gets it back.
    EXPECT_EQ(port_start(), 0);
    EXPECT_EQ(simulated_pc.vectors[0x0C], found_0c);
    EXPECT_EQ(simulated_pc.vectors[0x71], found_71);
    EXPECT_EQ(simulated_pc.pic1_mask, BIOS_PIC1_MASK);
    EXPECT_EQ(simulated_pc.pic2_mask, BIOS_PIC2_MASK);
    EXPECT_EQ(simulated_pc.vectors[0x08], BIOS_CLOCK);
}

TEST_F(PcPortTest, ExitOrABreakFromMainDetachesEveryLine) {
    // The second pass attaches the same line again, so it starts from the state the first way out
    // left behind.
    for (int way = 0; way < 2; ++way) {
        ASSERT_TRUE(pc_attach_interrupt(10, counting_handler, nullptr));
        if (way == 0) {
            port_leave_program();
        } else {
            EXPECT_EQ(port_on_break(), BreakAction::let_dos_end_program);
        }
        // The test puts nothing in this vector, so 0:0 is what was found. The extra parentheses
        // keep the comma inside the braces from splitting the macro's arguments.
        EXPECT_EQ(simulated_pc.vectors[0x72], (FarPointer{0, 0}));
        EXPECT_EQ(simulated_pc.pic2_mask, BIOS_PIC2_MASK);
        EXPECT_EQ(simulated_pc.pic1_mask, BIOS_PIC1_MASK);
    }
}

TEST_F(PcPortTest, GivingThePcBackFromInsideAHandlerAcknowledgesWhatItServed) {
    // A way out taken by a handler of IRQ 11 nested in the old clock, which
    // the tick raised: the tick's request was acknowledged by the old clock
    // only if it returned, so both levels are acknowledged now.
    port_interrupt_depth = 2;
    port_sources_in_service[1] = TICK_IRQ;
    port_sources_in_service[2] = 11;
    port_restore_pc();
    // The innermost level goes first: IRQ 11 needs both controllers, then the tick needs the first
    // one again. All of it happens between the disable and the enable, so no new request can come
    // in while the levels are being closed.
    const std::vector<PcEvent> expected = {op_event(PcOp::disable), out_event(0xA0, 0x20),
                                           out_event(0x20, 0x20), out_event(0x20, 0x20),
                                           op_event(PcOp::enable)};
    EXPECT_EQ(simulated_pc.log, expected);
    // With the depth at 0 and both records empty, a second way out finds nothing left to
    // acknowledge.
    EXPECT_EQ(port_interrupt_depth, 0);
    EXPECT_EQ(port_sources_in_service[1], NO_SOURCE);
    EXPECT_EQ(port_sources_in_service[2], NO_SOURCE);
}

}  // namespace
