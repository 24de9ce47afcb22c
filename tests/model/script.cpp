#include "tests/model/script.h"

#include <random>
#include <sstream>

namespace model {

namespace {

// A small generator drawn from a raw step's two words, so that a step reads
// the same wherever it stands.
class Draw {
  public:
    explicit Draw(const Step& step)
        : state_((uint64_t{step.a} << 32) ^ step.b ^ 0x9E3779B97F4A7C15ull) {}
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <typename T>
    T pick(std::initializer_list<T> values) {
        return values.begin()[below(static_cast<uint32_t>(values.size()))];
    }

  private:
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t state_;
};

constexpr int MAX_LIVE_TASKS = 8;

// Tasks other than the driver's own and the idle task that still exist.
std::vector<int> others(const Model& m, int except) {
    std::vector<int> ids;
    for (int id = 1; id < m.task_total(); ++id) {
        if (id != m.idle_id() && id != except && m.alive(id)) {
            ids.push_back(id);
        }
    }
    return ids;
}

int pick_task(Draw& d, const std::vector<int>& ids) {
    return ids.empty() ? -2 : ids[d.below(static_cast<uint32_t>(ids.size()))];
}

int pick_object(Draw& d, const Model& m, bool mutex) {
    std::vector<int> ids;
    for (int i = 0; i < m.object_total(); ++i) {
        if ((m.object(i).kind == ObjectKind::mutex) == mutex) {
            ids.push_back(i);
        }
    }
    return ids.empty() ? -1 : ids[d.below(static_cast<uint32_t>(ids.size()))];
}

// Mostly 1 to 5, so that tasks share priorities; now and then 0 (beside
// the idle task and the driver's task), 9, or 12 (taken as 9).
uint16_t pick_priority(Draw& d) {
    if (d.chance(8)) {
        return d.pick<uint16_t>({0, 9, 12});
    }
    return static_cast<uint16_t>(1 + d.below(5));
}

Interrupt pick_interrupt(Draw& d, const Model& m) {
    Interrupt isr;
    const uint32_t kind = d.below(10);
    isr.value = static_cast<uint16_t>(d.below(0x10000));
    isr.position = d.chance(30) ? 1 : 0;
    if (kind < 3) {
        isr.kind = Interrupt::Kind::resume;
        const std::vector<int> ids = others(m, -1);
        isr.task = ids.empty() ? 0 : pick_task(d, ids);
        if (ids.empty()) {
            isr.kind = Interrupt::Kind::send;
        }
    } else if (kind < 7) {
        isr.kind = Interrupt::Kind::send;
    } else {
        isr.kind = Interrupt::Kind::receive;
    }
    if (isr.kind != Interrupt::Kind::resume) {
        const bool mutex = isr.kind == Interrupt::Kind::send && d.chance(25);
        isr.obj = pick_object(d, m, mutex);
        if (isr.obj < 0) {
            isr.obj = pick_object(d, m, false);
        }
    }
    return isr;
}

uint16_t pick_wait(Draw& d, bool may_block) {
    if (!may_block) {
        return 0;
    }
    return d.pick<uint16_t>({0, 1, 2, 3, 5, 9, 25, 60, FOREVER});
}

Action driver_action(Draw& d, const Model& m, const Switches& sw) {
    Action a;
    const uint32_t r = d.below(100);
    const std::vector<int> ids = others(m, -1);
    if (r < 45) {
        a.op = Op::raise_tick;
        a.count = static_cast<uint16_t>(d.chance(10) ? 5 + d.below(40) : 1 + d.below(3));
    } else if (r < 57) {
        a.op = Op::raise_interrupt;
        a.isr = pick_interrupt(d, m);
    } else if (r < 64) {
        a.op = static_cast<int>(ids.size()) < MAX_LIVE_TASKS ? Op::create : Op::raise_tick;
        a.priority = pick_priority(d);
    } else if (r < 69) {
        a.op = Op::remove;
        a.target = pick_task(d, ids);
        if (a.target >= 0 && m.holds_a_mutex(a.target) && !sw.delete_mutex_holders) {
            a.op = Op::nothing;
        }
    } else if (r < 76) {
        a.op = Op::suspend;
        a.target = pick_task(d, ids);
    } else if (r < 86) {
        a.op = Op::resume;
        a.target = pick_task(d, ids);
    } else if (r < 92) {
        a.op = Op::set_priority;
        a.target = pick_task(d, ids);
        a.priority = pick_priority(d);
    } else {
        a.op = d.chance(50) ? Op::send : Op::receive;
        a.obj = pick_object(d, m, false);
        a.value = static_cast<uint16_t>(d.below(0x10000));
        a.flag = d.chance(30) ? 1 : 0;
    }
    if (a.target == -2) {
        a.op = Op::nothing;
        a.target = -1;
    }
    return a;
}

Action task_action(Draw& d, const Model& m, const Switches& sw) {
    Action a;
    const int me = m.running();
    const Task& self = m.task(me);
    const bool locked = self.locks > 0;
    const std::vector<int> ids = others(m, me);
    // With the lock held, an interrupt often resumes a suspended task: its
    // ready waits in the deferred list for the unlock.
    if (locked && d.chance(20)) {
        std::vector<int> suspended;
        for (int id : ids) {
            if (m.task(id).state.home == Home::suspended && m.task(id).wait.home == Home::none) {
                suspended.push_back(id);
            }
        }
        if (!suspended.empty()) {
            a.op = Op::raise_interrupt;
            a.isr.kind = Interrupt::Kind::resume;
            a.isr.task = pick_task(d, suspended);
            return a;
        }
    }
    const uint32_t r = d.below(100);
    if (r < 8) {
        a.op = Op::delay;
        a.wait = locked ? 0 : d.pick<uint16_t>({0, 1, 1, 2, 3, 7});
        if (!locked && d.chance(3)) {
            a.wait = 0xFFFF;  // 65535 ticks: filed for the tick before this one, after the wrap
        }
    } else if (r < 12) {
        a.op = locked ? Op::read_ticks : (d.chance(30) ? Op::periodic_start : Op::delay_periodic);
        // Mostly short periods; now and then one long enough to reach past
        // the wrap from a start close to it.
        a.wait = static_cast<uint16_t>(d.chance(10) ? 100 + d.below(400) : 1 + d.below(6));
    } else if (r < 36) {
        const bool sending = d.chance(50);
        const bool critical = d.chance(35);
        a.op = sending ? (critical ? Op::send_critical : Op::send)
                       : (critical ? Op::receive_critical : Op::receive);
        a.obj = pick_object(d, m, false);
        a.wait = pick_wait(d, !locked);
        a.value = static_cast<uint16_t>(d.below(0x10000));
        a.flag = d.chance(sending ? 30 : 20) ? 1 : 0;
    } else if (r < 50) {
        // A mutex: plain take or give, or the recursive pair.
        a.obj = pick_object(d, m, true);
        if (a.obj < 0) {
            a.op = Op::nothing;
            return a;
        }
        const Object& o = m.object(a.obj);
        const uint32_t which = d.below(4);
        uint16_t wait = pick_wait(d, !locked);
        if (o.holder == me && wait == FOREVER) {
            wait = 3;  // a take of one's own mutex would wait for ever
        }
        a.wait = wait;
        if (which == 0) {
            a.op = Op::receive;
        } else if (which == 1) {
            // Given back by its holder after a plain take, tried on a free
            // mutex (refused: it is full), and now and then given by
            // another task, which the rules allow: the holder, wherever it
            // is, returns to its base priority.
            const bool mine = o.holder == me && o.nesting == 0;
            const bool by_another = o.holder >= 0 && o.holder != me && d.chance(15);
            a.op = (mine || o.holder < 0 || by_another) ? Op::send : Op::receive;
            a.wait = a.op == Op::send ? 0 : a.wait;
        } else if (which == 2) {
            a.op = Op::acquire_nested;
            if (o.holder == me && o.nesting == 0) {
                a.op = Op::holder;  // a plain take is not mixed with the recursive pair
            }
        } else {
            a.op = Op::release_nested;
            if (o.holder == me && o.nesting == 0 && !sw.nested_release_after_plain_take) {
                a.op = Op::holder;
            }
        }
    } else if (r < 56) {
        a.op = Op::suspend;
        a.target = (d.chance(40) && !locked) ? -1 : pick_task(d, ids);
    } else if (r < 63) {
        a.op = Op::resume;
        a.target = pick_task(d, ids);
    } else if (r < 69) {
        a.op = Op::set_priority;
        a.target = d.chance(50) ? -1 : pick_task(d, ids);
        a.priority = pick_priority(d);
    } else if (r < 71) {
        a.op = Op::get_priority;
        a.target = d.chance(50) ? -1 : pick_task(d, ids);
    } else if (r < 77) {
        if (locked && d.chance(60)) {
            a.op = Op::unlock;
        } else {
            a.op = self.locks < 2 ? Op::lock : Op::unlock;
        }
        if (a.op == Op::unlock && !locked && !sw.unbalanced_unlock) {
            a.op = Op::lock;
        }
    } else if (r < 81) {
        a.op = static_cast<int>(others(m, -1).size()) < MAX_LIVE_TASKS ? Op::create : Op::nothing;
        a.priority = pick_priority(d);
    } else if (r < 84) {
        a.op = Op::remove;
        a.target = (d.chance(40) && !locked) ? -1 : pick_task(d, ids);
        const int whom = a.target == -1 ? me : a.target;
        if (whom >= 0 && m.holds_a_mutex(whom) && !sw.delete_mutex_holders) {
            a.op = Op::nothing;
        }
    } else if (r < 92) {
        a.op = Op::raise_tick;
        a.count = 1;
    } else if (r < 97) {
        a.op = Op::raise_interrupt;
        a.isr = pick_interrupt(d, m);
    } else {
        a.op = d.pick<Op>({Op::read_ticks, Op::item_count});
        a.obj = pick_object(d, m, false);
    }
    if (a.target == -2) {
        a.op = Op::nothing;
        a.target = -1;
    }
    return a;
}

}  // namespace

Scenario generate(uint64_t seed, size_t step_count) {
    std::mt19937_64 rng(seed);
    const auto below = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    Scenario s;
    s.seed = seed;
    const uint32_t tasks = 2 + below(5);
    for (uint32_t i = 0; i < tasks; ++i) {
        s.config.priorities.push_back(static_cast<uint16_t>(below(12) == 0 ? 0 : 1 + below(4)));
    }
    s.config.objects.push_back({ObjectKind::queue, static_cast<uint16_t>(1 + below(3)), 0});
    const uint16_t max = static_cast<uint16_t>(1 + below(3));
    s.config.objects.push_back({ObjectKind::semaphore, max, static_cast<uint16_t>(below(max + 1))});
    s.config.objects.push_back({ObjectKind::mutex, 1, 0});
    s.config.objects.push_back({ObjectKind::mutex, 1, 0});
    // Half the runs start a little before the count wraps, and some after
    // several wraps, so time limits and delays cross it.
    if (below(2) == 0) {
        s.config.start_tick = static_cast<uint16_t>(0xFFFF - below(40));
        s.config.start_wraps = static_cast<uint16_t>(below(3));
    } else {
        s.config.start_tick = static_cast<uint16_t>(below(0x10000));
    }
    for (size_t i = 0; i < step_count; ++i) {
        s.steps.push_back({static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())});
    }
    return s;
}

