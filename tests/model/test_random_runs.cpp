// Random runs checked step by step against the reference model: a fixed set
// of seeds, each a few thousand steps. A failure is shrunk and printed as a
// scenario ready to paste into a regression test.
#include <gtest/gtest.h>

#include <ostream>

#include "kernel/kernel_state.h"
#include "tests/model/driver.h"

using namespace tick86::kernel;

namespace {

constexpr size_t STEPS_PER_SEED = 1500;

class RandomRuns : public ::testing::TestWithParam<uint64_t> {};

TEST_P(RandomRuns, KernelFollowsTheModelAtEveryStep) {
    const model::Switches switches;
    const model::Scenario scenario = model::generate(GetParam(), STEPS_PER_SEED);
    const model::Outcome outcome = model::run_scenario(scenario, switches, false);
    if (!outcome.passed) {
        const model::Scenario shrunk = model::shrink(scenario, switches);
        ADD_FAILURE() << "first difference at step " << outcome.steps_taken << ":\n"
                      << outcome.difference << "\nshrunk:\n"
                      << model::failure_report(shrunk, switches);
    }
    EXPECT_EQ(outcome.steps_taken, STEPS_PER_SEED);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRuns, ::testing::Range<uint64_t>(1, 101));

// The fallback for a kernel whose critical sections no longer sit where the
// rules put them: interrupts only between steps, and no count of points.
TEST(RandomRunsBetweenSteps, KernelFollowsTheModelWithoutEnablingPoints) {
    model::Switches switches;
    switches.enabling_points = false;
    for (uint64_t seed = 1; seed <= 5; ++seed) {
        const model::Outcome outcome =
            model::run_scenario(model::generate(seed, STEPS_PER_SEED), switches, false);
        EXPECT_TRUE(outcome.passed) << "seed " << seed << ": " << outcome.difference;
        EXPECT_EQ(outcome.coverage.interrupts_at_points, 0u);
    }
}

}  // namespace

// The checks themselves: a change made to the kernel behind the model's
// back is reported at the very next step boundary, whatever it touches.
namespace {

constexpr size_t MEDDLE_AT = 300;

struct MeddleCase {
    const char* name;
    model::Meddle meddle;
    const char* reported;  // a part of the difference that must be shown
};

void one_tick_more(size_t steps) {
    if (steps == MEDDLE_AT) {
        ++tick_count;
    }
}

void lowest_task_base_raised(size_t steps) {
    if (steps == MEDDLE_AT) {
        TaskHandle lowest = static_cast<TaskHandle>(list_first_owner(&ready_lists[0]));
        ++lowest->base_priority;
    }
}

void ready_order_turned(size_t steps) {
    if (steps == MEDDLE_AT) {
        List& lowest = ready_lists[0];  // the driver's task and the idle task
        lowest.cursor =
            lowest.cursor->next == list_end(&lowest) ? lowest.sentinel.next : lowest.cursor->next;
    }
}

std::ostream& operator<<(std::ostream& out, const MeddleCase& c) { return out << c.name; }

class Meddling : public ::testing::TestWithParam<MeddleCase> {};

TEST_P(Meddling, IsReportedAtTheNextStep) {
    const model::Scenario scenario = model::generate(1, 1000);
    const model::Outcome outcome =
        model::run_scenario(scenario, model::Switches{}, false, GetParam().meddle);
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.steps_taken, MEDDLE_AT);
    EXPECT_NE(outcome.difference.find(GetParam().reported), std::string::npos)
        << outcome.difference;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, Meddling,
    ::testing::Values(MeddleCase{"tick", one_tick_more, "tick "},
                      MeddleCase{"base_priority", lowest_task_base_raised, "base 1"},
                      MeddleCase{"ready_order", ready_order_turned, "ready 0:"}));

}  // namespace
