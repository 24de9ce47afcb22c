// The registry of live queues. Changed at task level only (creation and
// deletion), in a critical section, since interrupt-level checks read it.
#include "queues/queue_registry.h"

#include "port/port.h"

using namespace tick86::kernel;

namespace {

QueueRegistry registry = {{}, 0, 0};

}  // namespace

const QueueRegistry& tick86::kernel::queue_registry() { return registry; }

void tick86::kernel::queue_registry_add(const Queue* queue) {
    if constexpr (KERNEL_CHECKED) {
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
