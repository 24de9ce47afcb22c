// Keyboard reads that wait as blocked tasks: what the INT 16h and INT 21h
// hooks decide for each call, and pc_key_read, against a simulated BIOS
// keyboard and DOS behind the hooked vectors.
#include <algorithm>
#include <deque>
#include <vector>

#include "kernel/kernel_internal.h"
#include "kernel/kernel_state.h"
#include "kernel/scheduler.h"
#include "pc_fixture.h"
#include "pc_interrupts.h"
#include "pc_keyboard.h"
#include "pc_keyboard_hooks.h"
#include "pc_port.h"
#include "port/port.h"
#include "tests/support/interrupts_disabled.h"

using namespace tick86::kernel;

namespace {

constexpr FarPointer BIOS_KEYBOARD_INTERRUPT = {0xE987, 0xF000};
constexpr uint16_t KEY_A = 0x1E61;
// Device information words as DOS gives them (INT 21h 4400h).
constexpr uint16_t CONSOLE_DEVICE = 0x80D3;
constexpr uint16_t DISK_FILE = 0x0002;

// The BIOS's buffer, DOS's view of the console and what each was asked.
struct Keyboard {
    std::deque<uint16_t> buffer;
    uint16_t device_information[8] = {CONSOLE_DEVICE, CONSOLE_DEVICE, CONSOLE_DEVICE,
                                      CONSOLE_DEVICE, CONSOLE_DEVICE, DISK_FILE,
                                      DISK_FILE,      CONSOLE_DEVICE};
    std::vector<uint16_t> bios_calls;
    std::vector<uint16_t> dos_calls;
    std::vector<uint16_t> dos_handles;
    // Keys typed later, one each, once this many ticks have passed since
    // the test began.
    std::deque<uint16_t> typed_later;
    TickType ticks_before_typing = 0;
    uint16_t yields = 0;
};

Keyboard keyboard;

void answer_bios(PcRegisters& r) {
    keyboard.bios_calls.push_back(r.ax);
    const uint8_t function = static_cast<uint8_t>(r.ax >> 8);
    if (function == 0x01 || function == 0x11) {
        r.flags = keyboard.buffer.empty() ? PC_FLAGS_ZERO : 0;
        r.ax = keyboard.buffer.empty() ? 0 : keyboard.buffer.front();
    } else if (function == 0x00 || function == 0x10) {
        ASSERT_FALSE(keyboard.buffer.empty()) << "the BIOS would wait";
        r.ax = keyboard.buffer.front();
        keyboard.buffer.pop_front();
    }
}

void answer_dos(PcRegisters& r) {
    keyboard.dos_calls.push_back(r.ax);
    keyboard.dos_handles.push_back(r.bx);
    if (r.bx >= 8) {
        r.flags = PC_FLAGS_CARRY;
        r.ax = 6;
        return;
    }
    const uint16_t information = keyboard.device_information[r.bx];
    if (r.ax == 0x4400) {
        r.dx = information;
        r.flags = 0;
    } else if (r.ax == 0x4406) {
        r.ax = keyboard.buffer.empty() ? 0x4400 : 0x44FF;
        r.flags = 0;
    }
}

// The keyboard's line: the BIOS's handler stores a key.
void answer_keyboard_interrupt() {
    if (!keyboard.typed_later.empty()) {
        keyboard.buffer.push_back(keyboard.typed_later.front());
        keyboard.typed_later.pop_front();
    }
}

// The next key typed: its interrupt comes through IRQ 1 when the line is
// attached, else the BIOS just has it.
void type_key() {
    if (pc_attached_handler(1) != nullptr) {
        port_interrupt_depth = 1;
        with_interrupts_disabled(
            [] { port_service_interrupt(1, static_cast<uint32_t>(Interrupted::other_code)); });
        port_interrupt_depth = 0;
    } else {
        answer_keyboard_interrupt();
    }
}

bool is_ready(const TaskControlBlock* task) {
    const List* home = task->state_item.home_list;
    return home >= &ready_lists[0] && home < &ready_lists[PRIORITY_LEVELS];
}

// A task's sleep: ticks pass (and the keys due are typed) until it is
// ready again.
void sleep_until_ready() {
    ++keyboard.yields;
    for (uint16_t ticks = 0; !is_ready(current_task); ++ticks) {
        ASSERT_LT(ticks, 1000) << "the task is never woken";
        kernel_tick();
        if (tick_count >= keyboard.ticks_before_typing && !keyboard.typed_later.empty()) {
            type_key();
        }
    }
}

class KeyboardWaitTest : public TwoTasksRunning {
  protected:
    void SetUp() override {
        TwoTasksRunning::SetUp();
        keyboard = Keyboard{};
        simulated_pc.vectors[0x09] = BIOS_KEYBOARD_INTERRUPT;
        simulated_pc.on_call_handler = [](FarPointer handler, PcRegisters& registers) {
            if (handler == BIOS_KEYBOARD) {
                answer_bios(registers);
            } else if (handler == DOS_SERVICES) {
                answer_dos(registers);
            } else {
                ASSERT_EQ(handler, BIOS_KEYBOARD_INTERRUPT);
                answer_keyboard_interrupt();
            }
        };
        simulated_pc.on_yield = sleep_until_ready;
        port_keyboard_hooks_install();
        simulated_pc.log.clear();
    }

