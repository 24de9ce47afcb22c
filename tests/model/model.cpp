// The reference model. Every routine below is one rule of the kernel,
// written in the order the rule gives its steps; `co_await exit(saved)`
// marks where the rule leaves a critical section (an enabling point when it
// enables interrupts again), `co_await yield()` where it gives up the
// processor.
#include "tests/model/model.h"

#include <algorithm>

namespace model {

namespace {

uint16_t clamp_priority(uint16_t priority) {
    return priority >= LEVELS ? static_cast<uint16_t>(LEVELS - 1) : priority;
}

void erase_id(std::vector<int>& list, int id) {
    list.erase(std::find(list.begin(), list.end(), id));
}

}  // namespace

Model::Model(const Config& config, const Allowances& allowances) : allowances_(allowances) {
    // Before the start: the driver's task, the random tasks, the objects,
    // then the idle task. The first task to run is the one of the highest
    // priority created last among equals; it is entered without a
    // selection, so no ready list's cursor has moved.
    add_task(0, false);
    for (uint16_t priority : config.priorities) {
        add_task(priority, false);
    }
    for (const ObjectSpec& spec : config.objects) {
        Object o;
        o.kind = spec.kind;
        o.capacity = spec.kind == ObjectKind::mutex ? 1 : spec.capacity;
        o.held = spec.kind == ObjectKind::semaphore ? spec.initial
                 : spec.kind == ObjectKind::mutex   ? 1
                                                    : 0;
        objects_.push_back(o);
    }
    idle_ = add_task(0, true);
    cur_ = 0;
    for (int id = 0; id < task_total(); ++id) {
        if (tasks_[static_cast<size_t>(id)].priority >=
            tasks_[static_cast<size_t>(cur_)].priority) {
            cur_ = id;
        }
    }
    // The driver sets the kernel's clock the same way as the first task
    // enters, before anything is delayed: it stands for that many ticks
    // having passed with nothing to wake.
    tick_ = config.start_tick;
    wraps_ = config.start_wraps;
    run();
}

Model::~Model() {
    for (Task& t : tasks_) {
        t.body = Routine();
    }
}

int Model::add_task(uint16_t requested, bool idle) {
    const int id = task_total();
    tasks_.emplace_back();
    Task& t = tasks_.back();
    t.priority = clamp_priority(requested);
    t.base_priority = t.priority;
    t.wait_key = static_cast<uint16_t>(LEVELS - t.priority);
    t.idle = idle;
    ++task_count_;
    make_ready(id);
    t.body = idle ? idle_body(id) : task_body(id);
    t.resume = t.body.handle();
    return id;
}

bool Model::alive(int id) const {
    if (id < 0 || id >= task_total()) {
        return false;
    }
    const Task& t = task(id);
    return !t.released && t.state.home != Home::deleted;
}

bool Model::holds_a_mutex(int id) const {
    for (const Object& o : objects_) {
        if (o.kind == ObjectKind::mutex && o.holder == id) {
            return true;
        }
    }
    return false;
}

void Model::fail(const std::string& why) {
    if (failure_.empty()) {
        failure_ = why;
    }
}

// --- running the tasks ----------------------------------------------------------

void Model::run() {
    for (int resumes = 0; failure_.empty(); ++resumes) {
        Task& t = tasks_[static_cast<size_t>(cur_)];
        if (t.at_boundary) {
            return;
        }
        if (!t.resume || resumes > 1000000) {
            fail("model: the running task has nothing to resume");
            return;
        }
        const std::coroutine_handle<> here = t.resume;
        t.resume = {};
        here.resume();
    }
}

void Model::perform(const Action& action) {
    Task& t = tasks_[static_cast<size_t>(cur_)];
    t.action = action;
    t.at_boundary = false;
    run();
}

Routine Model::task_body(int id) {
    co_await enable();  // a task's entry is an enabling point
    for (;;) {
        Task& t = tasks_[static_cast<size_t>(id)];
        t.at_boundary = true;
        co_await Park{&t.resume};
        co_await carry_out(id);
    }
}

Routine Model::idle_body(int id) {
    (void)id;
    co_await enable();
    for (;;) {
        co_await reclaim();
        if (ready_[0].items.size() > 1) {
            co_await yield();
        }
        // The kernel's idle loop then looks, in a critical section, whether
        // the processor may rest until the next wake-up (the port's idle
        // wait). In these runs the driver's task of priority 0 is always
        // ready, so it never rests; the look is one more enabling point.
        const bool saved = enter();
        if (ready_[0].items.size() == 1 && deleted_pending_ == 0) {
            fail("model: only the idle task can run, and nothing would raise a tick");
        }
        co_await exit(saved);
    }
}

Routine Model::carry_out(int id) {
    const Action a = tasks_[static_cast<size_t>(id)].action;
    Result out;
    if (a.inject_k != 0) {
        // Arming leaves a critical section of its own: a point that is
        // counted but does not run the new countdown down.
        ++points_;
        countdown_ = a.inject_k;
        armed_tick_ = a.inject_tick;
        armed_isr_ = a.armed_isr;
    }
    switch (a.op) {
        case Op::nothing:
            break;
        case Op::raise_tick:
            for (uint16_t i = 0; i < a.count; ++i) {
                interrupts_enabled_ = false;
                co_await take_interrupt(true, Interrupt{});
            }
            break;
        case Op::raise_interrupt:
            interrupts_enabled_ = false;
            co_await take_interrupt(false, a.isr);
            break;
        case Op::delay:
            co_await delay(a.wait);
            break;
        case Op::periodic_start: {
            co_await read_ticks(out);
            tasks_[static_cast<size_t>(id)].previous = static_cast<uint16_t>(out.value);
            out = Result{};
            break;
        }
        case Op::delay_periodic:
            co_await delay_periodic(a.wait, out);
            break;
        case Op::send:
        case Op::send_critical:
            co_await send(a.obj, a.value, a.wait, a.flag, a.op == Op::send_critical, out);
            break;
        case Op::receive:
        case Op::receive_critical:
            co_await receive(a.obj, a.wait, a.flag, a.op == Op::receive_critical, out);
            break;
        case Op::acquire_nested:
            co_await acquire_nested(a.obj, a.wait, out);
            break;
        case Op::release_nested:
            co_await release_nested(a.obj, out);
            break;
        case Op::suspend:
            co_await suspend(a.target);
            break;
        case Op::resume:
            co_await resume(a.target);
            break;
        case Op::set_priority:
            co_await set_priority(a.target, a.priority);
            break;
        case Op::get_priority:
            co_await get_priority(a.target, out);
            break;
        case Op::lock:
            ++depth_;
            ++tasks_[static_cast<size_t>(id)].locks;
            break;
        case Op::unlock: {
            uint16_t switched = 0;
            --tasks_[static_cast<size_t>(id)].locks;
            co_await unlock(switched);
            out.has_value = true;
            out.value = switched;
            break;
        }
        case Op::create:
            co_await create(a.priority, out);
            break;
        case Op::remove:
            co_await remove(a.target);
            break;
        case Op::read_ticks:
            co_await read_ticks(out);
            break;
        case Op::item_count:
            co_await item_count(a.obj, out);
            break;
        case Op::holder:
            co_await holder_of(a.obj, out);
            break;
    }
    tasks_[static_cast<size_t>(id)].result = out;
}

// --- interrupts, points and switches ----------------------------------------------

bool Model::enter() {
    const bool saved = interrupts_enabled_;
    interrupts_enabled_ = false;
    return saved;
}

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
    if (countdown_ != 0 && --countdown_ == 0) {
        ++coverage_.interrupts_at_points;
        co_await take_interrupt(armed_tick_, armed_isr_);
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
        co_await switch_selected();
    }
    co_await enable();
}

