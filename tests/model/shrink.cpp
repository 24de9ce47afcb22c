// Running a scenario in a child process, shrinking a failing one, and the
// report of a failure.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "tests/model/driver.h"

namespace model {

namespace {

// The length goes first, so the text itself may hold colons or line breaks: "ab:c" is written as
// "4:ab:c".
void put_text(std::string& out, const std::string& text) {
    out += std::to_string(text.size()) + ":" + text;
}

// Reads one field written by put_text and moves `at` just past it: for "4:ab:c" read from 0, the
// colon is at 1, the text runs from 2 to 5 and `at` becomes 6. When the input ends too early, `at`
// and `text` are left as they were.
bool get_text(const std::string& in, size_t& at, std::string& text) {
    const size_t colon = in.find(':', at);
    if (colon == std::string::npos) {
        return false;
    }
    const size_t length = std::stoul(in.substr(at, colon - at));
    if (colon + 1 + length > in.size()) {
        return false;
    }
    text = in.substr(colon + 1, length);
    at = colon + 1 + length;
    return true;
}

// The order of the fields is the format, and decode must read them in the same order. `crashed` is
// not sent: the parent sets it when the child could not report.
std::string encode(const Outcome& o) {
    std::string out;
    put_text(out, o.passed ? "1" : "0");
    put_text(out, std::to_string(o.steps_taken));
    put_text(out, o.difference);
    put_text(out, std::to_string(o.trail.size()));
    for (const std::string& line : o.trail) {
        put_text(out, line);
    }
    return out;
}

// Fills `o` field by field, so after a false return it may hold part of an outcome.
bool decode(const std::string& in, Outcome& o) {
    size_t at = 0;
    std::string field;
    if (!get_text(in, at, field)) {
        return false;
    }
    o.passed = field == "1";
    if (!get_text(in, at, field)) {
        return false;
    }
    o.steps_taken = std::stoul(field);
    if (!get_text(in, at, o.difference) || !get_text(in, at, field)) {
        return false;
    }
    const size_t lines = std::stoul(field);
    for (size_t i = 0; i < lines; ++i) {
        std::string line;
        if (!get_text(in, at, line)) {
            return false;
        }
        o.trail.push_back(line);
    }
    return true;
}

// A crash or a hang counts as a failure just as a difference does, so a shrunk run may fail in
// another way than the one it came from.
bool fails(const Scenario& s, const Switches& switches) {
    return !run_isolated(s, switches, false).passed;
}

}  // namespace

// Forks, so that a crash or an endless loop in the run ends only the child. The child sends its
// encoded outcome through a pipe; the parent reads until the pipe closes or the time is up, reaps
// the child, and makes up an outcome itself if none arrived whole.
Outcome run_isolated(const Scenario& scenario, const Switches& switches, bool keep_trail,
                     unsigned timeout_seconds) {
    int pipe_ends[2];
    Outcome outcome;
    outcome.passed = false;
    if (pipe(pipe_ends) != 0) {
        outcome.difference = "no pipe for the child run";
        return outcome;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        const std::string bytes = encode(run_scenario(scenario, switches, keep_trail));
        size_t done = 0;
        // A pipe may take only part of a long outcome at once, so the rest is offered again.
        while (done < bytes.size()) {
            const ssize_t n = write(pipe_ends[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        // Leaves without the exit handlers and stdio flushing of the parent, whose state the child
        // has copied.
        _exit(0);
    }
    // The read below reports the end only when no write end is open, so the parent must drop its
    // own copy.
    close(pipe_ends[1]);
    std::string bytes;
    char buffer[4096];
    // One limit for the whole run, not for each read: the time left is worked out afresh on every
    // pass.
    const time_t deadline = time(nullptr) + static_cast<time_t>(timeout_seconds);
    bool timed_out = false;
    for (;;) {
        pollfd ready = {pipe_ends[0], POLLIN, 0};
        const int left = static_cast<int>(deadline - time(nullptr));
        if (left <= 0 || poll(&ready, 1, left * 1000) <= 0) {
            timed_out = true;
            break;
        }
        const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_ends[0]);
    if (timed_out) {
        kill(child, SIGKILL);
    }
    int status = 0;
    // Waiting comes after the reading: a child with more to write than the pipe holds would block,
    // and never exit, if nobody emptied it.
    waitpid(child, &status, 0);
    if (timed_out) {
        outcome.crashed = true;
        outcome.difference = "the run hung (no step boundary within the time limit)";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !decode(bytes, outcome)) {
        // decode may already have set this to true before it found the rest cut short.
        outcome.passed = false;
        outcome.crashed = true;
        outcome.difference = WIFSIGNALED(status)
                                 ? "the run crashed with signal " + std::to_string(WTERMSIG(status))
                                 : "the run ended without an outcome";
    }
    return outcome;
}

// Greedy: `best` is replaced by a smaller candidate only when that candidate still fails, and the
// passes repeat until a whole round gains nothing or the budget is used up.
Scenario shrink(const Scenario& failing, const Switches& switches, unsigned budget_runs) {
    Scenario best = failing;
    // Steps after the one that showed the difference play no part.
    const Outcome first = run_isolated(best, switches, false);
    if (first.passed) {
        return best;
    }
    // If the difference showed after 37 of 200 steps, the first 37 are kept. A crashed run brings
    // back no count, so all its steps stay.
    if (!first.crashed && first.steps_taken < best.steps.size()) {
        best.steps.resize(first.steps_taken);
    }
    unsigned runs = 1;
    const auto try_without = [&](size_t at, size_t count, size_t also) {
        Scenario candidate = best;
        // The later step goes first, so that `at` still points to the right place: with `at` 4 and
        // `also` 3, step 7 is erased and then step 4. An `also` of 0 means no second step.
        if (also != 0 && at + also < candidate.steps.size()) {
            candidate.steps.erase(candidate.steps.begin() + static_cast<long>(at + also));
        }
        const size_t end = std::min(at + count, candidate.steps.size());
        candidate.steps.erase(candidate.steps.begin() + static_cast<long>(at),
                              candidate.steps.begin() + static_cast<long>(end));
        ++runs;
        if (fails(candidate, switches)) {
            best = candidate;
            return true;
        }
        return false;
    };
    for (bool progress = true; progress && runs < budget_runs;) {
        progress = false;
        // Runs of steps, halving in length.
        for (size_t chunk = std::max<size_t>(best.steps.size() / 2, 1); chunk >= 1; chunk /= 2) {
            for (size_t at = 0; at < best.steps.size() && runs < budget_runs;) {
                if (try_without(at, chunk, 0)) {
                    progress = true;
                } else {
                    // Moves on only after a failed try; after a successful one the following steps
                    // have slid down to `at`.
                    at += chunk;
                }
            }
        }
        // Armed interrupts that play no part.
        const Outcome traced = run_isolated(best, switches, true);
        ++runs;
        for (size_t at = 0; at < best.steps.size() && runs < budget_runs; ++at) {
            // Trail line `at` is taken for step `at`. Calming a step removes none, so the lines
            // stay matched while `best` changes here. A crashed run has no trail, and then nothing
            // is tried.
            const bool arms =
                at < traced.trail.size() && traced.trail[at].find("[arm") != std::string::npos;
            if (arms && !best.steps[at].calm) {
                Scenario candidate = best;
                candidate.steps[at].calm = true;
                ++runs;
                if (fails(candidate, switches)) {
                    best = candidate;
                    progress = true;
                }
            }
        }
        // Pairs a few steps apart, such as a lock and its unlock.
        for (size_t at = 0; at < best.steps.size() && runs < budget_runs; ++at) {
            // Dropping either step alone may make the failure vanish, so both go together.
            for (size_t gap = 1; gap <= 6 && at + gap < best.steps.size(); ++gap) {
                if (try_without(at, 1, gap)) {
                    progress = true;
                    break;
                }
            }
        }
    }
    return best;
}

// Runs the scenario once more to get its trail; after a crash or a hang only the heading and the
// reason are printed.
std::string failure_report(const Scenario& scenario, const Switches& switches) {
    const Outcome o = run_isolated(scenario, switches, true);
    std::ostringstream out;
    out << "seed " << scenario.seed << ", " << scenario.steps.size() << " steps\n";
    out << "to replay: model::with_steps(" << scenario_source(scenario) << ")\n";
    for (const std::string& line : o.trail) {
        out << "  " << line << "\n";
    }
    out << (o.passed ? std::string("(passes now)") : o.difference) << "\n";
    return out.str();
}

}  // namespace model
