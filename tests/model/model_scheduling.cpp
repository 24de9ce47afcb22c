// The model: enabling points, interrupts, switches, selection and the tick;
// the task lists; the scheduler lock and kernel memory.
#include "tests/model/model.h"

#include <algorithm>

#include "tests/model/model_helpers.h"

namespace model {

// --- interrupts, points and switches ----------------------------------------------

bool Model::enter() {
    // The old flag goes back to the caller, who hands it to exit(). A section entered with
    // interrupts already disabled therefore leaves them disabled when it ends.
    const bool saved = interrupts_enabled_;
    interrupts_enabled_ = false;
    return saved;
}

// Leaving counts as an enabling point only when saved is true: enable() may then run the armed
// interrupt before the caller goes on. A nested section passes false and adds no point.
Routine Model::exit(bool saved) {
    if (saved) {
        co_await enable();
    } else {
        interrupts_enabled_ = false;
    }
}

// An enabling point: an armed interrupt whose count runs out here is taken
// at once, before the code goes on.
Routine Model::enable() {
    ++points_;
    // A countdown_ of 0 means nothing is armed, and testing it first keeps the decrement from
    // passing below zero. With 2, the first point leaves 1 and just enables; the second reaches 0
    // and takes the interrupt. The count is already 0 when the handler ends in enable(), so the
    // same interrupt is not taken twice.
    if (countdown_ != 0 && --countdown_ == 0) {
        ++coverage_.interrupts_at_points;
        co_await take_interrupt(armed_tick_, armed_isr_);
        // The flag need not be set on this path, because take_interrupt() ends in an enable() of
        // its own.
        co_return;
    }
    interrupts_enabled_ = true;
}

// With interrupts disabled: the tick, or the application line's handler;
// then a selection (always after a tick, when the handler asks after a
// line), and the end of the handler, itself an enabling point.
Routine Model::take_interrupt(bool is_tick, Interrupt isr) {
    interrupts_enabled_ = false;
    bool switch_wanted = true;
    if (is_tick) {
        kernel_tick();
    } else {
        switch_wanted = run_interrupt(isr);
    }
    if (switch_wanted) {
        // If another task is selected, the interrupted one parks here, and the enabling point that
        // ends the handler comes only once it is selected again.
        co_await switch_selected();
    }
    co_await enable();
}

// The old cur_ is kept because select() overwrites it and the park needs the resume slot of the
// task that leaves. When the same task is chosen, or the scheduler is locked, nothing parks and
// the caller simply goes on.
Routine Model::switch_selected() {
    const int previous = cur_;
    select();
    if (cur_ != previous) {
        co_await Park{&tasks_[static_cast<size_t>(previous)].resume};
    }
    // Other tasks may have enabled interrupts while this one was parked, so the caller's disabled
    // state is set up again.
    interrupts_enabled_ = false;
}

// It opens its own section, so it works with interrupts in either state. Called inside another
// section, as unlock() and resume() do, it leaves interrupts disabled for the outer exit().
Routine Model::yield() {
    const bool saved = enter();
    co_await switch_selected();
    co_await exit(saved);
}

// The next task of the highest priority that has a ready task, in
// round-robin order; only noted while the scheduler is locked.
void Model::select() {
    // cur_ stays as it is under the lock; unlock() later reads the note in switch_deferred_ and
    // makes the switch.
    if (depth_ != 0) {
        switch_deferred_ = 1;
        return;
    }
    for (int p = LEVELS - 1; p >= 0; --p) {
        Ring& ring = ready_[static_cast<size_t>(p)];
        if (!ring.items.empty()) {
            coverage_.round_robin_turns += ring.items.size() > 1 ? 1 : 0;
            // The cursor moves before it is read, so between selections it marks the item last
            // chosen. With three items and the cursor at 2 it wraps to 0. A cursor of -1, left
            // when the first item was removed, moves to 0.
            ring.cursor =
                ring.cursor + 1 >= static_cast<int>(ring.items.size()) ? 0 : ring.cursor + 1;
            cur_ = ring.items[static_cast<size_t>(ring.cursor)];
            return;
        }
    }
    fail("model: no task is ready");
}

// Under the lock a tick is only counted. unlock() calls this again once for each counted tick with
// depth_ at 0, so that wraps and wake-ups happen tick by tick and none is skipped.
void Model::kernel_tick() {
    if (depth_ != 0) {
        ++ticks_while_locked_;
        return;
    }
    ++tick_;
    ++coverage_.ticks;
    // The count reaches 0 by wrapping, and flipping one flag then swaps the roles of the two
    // delayed lists without moving an item. This has to come before delayed_now() below, or the
    // wrong list would be searched for due tasks.
    if (tick_ == 0) {
        a_is_current_ = !a_is_current_;
        ++wraps_;
        ++coverage_.wraps;
    }
    std::vector<int>& due = delayed_now();
    // delay_until() keeps the list sorted by wake time, so the first task not yet due ends the
    // loop.
    while (!due.empty() && tasks_[static_cast<size_t>(due.front())].wake <= tick_) {
        const int id = due.front();
        unlink_state(id);
        // A task waiting with a time limit is linked twice, in a delayed list and at an object,
        // and both links must go before it is ready. The copy is needed because unlink_wait()
        // clears the field and lender_left() still wants the place.
        const Where waited = tasks_[static_cast<size_t>(id)].wait;
        if (waited.home != Home::none) {
            unlink_wait(id);
            lender_left(waited);
        }
        make_ready(id);
        ++coverage_.woken_by_tick;
    }
}

// The value is stored first, and nothing here checks for room; run_interrupt() compares held with
// capacity before calling. The result is 1 when a receiver was woken whose priority is at least
// that of the running task.
uint16_t Model::send_with_interrupts_disabled(Object& o, uint16_t value, uint16_t position) {
    store(o, value, position);
    if (o.send_lock != OPEN) {
        // The task that holds the queue locked pays the wake-up.
        ++o.send_lock;
        ++coverage_.owed_wakeups;
        return 0;
    }
    // The test for an empty list must stand first, since wake_first() reads the front without
    // checking.
    return !o.receivers.empty() && wake_first(o.receivers) ? 1 : 0;
}

// The return value only asks for a switch, which take_interrupt() carries out. A case that breaks
// off early is still logged, without carried_out being set.
bool Model::run_interrupt(const Interrupt& isr) {
    InterruptRecord record;
    record.isr = isr;
    uint16_t switch_wanted = 0;
    switch (isr.kind) {
        case Interrupt::Kind::resume: {
            if (!alive(isr.task)) {
                break;
            }
            record.carried_out = true;
            if (is_suspended(isr.task)) {
                if (depth_ == 0) {
                    // Equal priority also asks for a switch: with the running task at 2, resuming
                    // a task at 2 gives 1 and resuming one at 1 gives 0.
                    switch_wanted = task(isr.task).priority >= task(cur_).priority ? 1 : 0;
                    unlink_state(isr.task);
                    make_ready(isr.task);
                } else {
                    // The task stays in the suspended list and gains a link in the deferred one.
                    // From then on is_suspended() is false for it, so a second resume cannot queue
                    // it twice.
                    ++coverage_.deferred_readies;
                    deferred_.push_back(isr.task);
                    tasks_[static_cast<size_t>(isr.task)].wait = {Home::deferred, 0};
                }
            }
            record.result = switch_wanted;
            break;
        }
        case Interrupt::Kind::send: {
            Object& o = objects_[static_cast<size_t>(isr.obj)];
            if (o.kind == ObjectKind::mutex && o.held < o.capacity) {
                // A give at interrupt level returns the holder to its base
                // priority, which is sound only for the task interrupted.
                const bool loan =
                    o.holder >= 0 && task(o.holder).priority != task(o.holder).base_priority;
                if ((o.holder >= 0 && o.holder != cur_) ||
                    (loan && depth_ != 0 && !allowances_.interrupt_give_under_lock_with_loan)) {
                    break;
                }
            }
            record.carried_out = true;
            // A send to a full object counts as carried out but stores nothing and leaves result
            // alone.
            if (o.held < o.capacity) {
                switch_wanted = send_with_interrupts_disabled(o, isr.value, isr.position);
                record.result = 1;
            }
            break;
        }
        case Interrupt::Kind::receive: {
            Object& o = objects_[static_cast<size_t>(isr.obj)];
            if (o.kind == ObjectKind::mutex) {
                break;
            }
            record.carried_out = true;
            if (o.held > 0) {
                // Only a queue has values to take out; for the other kind that gets here, the
                // count alone goes down.
                if (o.kind == ObjectKind::queue) {
                    record.has_item = true;
                    record.item = o.items.front();
                    o.items.pop_front();
                }
                --o.held;
                if (o.receive_lock == OPEN) {
                    if (!o.senders.empty() && wake_first(o.senders)) {
                        switch_wanted = 1;
                    }
                } else {
                    ++o.receive_lock;
                    ++coverage_.owed_wakeups;
                }
                record.result = 1;
            }
            break;
        }
    }
    record.switch_wanted = switch_wanted;
    interrupt_log_.push_back(record);
    return switch_wanted != 0;
}

// --- lists ------------------------------------------------------------------------

std::vector<int>& Model::delayed_now() { return a_is_current_ ? delayed_a_ : delayed_b_; }
// Holds the tasks whose wake time lies beyond the next wrap of the tick.
std::vector<int>& Model::delayed_next() { return a_is_current_ ? delayed_b_ : delayed_a_; }

// Appended behind the cursor: among its priority it is reached last.
void Model::make_ready(int id) {
    Task& t = tasks_[static_cast<size_t>(id)];
    Ring& ring = ready_[t.priority];
    // select() steps on before it reads, so a cursor resting on the new item puts that item last.
    // With items 4, 7 and the cursor at 0, adding 9 gives 4, 9, 7 and cursor 1; the next turns go
    // to 7, 4, then 9. A ring just emptied has its cursor at -1, so the insertion is at 0.
    const int at = ring.cursor + 1;
    ring.items.insert(ring.items.begin() + at, id);
    ring.cursor = at;
    // The index records the ring actually used. The priority can change while the task is linked,
    // and unlink_state() must still find it.
    t.state = {Home::ready, t.priority};
}

void Model::unlink_state(int id) {
    Task& t = tasks_[static_cast<size_t>(id)];
    switch (t.state.home) {
        case Home::ready: {
            Ring& ring = ready_[static_cast<size_t>(t.state.index)];
            const int at = static_cast<int>(std::find(ring.items.begin(), ring.items.end(), id) -
                                            ring.items.begin());
            ring.items.erase(ring.items.begin() + at);
            // The cursor falls back to the item before the one removed.
            if (ring.cursor >= at) {
                --ring.cursor;
            }
            break;
        }
        case Home::delayed_a:
            erase_id(delayed_a_, id);
            break;
        case Home::delayed_b:
            erase_id(delayed_b_, id);
            break;
        case Home::suspended:
            erase_id(suspended_, id);
            break;
        case Home::deleted:
            erase_id(deleted_, id);
            break;
        default:
            fail("model: a state item in no list was unlinked");
            break;
    }
    t.state = {};
}

void Model::unlink_wait(int id) {
    Task& t = tasks_[static_cast<size_t>(id)];
    switch (t.wait.home) {
        case Home::deferred:
            erase_id(deferred_, id);
            break;
        case Home::senders:
            erase_id(objects_[static_cast<size_t>(t.wait.index)].senders, id);
            break;
        case Home::receivers:
            erase_id(objects_[static_cast<size_t>(t.wait.index)].receivers, id);
            break;
        default:
            fail("model: a wait item in no list was unlinked");
            break;
    }
    t.wait = {};
}

// Ordered insertion by the waiting key as it stands now: after every item
// whose key is less than or equal, read from the head.
void Model::insert_by_key(std::vector<int>& list, int id) {
    // The key is LEVELS minus the base priority where set_priority() writes it, so more urgent
    // tasks stand nearer the head, from which wake_first() takes. Equal keys keep their order of
    // arrival. A later change of key does not move an item already in the list.
    const uint16_t key = task(id).wait_key;
    size_t at = 0;
    while (at < list.size() && task(list[at]).wait_key <= key) {
        ++at;
    }
    list.insert(list.begin() + static_cast<long>(at), id);
}

void Model::delay_until(int id, uint16_t wake) {
    Task& t = tasks_[static_cast<size_t>(id)];
    t.wake = wake;
    // A wake time below the present tick means that the sum wrapped. At tick 65530 a delay of 10
    // gives 4, which belongs in the list for after the wrap.
    const bool wrapped = wake < tick_;
    std::vector<int>& list = wrapped ? delayed_next() : delayed_now();
    size_t at = 0;
    while (at < list.size() && task(list[at]).wake <= wake) {
        ++at;
    }
    list.insert(list.begin() + static_cast<long>(at), id);
    // The state names the list itself rather than its role, because the roles swap at a wrap while
    // the item stays where it is.
    const bool in_a = (&list == &delayed_a_);
    t.state = {in_a ? Home::delayed_a : Home::delayed_b, 0};
}

// wait_on_list() also puts a task that waits without limit in the suspended list, so the empty
// wait link is what tells a plain suspension apart.
bool Model::is_suspended(int id) const {
    return task(id).state.home == Home::suspended && task(id).wait.home == Home::none;
}

bool Model::wake_first(std::vector<int>& list) {
    const int id = list.front();
    list.erase(list.begin());
    Task& t = tasks_[static_cast<size_t>(id)];
    t.wait = {};
    // Under the lock the task keeps its old state link and is only queued in deferred_; unlock()
    // does the move to the ready ring.
    if (depth_ == 0) {
        unlink_state(id);
        make_ready(id);
    } else {
        ++coverage_.deferred_readies;
        deferred_.push_back(id);
        t.wait = {Home::deferred, 0};
    }
    return t.priority >= task(cur_).priority;
}

void Model::wait_on_list(int obj, bool senders, uint16_t wait) {
    Object& o = objects_[static_cast<size_t>(obj)];
    insert_by_key(senders ? o.senders : o.receivers, cur_);
    Task& t = tasks_[static_cast<size_t>(cur_)];
    t.wait = {senders ? Home::senders : Home::receivers, obj};
    unlink_state(cur_);
    // FOREVER is a marker and not a length: the task goes where no tick looks for it, and only a
    // wake-up or another task's call frees it. Either way it stays cur_ until the next selection.
    if (wait == FOREVER) {
        suspended_.push_back(cur_);
        t.state = {Home::suspended, 0};
    } else {
        delay_until(cur_, static_cast<uint16_t>(tick_ + wait));
    }
}

// --- the scheduler lock and kernel memory ------------------------------------

Routine Model::unlock(uint16_t& result) {
    // A result of 1 tells the caller that a yield has already happened here; delay() and
    // delay_periodic() use it to avoid a second one.
    result = 0;
    const bool saved = enter();
    --depth_;
    if (depth_ == 0 && task_count_ != 0) {
        bool wanted = false;
        {
            const Task& c = task(cur_);
            // A running task whose priority no longer fits its ring is moved first, since
            // selection goes by ring and would otherwise treat it at the old level.
            if (c.state.home == Home::ready && c.state.index != c.priority) {
                unlink_state(cur_);
                make_ready(cur_);
                wanted = true;
            }
        }
        while (!deferred_.empty()) {
            const int id = deferred_.front();
            if (task(id).wait.home != Home::deferred) {
                fail("model: a task in the deferred list does not wait there");
                deferred_.erase(deferred_.begin());
                continue;
            }
            // This takes the front entry off deferred_, which is what moves the loop on. The state
            // link, in a suspended or delayed list, has to go as well before the task is made
            // ready.
            unlink_wait(id);
            unlink_state(id);
            make_ready(id);
            if (task(id).priority >= task(cur_).priority) {
                wanted = true;
            }
        }
        // The deferred tasks have left the delayed lists by now, so a replayed tick cannot time
        // out a task that was already woken.
        if (ticks_while_locked_ > 0) {
            while (ticks_while_locked_ > 0) {
                ++coverage_.ticks_replayed;
                kernel_tick();
                --ticks_while_locked_;
            }
            wanted = true;
        }
        if (wanted || switch_deferred_ != 0) {
            result = 1;
            // Cleared before the yield, because other tasks run during it and may leave a note of
            // their own.
            switch_deferred_ = 0;
            co_await yield();
        }
    }
    co_await exit(saved);
}

// kernel_alloc and kernel_free hold the scheduler lock around the heap.
Routine Model::alloc_or_free() {
    // No memory is handled; only the effect on scheduling is played through, which is that
    // unlocking may replay ticks and switch tasks.
    ++depth_;
    uint16_t ignored = 0;
    co_await unlock(ignored);
}

}  // namespace model
