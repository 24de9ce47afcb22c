// The model: task creation, deletion, suspension, resumption, priorities,
// delays and the idle task's reclaiming.
#include "tests/model/model.h"

#include <algorithm>

#include "tests/model/model_helpers.h"

namespace model {

// --- tasks ----------------------------------------------------------------------

Routine Model::create(uint16_t requested, Result& out) {
    // Each allocation locks and unlocks by itself, so interrupts and other tasks can run before
    // the new task exists.
    co_await alloc_or_free();  // the record
    co_await alloc_or_free();  // the stack
    const bool saved = enter();
    const int made = add_task(requested, false);
    tasks_[static_cast<size_t>(made)].creator = cur_;
    co_await exit(saved);
    // Compared with the priority as requested, before it is clamped.
    if (task(cur_).priority < requested) {
        co_await yield();
    }
    out.has_value = true;
    out.value = 1;
}

// A negative target means the caller. The task is only unlinked and queued in deleted_ here; its
// memory and its place in task_count_ last until reclaim().
Routine Model::remove(int target) {
    const bool saved = enter();
    const bool self = target < 0 || target == cur_;
    const int id = self ? cur_ : target;
    unlink_state(id);
    const Where waited = task(id).wait;
    if (waited.home != Home::none) {
        unlink_wait(id);
        lender_left(waited);
    }
    deleted_.push_back(id);
    tasks_[static_cast<size_t>(id)].state = {Home::deleted, 0};
    ++deleted_pending_;
    // The mutexes it holds are given back, as an interrupt handler would
    // give them (nothing waits), the most recently taken first: free, or
    // handed to the first taker, who may outrank the caller.
    std::vector<int> held;
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i].kind == ObjectKind::mutex && objects_[i].holder == id) {
            held.push_back(static_cast<int>(i));
        }
    }
    // The order goes by taken_at and not by object number: mutexes taken at 5, 9 and 7 are given
    // back as 9, 7, 5.
    std::sort(held.begin(), held.end(),
              [this](int a, int b) { return object(a).taken_at > object(b).taken_at; });
    bool woke_a_preemptor = false;
    for (const int obj : held) {
        // The compound assignment makes the call for each mutex even after one has returned 1; a
        // short-circuiting "or" would leave the rest held.
        woke_a_preemptor |=
            send_with_interrupts_disabled(objects_[static_cast<size_t>(obj)], 0, 0) != 0;
    }
    co_await exit(saved);
    if (self) {
        // The task is in no ready ring any more, so with the scheduler unlocked no selection comes
        // back to it. Under the lock select() would keep it running and the next line would be
        // reached.
        co_await yield();
        fail("model: a deleted task ran again");
    }
    if (woke_a_preemptor) {
        co_await yield();
    }
}

// Suspending a waiting task also ends its wait, whether at an object or in the deferred list, so a
// later resume makes it ready instead of putting it back to wait.
Routine Model::suspend(int target) {
    const bool saved = enter();
    const bool self = target < 0 || target == cur_;
    const int id = self ? cur_ : target;
    unlink_state(id);
    const Where waited = task(id).wait;
    if (waited.home != Home::none) {
        unlink_wait(id);
        lender_left(waited);
    }
    suspended_.push_back(id);
    tasks_[static_cast<size_t>(id)].state = {Home::suspended, 0};
    // The caller is already in the suspended list at this enabling point, so an interrupt taken
    // here can resume it before it yields.
    co_await exit(saved);
    if (self) {
        co_await yield();
    }
}

Routine Model::resume(int target) {
    if (target < 0 || target == cur_) {
        co_return;
    }
    const bool saved = enter();
    // A task waiting at an object without limit fails this test, so resuming it does not break its
    // wait.
    if (is_suspended(target)) {
        unlink_state(target);
        make_ready(target);
        if (task(target).priority >= task(cur_).priority) {
            // The yield happens inside the section, so interrupts are enabled by the exit() below
            // only after the caller has been selected again.
            co_await yield();
        }
    }
    co_await exit(saved);
}

