// What a task does at one step of a random run, once the raw step has been
// read against the model's state (script.h). The model and the driver both
// carry out the same Action, one on paper, one on the kernel.
#ifndef TICK86_TESTS_MODEL_ACTION_H
#define TICK86_TESTS_MODEL_ACTION_H

#include <cstdint>
#include <string>

namespace model {

// Objects of a run: created before the start, in this order.
enum class ObjectKind : uint8_t { queue, semaphore, mutex };

enum class Op : uint8_t {
    nothing,
    raise_tick,       // `count` ticks in a row, each taken at once
    raise_interrupt,  // the application line, running `isr`
    delay,            // task_delay(wait)
    periodic_start,   // previous := kernel_ticks()
    delay_periodic,   // task_delay_periodic(&previous, wait)
    send,             // queue_send(obj, value, wait, flag = position)
    receive,          // queue_receive(obj, wait, flag = peek)
    send_critical,
    receive_critical,
    acquire_nested,  // mutex_acquire_nested(obj, wait)
    release_nested,  // mutex_release_nested(obj)
    suspend,         // task_suspend(target; -1: self)
    resume,          // task_resume(target)
    set_priority,    // task_set_priority(target; -1: self, priority)
    get_priority,    // task_get_priority(target; -1: self)
    lock,            // scheduler_lock()
    unlock,          // scheduler_unlock()
    create,          // task_create at `priority`
    remove,          // task_delete(target; -1: self)
    read_ticks,      // kernel_ticks()
    item_count,      // queue_item_count(obj)
    holder,          // mutex_current_holder(obj)
};

// An application interrupt's handler: one interrupt-level operation.
struct Interrupt {
    enum class Kind : uint8_t { send, receive, resume } kind = Kind::send;
    int obj = 0;
    int task = 0;
    uint16_t value = 0;
    uint16_t position = 0;
};

struct Action {
    Op op = Op::nothing;
    int target = -1;  // a model task id; -1 is the caller itself
    int obj = 0;
    uint16_t wait = 0;
    uint16_t value = 0;
    uint16_t flag = 0;
    uint16_t priority = 0;
    uint16_t count = 1;
    Interrupt isr;
    // Armed before the call: a tick (or `armed_isr`) at the k-th enabling
    // point from here, 0 for none.
    uint32_t inject_k = 0;
    bool inject_tick = true;
    Interrupt armed_isr;
};

// What a call gave back, as the driver checks it when the call returns.
struct Result {
    bool has_value = false;
    uint32_t value = 0;
    bool has_item = false;  // a received item
    uint16_t item = 0;
    bool operator==(const Result&) const = default;
};

std::string describe(const Action& action, ObjectKind kind_of_obj);
std::string describe(const Result& result);

}  // namespace model

#endif
