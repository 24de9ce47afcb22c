// Reads the kernel's state, through its public records and globals, into
// the snapshot form the model fills.
#ifndef TICK86_TESTS_MODEL_OBSERVE_H
#define TICK86_TESTS_MODEL_OBSERVE_H

#include <vector>

#include "kernel/kernel_state.h"
#include "queues/queue.h"
#include "tests/model/model.h"
#include "tests/model/snapshot.h"

namespace model {

// The model id of a task record; -1 for one the run does not know. Ids the
// model has released are skipped: their memory may hold a newer task.
int id_of(const std::vector<TaskHandle>& handles, const std::vector<bool>& live, const void* task);

// `live` tells which ids to describe: every task the model has not released.
Snapshot observe(const std::vector<TaskHandle>& handles, const std::vector<bool>& live,
                 const std::vector<QueueHandle>& objects);

}  // namespace model

#endif