Routine Model::switch_selected() {
    const int previous = cur_;
    select();
    if (cur_ != previous) {
        co_await Park{&tasks_[static_cast<size_t>(previous)].resume};
    }
    interrupts_enabled_ = false;
}

Routine Model::yield() {
    const bool saved = enter();
    co_await switch_selected();
    co_await exit(saved);
}

// The next task of the highest priority that has a ready task, in
// round-robin order; only noted while the scheduler is locked.
void Model::select() {
    if (depth_ != 0) {
        switch_deferred_ = 1;
        return;
    }
    for (int p = LEVELS - 1; p >= 0; --p) {
        Ring& ring = ready_[static_cast<size_t>(p)];
        if (!ring.items.empty()) {
            coverage_.round_robin_turns += ring.items.size() > 1 ? 1 : 0;
            ring.cursor =
                ring.cursor + 1 >= static_cast<int>(ring.items.size()) ? 0 : ring.cursor + 1;
            cur_ = ring.items[static_cast<size_t>(ring.cursor)];
            return;
        }
    }
    fail("model: no task is ready");
}

void Model::kernel_tick() {
    if (depth_ != 0) {
        ++ticks_while_locked_;
        return;
    }
    ++tick_;
    ++coverage_.ticks;
    if (tick_ == 0) {
        a_is_current_ = !a_is_current_;
        ++wraps_;
        ++coverage_.wraps;
    }
    std::vector<int>& due = delayed_now();
    while (!due.empty() && tasks_[static_cast<size_t>(due.front())].wake <= tick_) {
        const int id = due.front();
        unlink_state(id);
        if (tasks_[static_cast<size_t>(id)].wait.home != Home::none) {
            unlink_wait(id);
        }
        make_ready(id);
        ++coverage_.woken_by_tick;
    }
}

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
                    switch_wanted = task(isr.task).priority >= task(cur_).priority ? 1 : 0;
                    unlink_state(isr.task);
                    make_ready(isr.task);
                } else {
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
            if (o.held < o.capacity) {
                store(o, isr.value, isr.position);
                if (o.send_lock == OPEN) {
                    if (!o.receivers.empty() && wake_first(o.receivers)) {
                        switch_wanted = 1;
                    }
                } else {
                    ++o.send_lock;
                    ++coverage_.owed_wakeups;
                }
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
std::vector<int>& Model::delayed_next() { return a_is_current_ ? delayed_b_ : delayed_a_; }

// Appended behind the cursor: among its priority it is reached last.
void Model::make_ready(int id) {
    Task& t = tasks_[static_cast<size_t>(id)];
    Ring& ring = ready_[t.priority];
    const int at = ring.cursor + 1;
    ring.items.insert(ring.items.begin() + at, id);
    ring.cursor = at;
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
    const bool wrapped = wake < tick_;
    std::vector<int>& list = wrapped ? delayed_next() : delayed_now();
    size_t at = 0;
    while (at < list.size() && task(list[at]).wake <= wake) {
        ++at;
    }
    list.insert(list.begin() + static_cast<long>(at), id);
    const bool in_a = (&list == &delayed_a_);
    t.state = {in_a ? Home::delayed_a : Home::delayed_b, 0};
}

bool Model::is_suspended(int id) const {
    return task(id).state.home == Home::suspended && task(id).wait.home == Home::none;
}

bool Model::wake_first(std::vector<int>& list) {
    const int id = list.front();
    list.erase(list.begin());
    Task& t = tasks_[static_cast<size_t>(id)];
    t.wait = {};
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
    if (wait == FOREVER) {
        suspended_.push_back(cur_);
        t.state = {Home::suspended, 0};
    } else {
        delay_until(cur_, static_cast<uint16_t>(tick_ + wait));
    }
}

// --- the scheduler lock and kernel memory ------------------------------------

Routine Model::unlock(uint16_t& result) {
    result = 0;
    const bool saved = enter();
    --depth_;
    if (depth_ == 0 && task_count_ != 0) {
        bool wanted = false;
        while (!deferred_.empty()) {
            const int id = deferred_.front();
            unlink_wait(id);
            unlink_state(id);
            make_ready(id);
            if (task(id).priority >= task(cur_).priority) {
                wanted = true;
            }
        }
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
            switch_deferred_ = 0;
            co_await yield();
        }
    }
    co_await exit(saved);
}

// kernel_alloc and kernel_free hold the scheduler lock around the heap.
Routine Model::alloc_or_free() {
    ++depth_;
    uint16_t ignored = 0;
    co_await unlock(ignored);
}

// --- tasks ----------------------------------------------------------------------

Routine Model::create(uint16_t requested, Result& out) {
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

Routine Model::remove(int target) {
    const bool saved = enter();
    const bool self = target < 0 || target == cur_;
    const int id = self ? cur_ : target;
    unlink_state(id);
    if (task(id).wait.home != Home::none) {
        unlink_wait(id);
    }
    deleted_.push_back(id);
    tasks_[static_cast<size_t>(id)].state = {Home::deleted, 0};
    ++deleted_pending_;
    co_await exit(saved);
    if (self) {
        co_await yield();
        fail("model: a deleted task ran again");
    }
}

Routine Model::suspend(int target) {
    const bool saved = enter();
    const bool self = target < 0 || target == cur_;
    const int id = self ? cur_ : target;
    unlink_state(id);
    if (task(id).wait.home != Home::none) {
        unlink_wait(id);
    }
    suspended_.push_back(id);
    tasks_[static_cast<size_t>(id)].state = {Home::suspended, 0};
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
    if (is_suspended(target)) {
        unlink_state(target);
        make_ready(target);
        if (task(target).priority >= task(cur_).priority) {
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
        const bool yields = (priority > old && !self) || (priority < old && self);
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
    if (now < previous) {
        should_delay = wake < previous && wake > now;
    } else {
        should_delay = wake < previous || wake > now;
    }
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
    tasks_[static_cast<size_t>(id)].released = true;
    co_await exit(saved);
    co_await alloc_or_free();  // the stack
    co_await alloc_or_free();  // the record
}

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

void Model::restore_holder(int holder) {
    if (holder < 0) {
        return;
    }
    Task& h = tasks_[static_cast<size_t>(holder)];
    if (h.priority == h.base_priority) {
        return;
    }
    ++coverage_.loans_given_back;
    // The rule assumes the holder gives the mutex back itself and is ready.
    // A give at interrupt level can find it delayed, waiting or suspended
    // (interrupted on its way into a delay or a suspension); the kernel then
    // only returns it to its base priority where it is, rather than ready
    // it behind its wait's back, and the model does the same.
    const bool ready = h.state.home == Home::ready && h.state.index == h.priority;
    if (ready) {
        unlink_state(holder);
    }
    h.priority = h.base_priority;
    h.wait_key = static_cast<uint16_t>(LEVELS - h.priority);
    if (ready) {
        make_ready(holder);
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
        restore_holder(o.holder);
        o.holder = -1;
    } else if (o.kind == ObjectKind::queue) {
        if (position == 0) {
            o.items.push_back(value);
        } else {
            o.items.push_front(value);
        }
    }
    ++o.held;
}

Routine Model::release_locks(int obj) {
    Object& o = objects_[static_cast<size_t>(obj)];
    bool saved = enter();
    while (o.send_lock > 0) {
        if (o.receivers.empty()) {
            break;
        }
        ++coverage_.paid_wakeups;
        if (wake_first(o.receivers)) {
            switch_deferred_ = 1;
        }
        --o.send_lock;
    }
    o.send_lock = OPEN;
    co_await exit(saved);
    saved = enter();
    while (o.receive_lock > 0) {
        if (o.senders.empty()) {
            break;
        }
        ++coverage_.paid_wakeups;
        if (wake_first(o.senders)) {
            switch_deferred_ = 1;
        }
        --o.receive_lock;
    }
    o.receive_lock = OPEN;
    co_await exit(saved);
}

Routine Model::is_full_or_empty(int obj, bool full, bool& answer) {
    const bool saved = enter();
    const Object& o = object(obj);
    answer = full ? o.held == o.capacity : o.held == 0;
    co_await exit(saved);
}

// queue_send and queue_receive share their waiting path; `sending` tells
// which side the caller is on.
Routine Model::send(int obj, uint16_t value, uint16_t wait, uint16_t position, bool critical,
                    Result& out) {
    uint16_t stamp_wraps = 0;
    uint16_t stamp_tick = 0;
    bool started = false;
    uint16_t remaining = wait;
    out.has_value = true;
    for (;;) {
        Object& o = objects_[static_cast<size_t>(obj)];
        bool saved = enter();
        if (o.held < o.capacity) {
            store(o, value, position);
            if (!o.receivers.empty() && wake_first(o.receivers)) {
                co_await yield();
            }
            co_await exit(saved);
            out.value = 1;
            co_return;
        }
        if (remaining == 0) {
            co_await exit(saved);
            out.value = 0;
            co_return;
        }
        if (!started) {
            stamp_wraps = wraps_;
            stamp_tick = tick_;
            started = true;
        }
        co_await exit(saved);
        bool expired = false;
        bool full = false;
        if (critical) {
            saved = enter();
            co_await stamp_expired(stamp_wraps, stamp_tick, remaining, expired);
            if (expired) {
                co_await exit(saved);
                out.value = 0;
                co_return;
            }
            co_await is_full_or_empty(obj, true, full);
            if (full) {
                wait_on_list(obj, true, remaining);
                co_await yield();
            }
            co_await exit(saved);
            continue;
        }
        ++depth_;
        saved = enter();
        if (o.receive_lock == OPEN) {
            o.receive_lock = 0;
        }
        if (o.send_lock == OPEN) {
            o.send_lock = 0;
        }
        co_await exit(saved);
        co_await stamp_expired(stamp_wraps, stamp_tick, remaining, expired);
        uint16_t switched = 0;
        if (expired) {
            co_await release_locks(obj);
            co_await unlock(switched);
            out.value = 0;
            co_return;
        }
        co_await is_full_or_empty(obj, true, full);
        if (full) {
            wait_on_list(obj, true, remaining);
            co_await release_locks(obj);
            co_await unlock(switched);
            if (switched == 0) {
                co_await yield();
            }
        } else {
            co_await release_locks(obj);
            co_await unlock(switched);
        }
    }
}

Routine Model::receive(int obj, uint16_t wait, uint16_t peek, bool critical, Result& out) {
    uint16_t stamp_wraps = 0;
    uint16_t stamp_tick = 0;
    bool started = false;
    uint16_t remaining = wait;
    out.has_value = true;
    for (;;) {
        Object& o = objects_[static_cast<size_t>(obj)];
        bool saved = enter();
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
        if (remaining == 0) {
            co_await exit(saved);
            out.value = 0;
            co_return;
        }
        if (!started) {
            stamp_wraps = wraps_;
            stamp_tick = tick_;
            started = true;
        }
        co_await exit(saved);
        bool expired = false;
        bool empty = false;
        if (critical) {
            saved = enter();
            co_await stamp_expired(stamp_wraps, stamp_tick, remaining, expired);
            if (expired) {
                co_await exit(saved);
                out.value = 0;
                co_return;
            }
            co_await is_full_or_empty(obj, false, empty);
            if (empty) {
                if (o.kind == ObjectKind::mutex) {
                    const bool inner = enter();
                    raise_holder(o.holder);
                    co_await exit(inner);
                }
                wait_on_list(obj, false, remaining);
                co_await yield();
            }
            co_await exit(saved);
            continue;
        }
        ++depth_;
        saved = enter();
        if (o.receive_lock == OPEN) {
            o.receive_lock = 0;
        }
        if (o.send_lock == OPEN) {
            o.send_lock = 0;
        }
        co_await exit(saved);
        co_await stamp_expired(stamp_wraps, stamp_tick, remaining, expired);
        uint16_t switched = 0;
        if (expired) {
            co_await release_locks(obj);
            co_await unlock(switched);
            out.value = 0;
            co_return;
        }
        co_await is_full_or_empty(obj, false, empty);
        if (empty) {
            if (o.kind == ObjectKind::mutex) {
                const bool inner = enter();
                raise_holder(o.holder);
                co_await exit(inner);
            }
            wait_on_list(obj, false, remaining);
            co_await release_locks(obj);
            co_await unlock(switched);
            if (switched == 0) {
                co_await yield();
            }
        } else {
            co_await release_locks(obj);
            co_await unlock(switched);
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
    if (o.holder != cur_) {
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

Coverage& Coverage::operator+=(const Coverage& o) {
    ticks += o.ticks;
    wraps += o.wraps;
    woken_by_tick += o.woken_by_tick;
    round_robin_turns += o.round_robin_turns;
    interrupts_at_points += o.interrupts_at_points;
    ticks_replayed += o.ticks_replayed;
    deferred_readies += o.deferred_readies;
    owed_wakeups += o.owed_wakeups;
    paid_wakeups += o.paid_wakeups;
    loans += o.loans;
    loans_given_back += o.loans_given_back;
    time_limits_run_out += o.time_limits_run_out;
    return *this;
}

std::string describe(const Coverage& c) {
    return "ticks " + std::to_string(c.ticks) + ", wraps " + std::to_string(c.wraps) +
           ", woken by a tick " + std::to_string(c.woken_by_tick) + ", round-robin turns " +
           std::to_string(c.round_robin_turns) + ", interrupts at a k-th point " +
           std::to_string(c.interrupts_at_points) + ", ticks replayed at unlock " +
           std::to_string(c.ticks_replayed) + ", deferred readies " +
           std::to_string(c.deferred_readies) + ", wake-ups owed on a locked queue " +
           std::to_string(c.owed_wakeups) + " (paid " + std::to_string(c.paid_wakeups) +
           "), loans " + std::to_string(c.loans) + " (given back " +
           std::to_string(c.loans_given_back) + "), time limits run out " +
           std::to_string(c.time_limits_run_out);
}

// --- the snapshot -----------------------------------------------------------------

Snapshot Model::snapshot() const {
    Snapshot s;
    s.running = cur_;
    s.tick = tick_;
    s.wraps = wraps_;
    s.lock_depth = depth_;
    s.ticks_while_locked = ticks_while_locked_;
    s.switch_deferred = switch_deferred_;
    s.task_count = task_count_;
    s.deleted_pending = deleted_pending_;
    s.points = points_;
    s.armed = countdown_ != 0;
    const auto in_a = [this](Home home) { return home == Home::delayed_a; };
    for (int id = 0; id < task_total(); ++id) {
        const Task& t = task(id);
        if (t.released) {
            continue;
        }
        TaskView v;
        v.id = id;
        v.priority = t.priority;
        v.base_priority = t.base_priority;
        switch (t.state.home) {
            case Home::ready:
                v.state = "ready";
                break;
            case Home::delayed_a:
            case Home::delayed_b:
                v.state = (in_a(t.state.home) == a_is_current_ ? "delayed@" : "wrapped@") +
                          std::to_string(t.wake);
                break;
            case Home::suspended:
                v.state = "suspended";
                break;
            case Home::deleted:
                v.state = "deleted";
                break;
            default:
                v.state = "?";
                break;
        }
        switch (t.wait.home) {
            case Home::senders:
                v.wait = "send:" + std::to_string(t.wait.index);
                break;
            case Home::receivers:
                v.wait = "receive:" + std::to_string(t.wait.index);
                break;
            case Home::deferred:
                v.wait = "deferred";
                break;
            default:
                break;
        }
        s.tasks.push_back(v);
    }
    for (const Ring& ring : ready_) {
        std::vector<int> order;
        const size_t n = ring.items.size();
        for (size_t i = 0; i < n; ++i) {
            order.push_back(ring.items[(static_cast<size_t>(ring.cursor + 1) + i) % n]);
        }
        s.ready.push_back(order);
    }
    s.delayed = a_is_current_ ? delayed_a_ : delayed_b_;
    s.wrapped = a_is_current_ ? delayed_b_ : delayed_a_;
    s.suspended = suspended_;
    s.deferred = deferred_;
    s.deleted = deleted_;
    for (const Object& o : objects_) {
        ObjectView v;
        v.held = o.held;
        v.items.assign(o.items.begin(), o.items.end());
        v.holder = o.holder;
        v.nesting = o.nesting;
        v.senders = o.senders;
        v.receivers = o.receivers;
        s.objects.push_back(v);
    }
    return s;
}

}  // namespace model
