// Small helpers shared by the model's files.
#ifndef TICK86_TESTS_MODEL_MODEL_HELPERS_H
#define TICK86_TESTS_MODEL_MODEL_HELPERS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/model/model.h"

namespace model {

// A requested priority of 10 or more is taken as 9.
inline uint16_t clamp_priority(uint16_t priority) {
    return priority >= LEVELS ? static_cast<uint16_t>(LEVELS - 1) : priority;
}

inline void erase_id(std::vector<int>& list, int id) {
    list.erase(std::find(list.begin(), list.end(), id));
}

}  // namespace model

#endif
