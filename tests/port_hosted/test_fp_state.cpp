// Floating-point control state belongs to each task: the rounding mode one
// task sets (in MXCSR and in the x87 control word, both callee-saved in the
// x86-64 calling convention) is not in force in another after a switch,
// whether it came by a yield, a tick taken in the task's own code, or the
// timer signal preempting a task that computes.
#include <fenv.h>
#include <gtest/gtest.h>

#include "kernel/task_info.h"
#include "tests/kernel/running_scenario.h"

namespace {

class FloatingPointState : public RunningScenario {
  protected:
    void TearDown() override {
        fesetround(FE_TONEAREST);
        RunningScenario::TearDown();
    }
};

uint32_t mxcsr_rounding() {
    uint32_t mxcsr = 0;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    return (mxcsr >> 13) & 3;
}

uint16_t x87_rounding() {
    uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return (control >> 10) & 3;
}

// Both units encode the four modes alike: 0 nearest, 1 down, 2 up, 3 zero.
char rounding_letter() {
    const uint32_t sse = mxcsr_rounding();
    if (sse != x87_rounding()) {
        return '?';
    }
    return "ndu0"[sse];
}

enum class Switch { yield, tick };

struct Party {
    int mode;
    Switch by;
};

void switch_away(Switch by) {
    if (by == Switch::yield) {
        task_delay(0);
    } else {
        hosted_raise_tick();
    }
}

void first_party(void* parameter) {
    const Party& party = *static_cast<const Party*>(parameter);
    fesetround(party.mode);
    switch_away(party.by);  // the second party runs and sets its own mode
    trace_put('A');
    trace_put(rounding_letter());
    switch_away(party.by);
    trace_put('A');
    trace_put(rounding_letter());
    end_scenario();
}

void second_party(void* parameter) {
    const Party& party = *static_cast<const Party*>(parameter);
    trace_put('B');
    trace_put(rounding_letter());  // a fresh task starts rounding to nearest
    fesetround(party.mode);
    switch_away(party.by);
    trace_put('B');
    trace_put(rounding_letter());
    switch_away(party.by);
    task_suspend(nullptr);
}

TEST_F(FloatingPointState, EachTaskKeepsItsRoundingModeAcrossYields) {
    static const Party up{FE_UPWARD, Switch::yield};
    static const Party down{FE_DOWNWARD, Switch::yield};
    spawn(first_party, "first", 4, const_cast<Party*>(&up));
    spawn(second_party, "second", 4, const_cast<Party*>(&down));
    scheduler_start();
    EXPECT_EQ(trace_text(), "BnBdAuAu");
}

TEST_F(FloatingPointState, EachTaskKeepsItsRoundingModeAcrossPreemptionByATick) {
    static const Party zero{FE_TOWARDZERO, Switch::tick};
    static const Party down{FE_DOWNWARD, Switch::tick};
    spawn(first_party, "first", 4, const_cast<Party*>(&zero));
    spawn(second_party, "second", 4, const_cast<Party*>(&down));
    scheduler_start();
    EXPECT_EQ(trace_text(), "BnBdA0A0");
}

// --- preempted by the timer signal while computing --------------------------------------------

constexpr TickType COMPUTE_TICKS = 40;
uint32_t wrong_mode_seen = 0;
uint32_t checks = 0;

void computes_in_its_mode(void* parameter) {
    const int mode = *static_cast<const int*>(parameter);
    fesetround(mode);
    const char expected = rounding_letter();
    while (kernel_ticks() < COMPUTE_TICKS) {
        ++checks;
        if (rounding_letter() != expected) {
            ++wrong_mode_seen;
        }
    }
    end_scenario();
}

TEST_F(FloatingPointState, TasksPreemptedByTheTimerSignalKeepTheirModes) {
    hosted_set_tick_source(HostedTickSource::real_time);
    wrong_mode_seen = 0;
    checks = 0;
    static const int modes[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (const int& mode : modes) {
        spawn(computes_in_its_mode, "computer", 4, const_cast<int*>(&mode), 256);
    }
    scheduler_start();
    EXPECT_GT(checks, 0u);
    EXPECT_EQ(wrong_mode_seen, 0u);
}

}  // namespace