Routine Model::set_priority(int target, uint16_t requested) {
    const uint16_t priority = clamp_priority(requested);
    const bool saved = enter();
    const bool self = target < 0 || target == cur_;
    const int id = self ? cur_ : target;
    Task& t = tasks_[static_cast<size_t>(id)];
    const uint16_t old = t.base_priority;
    if (priority != old) {
        // Only raising another task or lowering oneself can leave the caller outranked: moving a
        // target from 1 to 3 yields, moving it from 3 to 1 does not.
        const bool yields = (priority > old && !self) || (priority < old && self);
        // A current priority that differs from the base is on loan and stays; only the base
        // changes then. This must precede make_ready(), which picks the ring by the current
        // priority.
        if (t.base_priority == t.priority) {
            t.priority = priority;
        }
        t.base_priority = priority;
        t.wait_key = static_cast<uint16_t>(LEVELS - priority);
        if (t.state.home == Home::ready && t.state.index == old) {
            unlink_state(id);
            make_ready(id);
        }
        if (yields) {
            co_await yield();
        }
    }
    co_await exit(saved);
}

Routine Model::get_priority(int target, Result& out) {
    const bool saved = enter();
    const int id = target < 0 ? cur_ : target;
    out.has_value = true;
    // This is the current priority, which differs from the base one during a loan.
    out.value = task(id).priority;
    co_await exit(saved);
}

Routine Model::read_ticks(Result& out) {
    const bool saved = enter();
    out.has_value = true;
    out.value = tick_;
    co_await exit(saved);
}

Routine Model::delay(uint16_t ticks) {
    uint16_t switched = 0;
    if (ticks > 0) {
        // With the scheduler locked, arriving ticks are only counted, so tick_ stands still
        // between working out the wake time and linking the task. A delay of 0 skips all this and
        // is a plain yield.
        ++depth_;
        const uint16_t wake = static_cast<uint16_t>(tick_ + ticks);
        unlink_state(cur_);
        delay_until(cur_, wake);
        co_await unlock(switched);
    }
    if (switched == 0) {
        co_await yield();
    }
}

Routine Model::delay_periodic(uint16_t period, Result& out) {
    const int id = cur_;
    bool should_delay = false;
    ++depth_;
    const uint16_t previous = task(id).previous;
    const uint16_t wake = static_cast<uint16_t>(previous + period);
    const uint16_t now = tick_;
    // If the tick wrapped since previous, the wake time is ahead only if it wrapped too and lies
    // above now; otherwise it is ahead if it wrapped or lies above now. With previous 65530 and
    // period 10, wake is 4: at tick 65533 or 2 the task delays, at tick 6 it is late and does not.
    if (now < previous) {
        should_delay = wake < previous && wake > now;
    } else {
        should_delay = wake < previous || wake > now;
    }
    // The reference moves on by exactly one period even when the task is late, so lateness does
    // not add up.
    tasks_[static_cast<size_t>(id)].previous = wake;
    if (should_delay) {
        unlink_state(id);
        delay_until(id, wake);
    }
    uint16_t switched = 0;
    co_await unlock(switched);
    if (switched == 0) {
        co_await yield();
    }
    out.has_item = true;
    out.item = task(id).previous;
}

// The idle task's pass: at most one deleted task's memory given back.
Routine Model::reclaim() {
    if (deleted_pending_ == 0) {
        co_return;
    }
    ++depth_;
    const bool empty = deleted_.empty();
    uint16_t ignored = 0;
    co_await unlock(ignored);
    if (empty) {
        co_return;
    }
    const bool saved = enter();
    const int id = deleted_.front();
    unlink_state(id);
    --task_count_;
    --deleted_pending_;
    // Marked before the two calls below, where other tasks may run. The entry stays in tasks_, so
    // the numbers of the other tasks do not shift.
    tasks_[static_cast<size_t>(id)].released = true;
    co_await exit(saved);
    co_await alloc_or_free();  // the stack
    co_await alloc_or_free();  // the record
}

}  // namespace model
