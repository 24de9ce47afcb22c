/*
 * Turns a snapshot into labelled lines of text and reports how two snapshots differ. The
 * comparison first tests the structs for equality, and only when they differ does it write both
 * out and keep the lines that one side has and the other lacks. Each line therefore names its own
 * subject, such as a task or an object, because it may be shown without its neighbours.
 */
#include "tests/model/snapshot.h"

#include <algorithm>
#include <sstream>

namespace model {

namespace {

// Keeps the order of the values, so two lists with the same ids in another order give different
// text: "[1 3]" and "[3 1]". An empty list gives "[]".
template <typename T>
std::string join(const std::vector<T>& values) {
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < values.size(); ++i) {
        out << (i ? " " : "") << values[i];
    }
    out << "]";
    return out.str();
}

}  // namespace

std::vector<std::string> snapshot_lines(const Snapshot& s) {
    std::vector<std::string> lines;
    std::ostringstream head;
    head << "running T" << s.running << ", tick " << s.tick << ", wraps " << s.wraps
         << ", lock depth " << s.lock_depth << ", ticks while locked " << s.ticks_while_locked
         << ", switch deferred " << s.switch_deferred << ", task count " << s.task_count
         << ", deleted pending " << s.deleted_pending << ", points " << s.points
         << (s.armed ? " (armed)" : "");
    lines.push_back(head.str());
    for (const TaskView& t : s.tasks) {
        std::ostringstream line;
        line << "T" << t.id << ": priority " << t.priority << " base " << t.base_priority << ", "
             << t.state << (t.wait.empty() ? "" : ", waits " + t.wait);
        lines.push_back(line.str());
    }
    for (size_t p = 0; p < s.ready.size(); ++p) {
        // Empty priorities are left out. If only one side has a task ready at 2, its "ready 2"
        // line simply has no partner on the other side.
        if (!s.ready[p].empty()) {
            lines.push_back("ready " + std::to_string(p) + ": " + join(s.ready[p]));
        }
    }
    lines.push_back("delayed " + join(s.delayed) + ", wrapped " + join(s.wrapped));
    lines.push_back("suspended " + join(s.suspended) + ", deferred " + join(s.deferred) +
                    ", deleted " + join(s.deleted));
    for (size_t i = 0; i < s.objects.size(); ++i) {
        const ObjectView& o = s.objects[i];
        std::ostringstream line;
        line << "object " << i << ": held " << o.held << " items " << join(o.items) << " holder "
             << o.holder << " nesting " << o.nesting << ", senders " << join(o.senders)
             << ", receivers " << join(o.receivers);
        lines.push_back(line.str());
    }
    return lines;
}

std::string snapshot_difference(const Snapshot& expected, const Snapshot& actual) {
    if (expected == actual) {
        return "";
    }
    const std::vector<std::string> e = snapshot_lines(expected);
    const std::vector<std::string> a = snapshot_lines(actual);
    // Looks for the whole line anywhere rather than at the same index, so one extra line, such as
    // a further ready list, does not make all the lines after it count as different.
    const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    std::ostringstream out;
    // A line that changed appears twice, once here as expected and once below as actual.
    for (const std::string& line : e) {
        if (!has(a, line)) {
            out << "  expected: " << line << "\n";
        }
    }
    for (const std::string& line : a) {
        if (!has(e, line)) {
            out << "  actual:   " << line << "\n";
        }
    }
    return out.str();
}

}  // namespace model