    static uint16_t yields_logged() {
        uint16_t yields = 0;
        for (const PcEvent& event : simulated_pc.log) {
            yields = static_cast<uint16_t>(yields + (event.op == PcOp::yield ? 1 : 0));
        }
        return yields;
    }

    // A key typed once `ticks` have passed (the fixture starts at 0).
    static void type_after(TickType ticks, uint16_t key) {
        keyboard.ticks_before_typing = ticks;
        keyboard.typed_later.push_back(key);
    }
};

TEST_F(KeyboardWaitTest, InstallSavesBothVectorsAndRemoveGivesThemBack) {
    EXPECT_EQ(simulated_pc.vectors[0x16], bios_keyboard_hook_address());
    EXPECT_EQ(simulated_pc.vectors[0x21], dos_hook_address());
    EXPECT_EQ(port_previous_bios_keyboard, BIOS_KEYBOARD);
    EXPECT_EQ(port_previous_dos, DOS_SERVICES);
    port_line_input_busy = 1;
    port_keyboard_hooks_remove();
    EXPECT_EQ(simulated_pc.vectors[0x16], BIOS_KEYBOARD);
    EXPECT_EQ(simulated_pc.vectors[0x21], DOS_SERVICES);
    EXPECT_EQ(port_line_input_busy, 0);
    // Once only.
    simulated_pc.log.clear();
    port_keyboard_hooks_remove();
    EXPECT_TRUE(simulated_pc.log.empty());
}

TEST_F(KeyboardWaitTest, EveryWayOutGivesTheHooksBack) {
    port_restore_pc();
    EXPECT_EQ(simulated_pc.vectors[0x16], BIOS_KEYBOARD);
    EXPECT_EQ(simulated_pc.vectors[0x21], DOS_SERVICES);
    EXPECT_EQ(port_keyboard_hooks_installed, 0);
}

TEST_F(KeyboardWaitTest, ABiosReadWithAKeyThereGoesOnAtOnceWithInterruptsDisabled) {
    keyboard.buffer.push_back(KEY_A);
    for (const uint32_t function : {0x00u, 0x10u}) {
        keyboard.bios_calls.clear();
        port_bios_key_wait(function);
        // The status function that matches the read.
        const std::vector<uint16_t> asked = {static_cast<uint16_t>((function + 1) << 8)};
        EXPECT_EQ(keyboard.bios_calls, asked);
        EXPECT_FALSE(simulated_pc.interrupts_enabled);
    }
    EXPECT_EQ(yields_logged(), 0);
    EXPECT_EQ(keyboard.buffer.size(), 1u) << "the BIOS takes the key, not the hook";
}

TEST_F(KeyboardWaitTest, ABiosReadWithoutAKeySleepsInTheKernelUntilOneComes) {
    ASSERT_EQ(tick_count, 0);
    type_after(2 * PORT_KEY_POLL_TICKS + 2, KEY_A);
    port_bios_key_wait(0x00);
    // Sleeps of the poll period, with interrupts enabled, until the first
    // look after the key came.
    EXPECT_EQ(yields_logged(), 3);
    EXPECT_EQ(tick_count, 3 * PORT_KEY_POLL_TICKS);
    EXPECT_EQ(keyboard.bios_calls, std::vector<uint16_t>(4, 0x0100));
    const std::vector<PcEvent> sleep = {op_event(PcOp::enable), op_event(PcOp::yield)};
    EXPECT_NE(
        std::search(simulated_pc.log.begin(), simulated_pc.log.end(), sleep.begin(), sleep.end()),
        simulated_pc.log.end());
    EXPECT_FALSE(simulated_pc.interrupts_enabled);
    EXPECT_EQ(keyboard.buffer.size(), 1u);
}

struct NoWaitCase {
    const char* name;
    void (*arrange)();
};

class NoWaitTest : public KeyboardWaitTest, public ::testing::WithParamInterface<NoWaitCase> {};

// Where a task may not block, a waiting read goes on to the BIOS or DOS at
// once without a look (which waits there, as without the kernel).
TEST_P(NoWaitTest, TheReadGoesStraightOn) {
    GetParam().arrange();
    port_bios_key_wait(0x00);
    EXPECT_EQ(port_dos_input_wait(0x08, 0), 0u);
    EXPECT_EQ(port_dos_input_wait(0x0A, 0), 0u);
    EXPECT_TRUE(keyboard.bios_calls.empty());
    EXPECT_TRUE(keyboard.dos_calls.empty());
    EXPECT_EQ(yields_logged(), 0);
    EXPECT_FALSE(simulated_pc.interrupts_enabled);
    EXPECT_EQ(port_line_input_busy, 0);
}

INSTANTIATE_TEST_SUITE_P(
    WhereNoTaskMayBlock, NoWaitTest,
    ::testing::Values(NoWaitCase{"scheduler_locked", [] { scheduler_lock_depth = 1; }},
                      NoWaitCase{"inside_an_interrupt_entry", [] { port_interrupt_depth = 1; }},
                      NoWaitCase{"device_handler_in_service", [] { simulated_pc_take_request(1); }},
                      NoWaitCase{"idle_task", [] { idle_task_handle = current_task; }},
                      NoWaitCase{"scheduler_ended", [] { scheduler_running = 0; }},
                      NoWaitCase{"port_not_running", [] { port_running = 0; }}),
    [](const ::testing::TestParamInfo<NoWaitCase>& case_info) { return case_info.param.name; });

TEST_F(KeyboardWaitTest, ADosReadFromAFileGoesStraightOn) {
    keyboard.device_information[0] = DISK_FILE;
    for (const uint32_t function : {0x01u, 0x07u, 0x08u, 0x0Au}) {
        EXPECT_EQ(port_dos_input_wait(function, 0), 0u);
    }
    EXPECT_EQ(port_dos_input_wait(0x3F, 5), 0u);
    // Only the device information is asked, of standard input and of the
    // handle 3Fh names.
    const std::vector<uint16_t> asked(5, 0x4400);
    EXPECT_EQ(keyboard.dos_calls, asked);
    const std::vector<uint16_t> handles = {0, 0, 0, 0, 5};
    EXPECT_EQ(keyboard.dos_handles, handles);
    EXPECT_EQ(yields_logged(), 0);
    EXPECT_FALSE(simulated_pc.interrupts_enabled);
}

TEST_F(KeyboardWaitTest, ADosCharacterReadSleepsUntilTheConsoleHasACharacter) {
    type_after(PORT_KEY_POLL_TICKS + 2, KEY_A);
    EXPECT_EQ(port_dos_input_wait(0x08, 0x1234), 0u);
    EXPECT_EQ(yields_logged(), 2);
    // 4400h once, then 4406h at every look, all of standard input.
    const std::vector<uint16_t> asked = {0x4400, 0x4406, 0x4406, 0x4406};
    EXPECT_EQ(keyboard.dos_calls, asked);
    EXPECT_EQ(keyboard.dos_handles, std::vector<uint16_t>(4, 0));
    EXPECT_FALSE(simulated_pc.interrupts_enabled);
    EXPECT_EQ(port_line_input_busy, 0);
}

TEST_F(KeyboardWaitTest, ALineReadHoldsTheLineAndASecondOneWaitsUntilItIsGivenBack) {
    // 3Fh on a console handle other than standard input, with no key: DOS
    // may still have part of an earlier line, so only the device is asked.
    EXPECT_EQ(port_dos_input_wait(0x3F, 7), 1u);
    EXPECT_EQ(port_line_input_busy, 1);
    const std::vector<uint16_t> asked = {0x4400};
    EXPECT_EQ(keyboard.dos_calls, asked);
    EXPECT_EQ(keyboard.dos_handles, std::vector<uint16_t>(1, 7));
    EXPECT_EQ(yields_logged(), 0);
    keyboard.buffer.push_back(KEY_A);

    // Another task's 0Ah, with a character ready but the line held: it
    // sleeps until the hook gives the line back.
    current_task = second;
    simulated_pc.on_yield = [] {
        sleep_until_ready();
        if (keyboard.yields == 2) {
            port_line_input_busy = 0;
        }
    };
    EXPECT_EQ(port_dos_input_wait(0x0A, 0), 1u);
    EXPECT_EQ(yields_logged(), 2);
    EXPECT_EQ(port_line_input_busy, 1);
}

// --- pc_key_read ----------------------------------------------------------------------

TEST_F(KeyboardWaitTest, KeyReadTakesAWaitingKeyThroughTheBiosWithoutWaiting) {
    keyboard.buffer.push_back(KEY_A);
    EXPECT_EQ(pc_key_read(WAIT_FOREVER), KEY_A);
    const std::vector<uint16_t> asked = {0x1100, 0x1000};
    EXPECT_EQ(keyboard.bios_calls, asked);
    EXPECT_TRUE(keyboard.buffer.empty());
    EXPECT_EQ(yields_logged(), 0);
    EXPECT_TRUE(simulated_pc.interrupts_enabled);
}

TEST_F(KeyboardWaitTest, KeyReadWithoutTimeGivesZeroAtOnceAndAttachesNothing) {
    EXPECT_EQ(pc_key_read(0), 0);
    EXPECT_EQ(yields_logged(), 0);
    EXPECT_EQ(pc_attached_handler(1), nullptr);
}

TEST_F(KeyboardWaitTest, KeyReadWaitsForTheKeyboardInterruptChainedToTheBios) {
    type_after(4, KEY_A);
    EXPECT_EQ(pc_key_read(WAIT_FOREVER), KEY_A);
    // Woken at once by the interrupt that brought the key, through the
    // BIOS's own handler, which the port called first.
    EXPECT_EQ(tick_count, 4);
    EXPECT_NE(pc_attached_handler(1), nullptr);
    EXPECT_EQ(simulated_pc.vectors[0x09], line_entry_address(1));
    EXPECT_EQ(pc_interrupts_taken(1), 1u);
    EXPECT_NE(std::find(simulated_pc.log.begin(), simulated_pc.log.end(),
                        call_handler_event(BIOS_KEYBOARD_INTERRUPT)),
              simulated_pc.log.end());
    EXPECT_TRUE(keyboard.buffer.empty());
}

TEST_F(KeyboardWaitTest, KeyReadGivesZeroWhenItsTimeRunsOut) {
    const TickType start = tick_count;
    EXPECT_EQ(pc_key_read(30), 0);
    EXPECT_EQ(tick_count - start, 30);
    // A key that comes later is left to the BIOS's buffer.
    type_after(0, KEY_A);
    type_key();
    EXPECT_EQ(keyboard.buffer.size(), 1u);
}

TEST_F(KeyboardWaitTest, KeyReadWhereNoTaskMayBlockOnlyLooks) {
    scheduler_lock_depth = 1;
    EXPECT_EQ(pc_key_read(30), 0);
    EXPECT_EQ(yields_logged(), 0);
    keyboard.buffer.push_back(KEY_A);
    EXPECT_EQ(pc_key_read(30), KEY_A);
}

}  // namespace
