// The reference model: its set-up, the run loop, the tasks' bodies, and the
// snapshot. In model_*.cpp every routine is one rule of the kernel, written
// in the order the rule gives its steps; `co_await exit(saved)` marks where
// the rule leaves a critical section (an enabling point when it enables
// interrupts again), `co_await yield()` where it gives up the processor.
#include "tests/model/model.h"

#include <algorithm>

#include "tests/model/model_helpers.h"

namespace model {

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
    const auto in_a = [](Home home) { return home == Home::delayed_a; };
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
                // A holder given back its base priority under the lock stays
                // in its former ready list until the unlock.
                v.state = t.state.index == t.priority ? "ready" : "ready(wrong list)";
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
