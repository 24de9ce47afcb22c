// The model: waiting with time limits, priority inheritance, and queues,
// semaphores and mutexes at task and interrupt level.
#include "tests/model/model.h"

#include <algorithm>

#include "tests/model/model_helpers.h"

namespace model {

// --- waiting, time limits and inheritance -----------------------------------------

void Model::raise_holder(int holder) {
    // A mutex taken at interrupt level has no holder recorded; the kernel
    // then lends nothing (a documented guard: the rule assumes a holder).
    if (holder < 0) {
        return;
    }
    Task& h = tasks_[static_cast<size_t>(holder)];
    const uint16_t wanted = task(cur_).priority;
    if (h.priority >= wanted) {
        return;
    }
    ++coverage_.loans;
    h.wait_key = static_cast<uint16_t>(LEVELS - wanted);
    if (h.state.home == Home::ready && h.state.index == h.priority) {
        unlink_state(holder);
        h.priority = wanted;
        make_ready(holder);
    } else {
        h.priority = wanted;
    }
}

// The mended rule: the holder keeps the highest of its base priority and
// the priorities of the tasks still waiting for the mutexes it still holds
// (the rule as first written sent it straight back to its base priority at
// every give, which ended a loan another mutex still owed). Applied at each
// give, after the mutex has left the holder, and whenever a lender's wait
// ends without the mutex: its time limit, its deletion, its suspension.
void Model::restore_holder(int holder) {
    if (holder < 0) {
        return;
    }
    Task& h = tasks_[static_cast<size_t>(holder)];
    uint16_t owed = h.base_priority;
    for (const Object& o : objects_) {
        if (o.kind != ObjectKind::mutex || o.holder != holder) {
            continue;
        }
        for (const int waiter : o.receivers) {
            owed = std::max(owed, task(waiter).priority);
        }
    }
    if (h.priority == owed) {
        return;
    }
    ++coverage_.loans_given_back;
    // The rule assumes the holder gives the mutex back itself and is ready.
    // A give at interrupt level, or a lender's time-out, can find it delayed,
    // waiting or suspended (interrupted on its way into a delay or a
    // suspension); the kernel then only gives it its new priority where it
    // is, rather than ready it behind its wait's back, and the model does
    // the same.
    const bool ready = h.state.home == Home::ready && h.state.index == h.priority;
    h.priority = owed;
    h.wait_key = static_cast<uint16_t>(LEVELS - h.priority);
    if (!ready) {
        return;
    }
    if (depth_ != 0) {
        // Documented: while the scheduler is locked no ready list changes,
        // whoever gives (the give may come from an interrupt handler). The
        // holder stays where it was filed. The running task is re-filed by
        // the unlock if it is still ready then; any other holder waits in
        // the deferred list, as a task readied meanwhile does.
        if (holder == cur_) {
            return;
        }
        if (h.wait.home == Home::none) {
            ++coverage_.deferred_readies;
            deferred_.push_back(holder);
            h.wait = {Home::deferred, 0};
        }
        return;
    }
    unlink_state(holder);
    make_ready(holder);
}

void Model::lender_left(const Where& left) {
    if (left.home == Home::receivers && object(left.index).kind == ObjectKind::mutex) {
        restore_holder(object(left.index).holder);
    }
}

Routine Model::stamp_expired(uint16_t& stamp_wraps, uint16_t& stamp_tick, uint16_t& remaining,
                             bool& expired) {
    const bool saved = enter();
    if (remaining == FOREVER) {
        expired = false;
    } else if (wraps_ != stamp_wraps && tick_ >= stamp_tick) {
        expired = true;
        ++coverage_.time_limits_run_out;
    } else {
        const uint16_t elapsed = static_cast<uint16_t>(tick_ - stamp_tick);
        if (elapsed < remaining) {
            remaining = static_cast<uint16_t>(remaining - elapsed);
            stamp_wraps = wraps_;
            stamp_tick = tick_;
            expired = false;
        } else {
            expired = true;
            ++coverage_.time_limits_run_out;
        }
    }
    co_await exit(saved);
}

// --- queues, semaphores and mutexes --------------------------------------------

void Model::store(Object& o, uint16_t value, uint16_t position) {
    if (o.kind == ObjectKind::mutex) {
        const int holder = o.holder;
        o.holder = -1;
        restore_holder(holder);
        // Documented: any give ends the holding, nested takes included.
        o.nesting = 0;
    } else if (o.kind == ObjectKind::queue) {
        if (position == 0) {
            o.items.push_back(value);
        } else {
            o.items.push_front(value);
        }
    }
    ++o.held;
}

// One lock opened: a wake-up per unit owed, as long as tasks wait on the
// other side, then open. Inside a critical section.
void Model::open_lock(int16_t& lock, std::vector<int>& waiting) {
    while (lock > 0) {
        if (waiting.empty()) {
            break;
        }
        ++coverage_.paid_wakeups;
        if (wake_first(waiting)) {
            switch_deferred_ = 1;
        }
        --lock;
    }
    lock = OPEN;
}

// Each lock in a critical section of its own, as the kernel opens them.
Routine Model::release_locks(int obj) {
    Object& o = objects_[static_cast<size_t>(obj)];
    bool saved = enter();
    open_lock(o.send_lock, o.receivers);
    co_await exit(saved);
    saved = enter();
    open_lock(o.receive_lock, o.senders);
    co_await exit(saved);
}

Routine Model::is_full_or_empty(int obj, bool full, bool& answer) {
    const bool saved = enter();
    const Object& o = object(obj);
    answer = full ? o.held == o.capacity : o.held == 0;
    co_await exit(saved);
}

// The time limit counts from the first pass that has to wait.
void Model::start_timeout_once(CallTimeout& timeout) {
    if (!timeout.started) {
        timeout.stamp_wraps = wraps_;
        timeout.stamp_tick = tick_;
        timeout.started = true;
    }
}

// The time limit of a task-level send or receive, checked with interrupts
// disabled once the object is found unusable: it counts from the first pass
// that has to wait, and a wait without limit never runs out.
Routine Model::time_limit_passed(CallTimeout& timeout, bool& passed) {
    passed = false;
    if (timeout.remaining == FOREVER) {
        co_return;
    }
    if (!timeout.started) {
        start_timeout_once(timeout);
        co_return;
    }
    co_await stamp_expired(timeout.stamp_wraps, timeout.stamp_tick, timeout.remaining, passed);
}

// queue_send and queue_receive block the same way; `receiving` tells which
// side the caller is on. Entered with interrupts disabled and the object
// unusable; the decision and the locking share that critical section, only
// the joining of the wait list runs with interrupts enabled, and the call
// goes on, still disabled, once the task runs again.
Routine Model::block_on(int obj, bool receiving, uint16_t remaining, bool saved) {
    Object& o = objects_[static_cast<size_t>(obj)];
    ++depth_;
    if (o.receive_lock == OPEN) {
        o.receive_lock = 0;
    }
    if (o.send_lock == OPEN) {
        o.send_lock = 0;
    }
    if (receiving && o.kind == ObjectKind::mutex) {
        raise_holder(o.holder);
    }
    co_await exit(saved);
    wait_on_list(obj, !receiving, remaining);
    (void)enter();
    co_await release_locks(obj);
    uint16_t switched = 0;
    co_await unlock(switched);
    if (switched == 0) {
        co_await yield();
    }
}

// The variants that block with interrupts disabled: one pass of waiting,
// entered with interrupts enabled again after the failed try.
Routine Model::wait_pass_critical(int obj, bool receiving, CallTimeout& timeout, bool& timed_out) {
    Object& o = objects_[static_cast<size_t>(obj)];
    bool expired = false;
    bool unusable = false;
    timed_out = false;
    const bool saved = enter();
    co_await stamp_expired(timeout.stamp_wraps, timeout.stamp_tick, timeout.remaining, expired);
    if (expired) {
        co_await exit(saved);
        timed_out = true;
        co_return;
    }
    co_await is_full_or_empty(obj, !receiving, unusable);
    if (unusable) {
        if (receiving && o.kind == ObjectKind::mutex) {
            const bool inner = enter();
            raise_holder(o.holder);
            co_await exit(inner);
        }
        wait_on_list(obj, !receiving, timeout.remaining);
        co_await yield();
    }
    co_await exit(saved);
}

// After a failed try, with interrupts disabled as `saved` left them: the
// rest of one pass. `timed_out` when the call ends with 0; otherwise it
// tries again, interrupts disabled.
Routine Model::wait_after_try(int obj, bool receiving, bool critical, CallTimeout& timeout,
                              bool saved, bool& timed_out) {
    timed_out = false;
    if (timeout.remaining == 0) {
        co_await exit(saved);
        timed_out = true;
        co_return;
    }
    if (critical) {
        start_timeout_once(timeout);
        co_await exit(saved);
        co_await wait_pass_critical(obj, receiving, timeout, timed_out);
        if (!timed_out) {
            (void)enter();
        }
        co_return;
    }
    bool passed = false;
    co_await time_limit_passed(timeout, passed);
    if (passed) {
        co_await exit(saved);
        timed_out = true;
        co_return;
    }
    co_await block_on(obj, receiving, timeout.remaining, saved);
}

Routine Model::send(int obj, uint16_t value, uint16_t wait, uint16_t position, bool critical,
                    Result& out) {
    CallTimeout timeout;
    timeout.remaining = wait;
    out.has_value = true;
    const bool saved = enter();
    for (;;) {
        Object& o = objects_[static_cast<size_t>(obj)];
        if (o.held < o.capacity) {
            store(o, value, position);
            if (!o.receivers.empty() && wake_first(o.receivers)) {
                co_await yield();
            }
            co_await exit(saved);
            out.value = 1;
            co_return;
        }
        bool timed_out = false;
        co_await wait_after_try(obj, false, critical, timeout, saved, timed_out);
        if (timed_out) {
            out.value = 0;
            co_return;
        }
    }
}

Routine Model::receive(int obj, uint16_t wait, uint16_t peek, bool critical, Result& out) {
    CallTimeout timeout;
    timeout.remaining = wait;
    out.has_value = true;
    const bool saved = enter();
    for (;;) {
        Object& o = objects_[static_cast<size_t>(obj)];
        if (o.held > 0) {
            if (o.kind == ObjectKind::queue) {
                out.has_item = true;
                out.item = o.items.front();
            }
            if (peek == 0) {
                --o.held;
                if (o.kind == ObjectKind::queue) {
                    o.items.pop_front();
                }
                if (o.kind == ObjectKind::mutex) {
                    o.holder = cur_;
                    o.taken_at = ++takes_;
                }
                if (!o.senders.empty() && wake_first(o.senders)) {
                    co_await yield();
                }
            } else if (!o.receivers.empty() && wake_first(o.receivers)) {
                // The item is still there for the next receiver.
                co_await yield();
            }
            co_await exit(saved);
            out.value = 1;
            co_return;
        }
        bool timed_out = false;
        co_await wait_after_try(obj, true, critical, timeout, saved, timed_out);
        if (timed_out) {
            out.value = 0;
            co_return;
        }
    }
}

Routine Model::acquire_nested(int obj, uint16_t wait, Result& out) {
    if (object(obj).holder == cur_) {
        ++objects_[static_cast<size_t>(obj)].nesting;
        out.has_value = true;
        out.value = 1;
        co_return;
    }
    co_await receive(obj, wait, 0, false, out);
    out.has_item = false;
    if (out.value == 1) {
        ++objects_[static_cast<size_t>(obj)].nesting;
    }
}

Routine Model::release_nested(int obj, Result& out) {
    out.has_value = true;
    Object& o = objects_[static_cast<size_t>(obj)];
    // Refused without a nested take to match, also after a plain take.
    if (o.holder != cur_ || o.nesting == 0) {
        out.value = 0;
        co_return;
    }
    --o.nesting;
    if (o.nesting == 0) {
        Result ignored;
        co_await send(obj, 0, 0, 0, false, ignored);
    }
    out.value = 1;
}

Routine Model::item_count(int obj, Result& out) {
    const bool saved = enter();
    out.has_value = true;
    out.value = object(obj).held;
    co_await exit(saved);
}

// Answers with a model id plus one, 0 for none.
Routine Model::holder_of(int obj, Result& out) {
    const bool saved = enter();
    const Object& o = object(obj);
    out.has_value = true;
    out.value =
        o.kind == ObjectKind::mutex && o.holder >= 0 ? static_cast<uint32_t>(o.holder + 1) : 0;
    co_await exit(saved);
}

}  // namespace model
