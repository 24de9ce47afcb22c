// Faults found inside the port's interrupt entries: the default end gives
// the PC back with one end-of-interrupt for each request in service, and
// prints the report only once the entry has been left for the code that
// started the scheduler; the checked build reads the guard words of the
// interrupt and nested stacks on the way out of every entry.
//
// Each case ends the program, as a fault does: it runs as a death test, and
// what it checks is written on standard error (the report goes to standard
// output, which the child joins to standard error) as the child exits.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kernel/fault.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_fixture.h"
#include "pc_interrupts.h"
#include "pc_port.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

void some_task(void* parameter) { (void)parameter; }

uint16_t faulting_handler(void* context) {
    (void)context;
    kernel_fault(FaultReason::invalid_queue_handle, nullptr, "queue_send_from_interrupt");
    return 0;
}

uint16_t quiet_handler(void* context) {
    (void)context;
    return 0;
}

uint16_t count_out(uint16_t port, uint8_t value) {
    uint16_t count = 0;
    for (const PcEvent& event : simulated_pc.log) {
        count = static_cast<uint16_t>(count + (event == out_event(port, value) ? 1 : 0));
    }
    return count;
}

void report_end_of_interrupts() {
    fflush(stdout);
    // A report left for the code that started the scheduler waits in
    // pending_fault; one printed inside the entry never passes there.
    fprintf(stderr,
            "end-of-interrupt: master %u, second %u; reported after leaving the entry: %s\n",
            count_out(0x20, 0x20), count_out(0xA0, 0x20), pending_fault != nullptr ? "yes" : "no");
}

// The report goes to standard output, joined here to standard error.
void watch_the_report() {
    fflush(stdout);
    (void)dup2(STDERR_FILENO, STDOUT_FILENO);
    (void)atexit(report_end_of_interrupts);
}

uint16_t interrupted_line = 0;

// A task runs; the line's request interrupts it.
void request_on_the_line() {
    simulated_pc.log.clear();
    port_interrupt_depth = 1;
    port_service_interrupt(interrupted_line, static_cast<uint32_t>(Interrupted::task));
}

void run_with_a_request_on(uint16_t irq, PcInterruptHandler handler) {
    watch_the_report();
    ASSERT_EQ(task_create(some_task, "Task", 256, nullptr, 5, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(pc_attach_interrupt(irq, handler, nullptr));
    interrupted_line = irq;
    simulated_pc.on_first_task = request_on_the_line;
    scheduler_start();
}

struct LineCase {
    const char* name;
    uint16_t irq;
    const char* acknowledged;
};

class FaultInHandlerTest : public PcPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(FaultInHandlerTest, AcknowledgesOncePerControllerAndReportsAfterLeavingTheEntry) {
    const LineCase& c = GetParam();
    const std::string expected = std::string(
                                     "tick86: invalid queue handle outside any task "
                                     "\\(queue_send_from_interrupt\\)\n") +
                                 "end-of-interrupt: " + c.acknowledged +
                                 "; reported after leaving the entry: yes";
    EXPECT_EXIT(run_with_a_request_on(c.irq, faulting_handler),
                ::testing::ExitedWithCode(FAULT_EXIT_STATUS), expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, FaultInHandlerTest,
                         ::testing::Values(LineCase{"first_controller", 5, "master 1, second 0"},
                                           LineCase{"second_controller", 10, "master 1, second 1"}),
                         [](const ::testing::TestParamInfo<LineCase>& param) {
                             return std::string(param.param.name);
                         });

// The guard words are the lowest four bytes of each stack, painted at the
// start.
struct GuardCase {
    const char* name;
    uint8_t* stack;
};

class PortStackGuardTest : public PcPortTest, public ::testing::WithParamInterface<GuardCase> {};

uint8_t* broken_stack = nullptr;

void break_guard_then_request() {
    broken_stack[1] = 0;
    request_on_the_line();
}

TEST_P(PortStackGuardTest, BrokenGuardIsReportedOnTheWayOut) {
    if (!KERNEL_CHECKED) {
        GTEST_SKIP() << "the checked build reads the guards";
    }
    broken_stack = GetParam().stack;
    EXPECT_EXIT(
        {
            watch_the_report();
            ASSERT_EQ(task_create(some_task, "Task", 256, nullptr, 5, nullptr, nullptr, nullptr),
                      1);
            ASSERT_TRUE(pc_attach_interrupt(5, quiet_handler, nullptr));
            interrupted_line = 5;
            simulated_pc.on_first_task = break_guard_then_request;
            scheduler_start();
        },
        ::testing::ExitedWithCode(FAULT_EXIT_STATUS),
        std::string("tick86: stack overflow outside any task \\(") + GetParam().name +
            "\\)\nend-of-interrupt: master 1, second 0");
}

INSTANTIATE_TEST_SUITE_P(Stacks, PortStackGuardTest,
                         ::testing::Values(GuardCase{"interrupt stack", port_interrupt_stack},
                                           GuardCase{"nested stack", port_nested_stack}),
                         [](const ::testing::TestParamInfo<GuardCase>& param) {
                             std::string name = param.param.name;
                             for (char& character : name) {
                                 character = character == ' ' ? '_' : character;
                             }
                             return name;
                         });

TEST_F(PcPortTest, SoundGuardsLetTheEntryReturn) {
    ASSERT_EQ(task_create(some_task, "Task", 256, nullptr, 5, nullptr, nullptr, nullptr), 1);
    memset(port_interrupt_stack, STACK_PAINT_BYTE, INTERRUPT_STACK_BYTES);
    memset(port_nested_stack, STACK_PAINT_BYTE, NESTED_STACK_BYTES);
    ASSERT_TRUE(pc_attach_interrupt(5, quiet_handler, nullptr));
    scheduler_running = 1;
    port_running = 1;
    interrupted_line = 5;
    request_on_the_line();
    EXPECT_EQ(count_out(0x20, 0x20), 1);
    EXPECT_EQ(port_sources_in_service[1], NO_SOURCE);
}

}  // namespace
