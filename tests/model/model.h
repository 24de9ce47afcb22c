// A reference model of the kernel's observable behaviour: the rules of
// scheduling, ticks, delays, suspension, deletion, priorities with
// inheritance, the scheduler lock, queues, semaphores and mutexes, written
// again as plainly as possible with standard containers. It shares no code
// with the kernel.
//
// Each task of the model runs a coroutine (routine.h) that carries out the
// same Actions as the real task, step by step through the kernel's rules.
// The model also counts enabling points as the hosted port defines them (an
// exit from a critical section that enables interrupts, the end of a yield
// or of an interrupt handler, a task's entry), so an interrupt armed for the
// k-th point is taken at the same place in both.
#ifndef TICK86_TESTS_MODEL_MODEL_H
#define TICK86_TESTS_MODEL_MODEL_H

#include <array>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tests/model/action.h"
#include "tests/model/routine.h"
#include "tests/model/snapshot.h"

namespace model {

inline constexpr uint16_t LEVELS = 10;
inline constexpr uint16_t FOREVER = 0xFFFF;
inline constexpr int16_t OPEN = -1;

struct ObjectSpec {
    ObjectKind kind = ObjectKind::queue;
    uint16_t capacity = 1;  // queues and semaphores
    uint16_t initial = 0;   // semaphores
};

// The tasks and objects that exist when the scheduler starts. Task 0 is the
// driver's own task of priority 0, which never blocks; tasks 1..n follow in
// creation order; the idle task comes last, as the start creates it.
struct Config {
    std::vector<uint16_t> priorities;  // of tasks 1..n
    std::vector<ObjectSpec> objects;
    uint16_t start_tick = 0;
    uint16_t start_wraps = 0;
};

enum class Home : uint8_t {
    none,
    ready,
    delayed_a,
    delayed_b,
    suspended,
    deleted,
    deferred,
    senders,
    receivers
};

struct Where {
    Home home = Home::none;
    int index = 0;  // ready: the priority; senders, receivers: the object
};

struct Task {
    uint16_t priority = 0;
    uint16_t base_priority = 0;
    uint16_t wait_key = 0;
    uint16_t wake = 0;
    Where state;
    Where wait;
    bool released = false;  // memory given back by the idle task
    bool idle = false;
    int locks = 0;          // scheduler lock levels this task holds
    uint16_t previous = 0;  // its task_delay_periodic reference
    int creator = -1;       // the task that created it while the scheduler ran
    bool at_boundary = false;
    Action action;
    Result result;
    Routine body;
    std::coroutine_handle<> resume;
};

struct Object {
    ObjectKind kind = ObjectKind::queue;
    uint16_t capacity = 1;
    uint16_t held = 0;
    std::deque<uint16_t> items;
    int holder = -1;
    // When the holder took it: a deleted holder gives its mutexes back
    // the most recently taken first.
    uint64_t taken_at = 0;
    uint16_t nesting = 0;
    std::vector<int> senders;
    std::vector<int> receivers;
    int16_t send_lock = OPEN;
    int16_t receive_lock = OPEN;
};

// An application interrupt as the model took it, for the kernel-side
// handler to do the same and compare.
struct InterruptRecord {
    bool carried_out = false;  // false: not allowed at that moment, skipped
    Interrupt isr;
    uint16_t result = 0;
    uint16_t switch_wanted = 0;
    bool has_item = false;
    uint16_t item = 0;
};

// How often a run reached the situations where features meet, so a soak
// can show that it exercised them.
struct Coverage {
    uint64_t ticks = 0;
    uint64_t wraps = 0;
    uint64_t woken_by_tick = 0;
    uint64_t round_robin_turns = 0;
    uint64_t interrupts_at_points = 0;
    uint64_t ticks_replayed = 0;
    uint64_t deferred_readies = 0;
    uint64_t owed_wakeups = 0;  // interrupt-level work counted on a locked queue
    uint64_t paid_wakeups = 0;  // ... and woken when the locks were released
    uint64_t loans = 0;
    uint64_t loans_given_back = 0;
    uint64_t time_limits_run_out = 0;
    Coverage& operator+=(const Coverage& other);
};

std::string describe(const Coverage& coverage);

// Interrupt-level uses that are not generated unless switched on.
struct Allowances {
    // A mutex given at interrupt level while the scheduler is locked and
    // its holder runs at a lent priority.
    bool interrupt_give_under_lock_with_loan = false;
};

class Model {
  public:
    Model(const Config& config, const Allowances& allowances);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Carries out `action` for the running task (which is at a step
    // boundary) and runs on until a task is at a boundary again.
    void perform(const Action& action);

    int running() const { return cur_; }
    const Task& task(int id) const { return tasks_[static_cast<size_t>(id)]; }
    int task_total() const { return static_cast<int>(tasks_.size()); }
    int idle_id() const { return idle_; }
    const Object& object(int id) const { return objects_[static_cast<size_t>(id)]; }
    int object_total() const { return static_cast<int>(objects_.size()); }
    uint16_t tick() const { return tick_; }
    uint16_t lock_depth() const { return depth_; }
    bool alive(int id) const;  // neither deleted nor released
    bool holds_a_mutex(int id) const;

    Snapshot snapshot() const;

    std::deque<InterruptRecord>& interrupts() { return interrupt_log_; }
    const std::string& failure() const { return failure_; }
    const Coverage& coverage() const { return coverage_; }

  private:
    // --- coroutine bodies ---
    Routine task_body(int id);
    Routine idle_body(int id);
    Routine carry_out(int id);

    // --- interrupts and switching ---
    bool enter();
    Routine exit(bool saved);
    Routine enable();
    Routine take_interrupt(bool is_tick, Interrupt isr);
    Routine switch_selected();
    Routine yield();
    void select();
    void kernel_tick();
    bool run_interrupt(const Interrupt& isr);
    // A send made as an interrupt handler makes it: never waits; 1 when
    // the task it woke should run now.
    uint16_t send_with_interrupts_disabled(Object& o, uint16_t value, uint16_t position);

    // --- lists ---
    void make_ready(int id);
    void unlink_state(int id);
    void unlink_wait(int id);
    void insert_by_key(std::vector<int>& list, int id);
    void delay_until(int id, uint16_t wake);
    std::vector<int>& delayed_now();
    std::vector<int>& delayed_next();
    bool is_suspended(int id) const;
    bool wake_first(std::vector<int>& list);
    void wait_on_list(int obj, bool senders, uint16_t wait);

    // --- the scheduler lock and memory ---
    Routine unlock(uint16_t& result);
    Routine alloc_or_free();

    // --- tasks ---
    int add_task(uint16_t priority, bool idle);
    Routine create(uint16_t priority, Result& out);
    Routine remove(int target);
    Routine suspend(int target);
    Routine resume(int target);
    Routine set_priority(int target, uint16_t priority);
    Routine get_priority(int target, Result& out);
    Routine delay(uint16_t ticks);
    Routine delay_periodic(uint16_t period, Result& out);
    Routine read_ticks(Result& out);
    Routine reclaim();

    // --- waiting and inheritance ---
    void raise_holder(int holder);
    void restore_holder(int holder);
    // After a task left the wait list `left` without what it waited for.
    void lender_left(const Where& left);
    Routine stamp_expired(uint16_t& stamp_wraps, uint16_t& stamp_tick, uint16_t& remaining,
                          bool& expired);

    // --- queues ---
    void store(Object& o, uint16_t value, uint16_t position);
    void open_lock(int16_t& lock, std::vector<int>& waiting);
    Routine release_locks(int obj);
    Routine is_full_or_empty(int obj, bool full, bool& answer);
    // The time limit of one send or receive, kept across its passes.
    struct CallTimeout {
        uint16_t stamp_wraps = 0;
        uint16_t stamp_tick = 0;
        bool started = false;
        uint16_t remaining = 0;
    };
    void start_timeout_once(CallTimeout& timeout);
    Routine time_limit_passed(CallTimeout& timeout, bool& passed);
    Routine block_on(int obj, bool receiving, uint16_t remaining, bool saved);
    Routine wait_pass_critical(int obj, bool receiving, CallTimeout& timeout, bool& timed_out);
    // The rest of a pass after a failed try, entered and (unless the call
    // ends with 0: no wait allowed or the limit run out, `timed_out`) left
    // with interrupts disabled.
    Routine wait_after_try(int obj, bool receiving, bool critical, CallTimeout& timeout, bool saved,
                           bool& timed_out);
    Routine send(int obj, uint16_t value, uint16_t wait, uint16_t position, bool critical,
                 Result& out);
    Routine receive(int obj, uint16_t wait, uint16_t peek, bool critical, Result& out);
    Routine acquire_nested(int obj, uint16_t wait, Result& out);
    Routine release_nested(int obj, Result& out);
    Routine item_count(int obj, Result& out);
    Routine holder_of(int obj, Result& out);

    void fail(const std::string& why);
    void run();

    Allowances allowances_;
    std::deque<Task> tasks_;
    std::vector<Object> objects_;
    struct Ring {
        std::vector<int> items;
        int cursor = -1;  // -1: the end marker
    };
    std::array<Ring, LEVELS> ready_;
    std::vector<int> delayed_a_;
    std::vector<int> delayed_b_;
    bool a_is_current_ = true;
    std::vector<int> suspended_;
    std::vector<int> deleted_;
    std::vector<int> deferred_;

    int cur_ = -1;
    int idle_ = -1;
    uint16_t tick_ = 0;
    uint16_t wraps_ = 0;
    uint16_t depth_ = 0;
    uint16_t ticks_while_locked_ = 0;
    uint16_t switch_deferred_ = 0;
    uint16_t task_count_ = 0;
    uint16_t deleted_pending_ = 0;
    uint64_t takes_ = 0;
    bool interrupts_enabled_ = false;

    uint32_t points_ = 0;
    uint32_t countdown_ = 0;
    bool armed_tick_ = true;
    Interrupt armed_isr_;
    std::deque<InterruptRecord> interrupt_log_;

    std::string failure_;
    Coverage coverage_;
};

}  // namespace model

#endif
