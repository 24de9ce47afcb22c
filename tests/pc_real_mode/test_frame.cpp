// The creation frame: its 20 written words at their places below the top
// word T, the upper register halves below them, the result T - 54, and
// nothing written anywhere else.
#include <string.h>

#include "kernel/scheduler.h"
#include "kernel/task_report.h"
#include "pc_fixture.h"
#include "pc_port.h"
#include "port/port.h"

extern "C" void pc_task_returned();

namespace {

// The two marker words a returning task function takes as its address: in
// the checked build they name pc_task_returned (offset, then zero), so the
// return is reported instead of jumping into the markers.
const uint16_t marker_5555 =
    KERNEL_CHECKED ? static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pc_task_returned)) : 0x5555;
const uint16_t marker_4444 = KERNEL_CHECKED ? 0 : 0x4444;

constexpr uint16_t STACK_WORDS = 64;

void some_task(void* parameter) { (void)parameter; }

uint16_t word_at(const uint8_t* address) {
    return static_cast<uint16_t>(address[0] | (address[1] << 8));
}

uint16_t low_word(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

struct FrameCase {
    const char* name;
    void* parameter;
    uint16_t parameter_segment;
    uint16_t eax_upper_half;
};

class FrameTest : public PcPortTest, public ::testing::WithParamInterface<FrameCase> {
  protected:
    alignas(4) uint8_t stack[STACK_WORDS * 2];
    uint8_t* top = &stack[STACK_WORDS * 2 - 2];

    void SetUp() override {
        PcPortTest::SetUp();
        memset(stack, STACK_PAINT_BYTE, sizeof stack);
    }
};

TEST_P(FrameTest, WritesTheTwentyWordsAtTheirPlacesBelowTheTop) {
    const FrameCase& c = GetParam();
    (void)port_init_task_frame(top, some_task, c.parameter);
    const uint16_t parameter_offset = low_word(c.parameter);
    const uint16_t expected[20] = {parameter_offset,
                                   parameter_offset,
                                   0xEEEE,
                                   SIMULATED_PROGRAM_SEGMENT,
                                   0xDDDD,
                                   0x0123,
                                   0xBBBB,
                                   low_word(top - 16),
                                   0xBBBB,
                                   c.parameter_segment,
                                   0xCCCC,
                                   parameter_offset,
                                   low_word(reinterpret_cast<void*>(some_task)),
                                   SIMULATED_PROGRAM_SEGMENT,
                                   0x0202,
                                   marker_5555,
                                   marker_4444,
                                   0x3333,
                                   0x2222,
                                   0x1111};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(word_at(top - 38 + 2 * i), expected[i]) << "word at T - " << 38 - 2 * i;
    }
}

TEST_P(FrameTest, ReturnsTMinus54WithTheUpperHalvesBelowTheLocalWord) {
    const FrameCase& c = GetParam();
    uint8_t* result = static_cast<uint8_t*>(port_init_task_frame(top, some_task, c.parameter));
    EXPECT_EQ(result, top - 54);
    EXPECT_EQ(result + frame::TOP, top);
    // The local word at T - 40 is never written: it keeps the fill.
    EXPECT_EQ(word_at(top - 40), 0xA5A5);
    EXPECT_EQ(word_at(result + frame::EAX_HIGH), c.eax_upper_half);
    for (uint16_t offset : {frame::ECX_HIGH, frame::EDX_HIGH, frame::EBX_HIGH, frame::EBP_HIGH,
                            frame::ESI_HIGH, frame::EDI_HIGH}) {
        EXPECT_EQ(word_at(result + offset), 0) << "upper half at +" << offset;
    }
}

TEST_P(FrameTest, WritesNothingOutsideTheFrame) {
    const FrameCase& c = GetParam();
    (void)port_init_task_frame(top, some_task, c.parameter);
    for (uint8_t* p = stack; p < top - 54; ++p) {
        ASSERT_EQ(*p, STACK_PAINT_BYTE) << "byte at T - " << top - p;
    }
}

TEST_P(FrameTest, SlotNamesMatchTheWordsWritten) {
    const FrameCase& c = GetParam();
    const uint8_t* frame_base =
        static_cast<uint8_t*>(port_init_task_frame(top, some_task, c.parameter));
    EXPECT_EQ(word_at(frame_base + frame::FLAGS), INITIAL_FLAGS);
    EXPECT_EQ(word_at(frame_base + frame::CS), SIMULATED_PROGRAM_SEGMENT);
    EXPECT_EQ(word_at(frame_base + frame::IP), low_word(reinterpret_cast<void*>(some_task)));
    EXPECT_EQ(word_at(frame_base + frame::AX), low_word(c.parameter));
    EXPECT_EQ(word_at(frame_base + frame::DX), c.parameter_segment);
    EXPECT_EQ(word_at(frame_base + frame::SP), low_word(frame_base + frame::AX));
    EXPECT_EQ(word_at(frame_base + frame::DS), SIMULATED_PROGRAM_SEGMENT);
    EXPECT_EQ(word_at(frame_base + frame::ES), 0xEEEE);
    EXPECT_EQ(word_at(frame_base + frame::MARKERS), marker_5555);
    EXPECT_EQ(word_at(frame_base + frame::TOP), 0x1111);
}

int parameter_object;

INSTANTIATE_TEST_SUITE_P(
    Parameters, FrameTest,
    ::testing::Values(
        // A null far pointer is 0:0.
        FrameCase{"null", nullptr, 0, 0},
        // Any object of the program lies in its segment.
        FrameCase{"object", &parameter_object, SIMULATED_PROGRAM_SEGMENT,
                  static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&parameter_object) >> 16)},
        // The upper half of EAX carries the parameter's bits 16 to 31.
        FrameCase{"upper_bits", reinterpret_cast<void*>(uintptr_t{0x0003BEEF}),
                  SIMULATED_PROGRAM_SEGMENT, 0x0003}),
    [](const ::testing::TestParamInfo<FrameCase>& case_info) { return case_info.param.name; });

// Through task creation: the frame sits at the top of the painted stack, and
// a task that has not run has 28 words less free stack than its depth.
TEST_F(PcPortTest, CreatedTaskHoldsTheFrameAtItsTopAndDepthMinus28FreeWords) {
    TaskHandle task = nullptr;
    ASSERT_EQ(task_create(some_task, "Framed", 256, nullptr, 3, &task, nullptr, nullptr), 1);
    uint8_t* const t = task->stack_base + 2 * 256 - 2;
    EXPECT_EQ(task->top_of_stack, t - 54);
    EXPECT_EQ(word_at(t), 0x1111);
    EXPECT_EQ(word_at(t - 10), 0x0202);
    EXPECT_EQ(stack_unused_words(task->stack_base), 256 - CREATION_FRAME_WORDS);
    EXPECT_EQ(CREATION_FRAME_WORDS, 28);
}

TEST_F(PcPortTest, TaskCreationRefusesAStackBelowTheMinimum) {
    EXPECT_EQ(task_create(some_task, "Small", PORT_MIN_STACK_WORDS - 1, nullptr, 3, nullptr,
                          nullptr, nullptr),
              -1);
    EXPECT_EQ(task_create(some_task, "Least", PORT_MIN_STACK_WORDS, nullptr, 3, nullptr, nullptr,
                          nullptr),
              1);
    EXPECT_GT(PORT_MIN_STACK_WORDS, CREATION_FRAME_WORDS);
}

}  // namespace
