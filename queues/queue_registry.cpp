// The registry of live queues. Changed at task level only (creation and
// deletion), in a critical section, since interrupt-level checks read it.
#include "queues/queue_registry.h"

#include "kernel/fault.h"
#include "kernel/invariants.h"
#include "kernel/kernel_state.h"
#include "port/port.h"

using namespace tick86::kernel;

namespace {

QueueRegistry registry = {{}, 0, 0};

// The queues' part of the kernel's invariant check, with interrupts
// disabled: every live queue holds no more than its capacity. Only the
// checked build registers it.
[[maybe_unused]] const char* queues_violation() {
    for (uint16_t i = 0; i < registry.count; ++i) {
        const Queue* queue = registry.queues[i];
        if (queue->items_held > queue->capacity) {
            return "a queue holds more items than its capacity";
        }
    }
    return nullptr;
}

}  // namespace

const QueueRegistry& tick86::kernel::queue_registry() { return registry; }

void tick86::kernel::queue_registry_add(const Queue* queue) {
    if constexpr (KERNEL_CHECKED) {
        kernel_set_layer_invariant_check(queues_violation);
        const CriticalState saved = enter_critical();
        if (registry.count < QUEUE_REGISTRY_SIZE) {
            registry.queues[registry.count] = queue;
            ++registry.count;
        } else {
            registry.overflowed = 1;
        }
        exit_critical(saved);
    } else {
        (void)queue;
    }
}

void tick86::kernel::queue_registry_remove(const Queue* queue) {
    if constexpr (KERNEL_CHECKED) {
        const CriticalState saved = enter_critical();
        for (uint16_t i = 0; i < registry.count; ++i) {
            if (registry.queues[i] == queue) {
                --registry.count;
                registry.queues[i] = registry.queues[registry.count];
                break;
            }
        }
        exit_critical(saved);
    } else {
        (void)queue;
    }
}

bool tick86::kernel::queue_registry_may_be_live(const Queue* queue) {
    if (!KERNEL_CHECKED || registry.overflowed != 0) {
        return true;
    }
    for (uint16_t i = 0; i < registry.count; ++i) {
        if (registry.queues[i] == queue) {
            return true;
        }
    }
    return false;
}

void tick86::kernel::queue_registry_reset() {
    registry.count = 0;
    registry.overflowed = 0;
}

bool tick86::kernel::queue_handle_is_usable(const Queue* queue, const char* where) {
    if (queue != nullptr && queue_registry_may_be_live(queue)) {
        return true;
    }
    kernel_fault(FaultReason::invalid_queue_handle, current_task, where);
    return false;
}
