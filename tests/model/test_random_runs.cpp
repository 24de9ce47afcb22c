// Random runs checked step by step against the reference model: a fixed set
// of seeds, each a few thousand steps. A failure is shrunk and printed as a
// scenario ready to paste into a regression test.
#include <gtest/gtest.h>

#include "tests/model/driver.h"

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

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRuns, ::testing::Range<uint64_t>(1, 41));

}  // namespace
