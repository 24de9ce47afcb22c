// Runs a scenario on the kernel (hosted port, manual ticks) and on the
// model side by side. Every task of the run executes the same loop: at each
// step boundary it checks that the model expected this very task to run,
// that its last call gave what the model said, and that the whole state
// matches; then it takes the next raw step, has the model carry it out, and
// makes the same call on the kernel. The first difference ends the run.
#ifndef TICK86_TESTS_MODEL_DRIVER_H
#define TICK86_TESTS_MODEL_DRIVER_H

#include <string>
#include <vector>

#include "tests/model/script.h"

namespace model {

struct Outcome {
    bool passed = true;
    size_t steps_taken = 0;
    // The first difference: which check, expected against actual.
    std::string difference;
    // With a trail: one line per step, "step 12: T3 queue_send(...)".
    std::vector<std::string> trail;
    bool crashed = false;  // only from run_isolated
    Coverage coverage;     // not from run_isolated
};

// `meddle`, when given, is called at every step boundary before the checks,
// with the number of steps taken so far: a test's way to change the
// kernel behind the model's back and see the run notice.
using Meddle = void (*)(size_t steps_taken);
Outcome run_scenario(const Scenario& scenario, const Switches& switches, bool keep_trail,
                     Meddle meddle = nullptr);

// The same in a child process, so a kernel that crashes or hangs gives a
// failed outcome instead of ending the caller.
Outcome run_isolated(const Scenario& scenario, const Switches& switches, bool keep_trail,
                     unsigned timeout_seconds = 20);

// Drops steps while the run still fails; gives the shortest failing
// scenario found within `budget_runs` trial runs.
Scenario shrink(const Scenario& failing, const Switches& switches, unsigned budget_runs = 2000);

// A ready-to-paste account of a failing scenario: seed, steps, the trail
// and the difference.
std::string failure_report(const Scenario& scenario, const Switches& switches);

}  // namespace model

#endif
