// Everything of a run that is compared after every step, in one form that
// the model fills from its own state and the observer fills from the
// kernel's. Tasks are named by model ids (creation order of the run).
#ifndef TICK86_TESTS_MODEL_SNAPSHOT_H
#define TICK86_TESTS_MODEL_SNAPSHOT_H

#include <cstdint>
#include <string>
#include <vector>

namespace model {

struct TaskView {
    int id = -1;
    uint16_t priority = 0;
    uint16_t base_priority = 0;
    // "ready", "delayed@W", "wrapped@W", "suspended", "deleted"
    std::string state;
    // "", "send:N", "receive:N", "deferred"
    std::string wait;
    bool operator==(const TaskView&) const = default;
};

struct ObjectView {
    uint16_t held = 0;
    std::vector<uint16_t> items;  // queues: in the order they will be read
    int holder = -1;              // mutexes
    uint16_t nesting = 0;         // mutexes
    std::vector<int> senders;
    std::vector<int> receivers;
    bool operator==(const ObjectView&) const = default;
};

struct Snapshot {
    int running = -1;
    uint16_t tick = 0;
    uint16_t wraps = 0;
    uint16_t lock_depth = 0;
    uint16_t ticks_while_locked = 0;
    uint16_t switch_deferred = 0;
    uint16_t task_count = 0;
    uint16_t deleted_pending = 0;
    // Enabling points passed since the start, and whether an injected
    // interrupt is still armed: where the two disagree, an interrupt armed
    // for the k-th point would land at different places.
    uint32_t points = 0;
    bool armed = false;
    std::vector<TaskView> tasks;          // every task not yet released, by id
    std::vector<std::vector<int>> ready;  // per priority, in the order selection reaches them
    std::vector<int> delayed;
    std::vector<int> wrapped;
    std::vector<int> suspended;
    std::vector<int> deferred;
    std::vector<int> deleted;
    std::vector<ObjectView> objects;
    bool operator==(const Snapshot&) const = default;
};

// One line per field, so two snapshots can be diffed line by line.
std::vector<std::string> snapshot_lines(const Snapshot& snapshot);

// The lines that differ, as "expected | actual" pairs; empty when equal.
std::string snapshot_difference(const Snapshot& expected, const Snapshot& actual);

}  // namespace model

#endif