Scenario with_steps(uint64_t seed, std::vector<Step> steps) {
    Scenario s = generate(seed, 0);
    s.steps = std::move(steps);
    return s;
}

Action interpret(const Step& step, const Model& m, const Switches& sw) {
    Draw d(step);
    Action a = m.running() == 0 ? driver_action(d, m, sw) : task_action(d, m, sw);
    // Now and then an interrupt armed for the k-th enabling point from
    // here: inside the call just made, or in whatever runs after it.
    if (d.chance(25)) {
        a.inject_k = 1 + d.below(12);
        a.inject_tick = d.chance(60);
        a.armed_isr = pick_interrupt(d, m);
    }
    // A blocking call on a queue or semaphore is often met by an interrupt
    // on the same object within its first points, where it locks the queue
    // and decides to wait.
    const bool blocking_on_data = (a.op == Op::send || a.op == Op::receive ||
                                   a.op == Op::send_critical || a.op == Op::receive_critical) &&
                                  a.wait != 0;
    if (blocking_on_data && d.chance(40)) {
        a.inject_k = 1 + d.below(9);
        a.inject_tick = false;
        a.armed_isr.obj = a.obj;
        const bool sends = a.op == Op::send || a.op == Op::send_critical;
        a.armed_isr.kind = sends ? Interrupt::Kind::receive : Interrupt::Kind::send;
    }
    if (step.calm || !sw.enabling_points) {
        a.inject_k = 0;
    }
    return a;
}

std::string scenario_source(const Scenario& s) {
    std::ostringstream out;
    out << s.seed << "u, {";
    for (size_t i = 0; i < s.steps.size(); ++i) {
        out << (i ? ", " : "") << "{0x" << std::hex << s.steps[i].a << "u, 0x" << s.steps[i].b
            << "u" << (s.steps[i].calm ? ", true}" : "}") << std::dec;
    }
    out << "}";
    return out.str();
}

}  // namespace model
