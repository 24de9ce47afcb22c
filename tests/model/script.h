// Random runs: a seed gives the tasks, the objects, the starting clock and a
// list of raw steps. A raw step is two random words; it becomes an Action
// only when some task takes it, read against the model's state at that
// moment (who runs, what it holds, whether it holds the scheduler lock), so
// any sub-list of steps is again a valid run. That is what lets a failing
// run be shrunk by dropping steps.
#ifndef TICK86_TESTS_MODEL_SCRIPT_H
#define TICK86_TESTS_MODEL_SCRIPT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/model/action.h"
#include "tests/model/model.h"

namespace model {

struct Step {
    uint32_t a = 0;
    uint32_t b = 0;
    // Set by shrinking: the step's armed interrupt, if it drew one, is left
    // out (its other draws stay as they are).
    bool calm = false;
};

struct Scenario {
    uint64_t seed = 0;
    Config config;
    std::vector<Step> steps;
};

// Uses where features meet in ways that were once faults, each generated
// with the model's rule for the mended behaviour. All are on; a switch
// turned off leaves that use out, which narrows a run down while a
// difference is looked into.
struct Switches {
    // A mutex given at interrupt level while the scheduler is locked and
    // the holder runs at a lent priority. On: the model follows the mended
    // rule (the holder takes its base priority at once and waits in the
    // deferred list for the unlock).
    bool interrupt_give_under_lock_with_loan = true;
    // Deleting a task that holds a mutex (plain or recursive): each mutex
    // it holds is given back as an interrupt handler gives it.
    bool delete_mutex_holders = true;
    // scheduler_unlock without a lock of the caller's own: refused,
    // nothing changes.
    bool unbalanced_unlock = true;
    // mutex_release_nested by a holder that took the mutex with a plain
    // take: refused, the mutex stays held.
    bool nested_release_after_plain_take = true;

    // Interrupts armed for the k-th enabling point, and the count of
    // points compared at every step. The
    // model places the points where the rules leave a critical section; a
    // kernel that merges or splits its critical sections (as a change made
    // for speed may) is told apart here first. Off, interrupts come only
    // between steps and the count is not compared.
    bool enabling_points = true;
};
// Not generated at all: scheduler_stop and a second start, and blocking
// calls before the start; a run starts once and makes every call from a
// running task.

Scenario generate(uint64_t seed, size_t step_count);

// The set-up of `seed` with the given steps: how a shrunk scenario is
// written back into a regression test.
Scenario with_steps(uint64_t seed, std::vector<Step> steps);

// The Action the running task takes for `step`.
Action interpret(const Step& step, const Model& model, const Switches& switches);

// The scenario as C++ to paste into a regression test: the arguments of
// with_steps.
std::string scenario_source(const Scenario& scenario);

}  // namespace model

#endif
