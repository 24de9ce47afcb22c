/*
 * Runs one scenario on the real kernel and on the model in step, and reports the first point where
 * they differ. run_scenario sets up both sides with the same tasks and objects and starts the
 * scheduler. Every task then loops through boundary, which compares the kernel with the model,
 * reads the next step, performs it on the model and only then on the kernel. Interrupts go through
 * line_handler, which replays what the model has logged. All of this shares one Run, reached
 * through a global pointer that is set only while a scenario runs.
 */
#include "tests/model/driver.h"

#include <memory>
#include <sstream>

#include "kernel/fault.h"
#include "kernel/scheduler.h"
#include "port/hosted_linux/hosted_port.h"
#include "port/port.h"
#include "queues/queue.h"
#include "tests/model/observe.h"
#include "tests/support/kernel_fixture.h"

using namespace tick86::kernel;

namespace model {

// The two sides are compared number by number, so a constant that differed would show up as false
// differences in runs. This stops the build instead.
static_assert(LEVELS == PRIORITY_LEVELS && FOREVER == WAIT_FOREVER && OPEN == LOCK_OPEN,
              "the model states the kernel's constants on its own");

namespace {

// The application interrupt line of every run.
constexpr uint16_t LINE = 7;
// The largest stack the hosted port accepts: the model runs on it too.
constexpr uint16_t STACK_WORDS = 0xFFFF / PORT_STACK_WORD_BYTES;

// The state of one scenario. Tasks are known by their model id, which indexes handles, results and
// previous; a null handle means that the kernel's task has not been matched to that id yet.
struct Run {
    const Scenario* scenario = nullptr;
    Switches switches;
    std::unique_ptr<Model> model;
    bool keep_trail = false;
    std::vector<TaskHandle> handles;  // by model id
    std::vector<Result> results;      // what each task's last call gave
    std::vector<uint16_t> previous;   // each task's task_delay_periodic reference
    std::vector<TaskHandle> made;     // by creator: the handle of its last new task
    std::vector<QueueHandle> objects;
    size_t next_step = 0;
    // False until the first boundary has set the tick count and found the idle task.
    bool clock_set = false;
    Outcome outcome;
    Meddle meddle = nullptr;
};

// Task bodies and the interrupt handler are given a null parameter, so they find the run through
// this pointer. It points to a local of run_scenario and is null outside it.
Run* run = nullptr;

// Keeps the first difference only, since later ones may just follow from it. It does not stop the
// run: callers return or call finish themselves.
void differ(const std::string& what) {
    if (run->outcome.passed) {
        run->outcome.passed = false;
        run->outcome.difference = what;
    }
}

// A released task's handle stays in the table, so each lookup and observation is given this mask
// along with the handles.
std::vector<bool> live_ids(const Model& m) {
    std::vector<bool> live;
    for (int id = 0; id < m.task_total(); ++id) {
        live.push_back(!m.task(id).released);
    }
    return live;
}

QueueHandle object_handle(int obj) { return run->objects[static_cast<size_t>(obj)]; }

// A negative target becomes a null handle, which stands for the calling task in the task calls.
TaskHandle task_handle(int target) {
    return target < 0 ? nullptr : run->handles[static_cast<size_t>(target)];
}

// Gives each task the model has created its kernel handle, written by the
// creator's task_create.
void adopt_new_tasks() {
    const Model& m = *run->model;
    for (int id = 0; id < m.task_total(); ++id) {
        const int creator = m.task(id).creator;
        // An id is filled in only once, and the creator's slot is emptied after use so that one
        // handle cannot go to two ids. If the kernel has not written the handle yet, the id waits
        // for a later call. A creator has a single slot, so this must run before it creates
        // another task.
        if (run->handles[static_cast<size_t>(id)] == nullptr && creator >= 0 &&
            run->made[static_cast<size_t>(creator)] != nullptr) {
            run->handles[static_cast<size_t>(id)] = run->made[static_cast<size_t>(creator)];
            run->made[static_cast<size_t>(creator)] = nullptr;
        }
    }
}

// The application line's handler: the model has already taken this
// interrupt and logged what it did; the kernel does the same and must give
// the same answers.
uint16_t line_handler(void*) {
    // The model performs a whole step before the kernel starts it, so the records are already
    // here, in the order in which the kernel should take the interrupts.
    std::deque<InterruptRecord>& log = run->model->interrupts();
    if (log.empty()) {
        differ("the kernel took an application interrupt that the model did not take there");
        return 0;
    }
    const InterruptRecord expected = log.front();
    log.pop_front();
    // The interrupt may come before the next boundary and resume a task created in this very step,
    // so new handles are matched before they are looked up.
    adopt_new_tasks();
    // The record is used up even though the model did nothing in this handler; the kernel's
    // handler then makes no call either and asks for no switch.
    if (!expected.carried_out) {
        return 0;
    }
    uint16_t switch_wanted = 0;
    uint16_t result = 0;
    uint16_t item = 0;
    const Interrupt& isr = expected.isr;
    switch (isr.kind) {
        case Interrupt::Kind::send: {
            const uint16_t value = isr.value;
            QueueHandle q = object_handle(isr.obj);
            // An object with item_bytes 0 carries no data, so the call gets a null pointer in
            // place of a buffer.
            result = queue_send_from_interrupt(q, q->item_bytes ? &value : nullptr, &switch_wanted,
                                               isr.position);
            break;
        }
        case Interrupt::Kind::receive: {
            QueueHandle q = object_handle(isr.obj);
            result =
                queue_receive_from_interrupt(q, q->item_bytes ? &item : nullptr, &switch_wanted);
            break;
        }
        case Interrupt::Kind::resume:
            result = task_resume_from_interrupt(task_handle(isr.task));
            // This call has no separate switch output: its return value is itself the request, so
            // result and switch_wanted are the same here.
            switch_wanted = result;
            break;
    }
    // The item is compared only if the model received one; otherwise the local still holds its
    // initial 0 and says nothing.
    if (result != expected.result || switch_wanted != expected.switch_wanted ||
        (expected.has_item && item != expected.item)) {
        std::ostringstream out;
        out << "interrupt handler "
            << describe(
                   Action{Op::raise_interrupt, -1, 0, 0, 0, 0, 0, 1, isr, 0, true, Interrupt{}},
                   ObjectKind::queue)
            << ": expected result " << expected.result << " switch " << expected.switch_wanted;
        if (expected.has_item) {
            out << " item " << expected.item;
        }
        out << ", actual result " << result << " switch " << switch_wanted;
        if (expected.has_item) {
            out << " item " << item;
        }
        differ(out.str());
    }
    return switch_wanted;
}

void task_body(void* parameter);

// The call itself, on the kernel. Gives what it returned.
Result execute(int id, const Action& a) {
    Result r;
    // Arming comes directly before the call, so that the count of enabling points starts where the
    // model starts its own. The armed interrupt's operation is not passed on: line_handler takes
    // it from the model's log.
    if (a.inject_k != 0) {
        if (a.inject_tick) {
            hosted_inject_tick_at(a.inject_k);
        } else {
            hosted_inject_interrupt_at(LINE, a.inject_k);
        }
    }
    // Worked out for every action, also those without an object, so the range test must come
    // first: a run without objects still has obj 0. Objects without storage or item size exchange
    // null pointers instead of data.
    const bool data = a.obj >= 0 && a.obj < static_cast<int>(run->objects.size()) &&
                      object_handle(a.obj)->storage_start != nullptr &&
                      object_handle(a.obj)->item_bytes != 0;
    uint16_t value = a.value;
    uint16_t buffer = 0;
    const auto answer = [&r](uint32_t v) {
        r.has_value = true;
        r.value = v;
    };
    const auto received = [&](uint16_t got) {
        answer(got);
        // After a refused receive the buffer was not filled, so no item is reported and only the
        // return value is compared.
        if (data && got == 1) {
            r.has_item = true;
            r.item = buffer;
        }
    };
    switch (a.op) {
        case Op::nothing:
            break;
        case Op::raise_tick:
            for (uint16_t i = 0; i < a.count; ++i) {
                hosted_raise_tick();
            }
            break;
        case Op::raise_interrupt:
            hosted_raise_interrupt(LINE);
            break;
        case Op::delay:
            task_delay(a.wait);
            break;
        case Op::periodic_start:
            run->previous[static_cast<size_t>(id)] = kernel_ticks();
            break;
        case Op::delay_periodic:
            task_delay_periodic(&run->previous[static_cast<size_t>(id)], a.wait);
            // The call's return is not used, but it updates the caller's reference time. Passing
            // that on as the item lets the normal comparison of results cover it.
            r.has_item = true;
            r.item = run->previous[static_cast<size_t>(id)];
            break;
        case Op::send:
            answer(queue_send(object_handle(a.obj), data ? &value : nullptr, a.wait, a.flag));
            break;
        case Op::send_critical:
            answer(
                queue_send_critical(object_handle(a.obj), data ? &value : nullptr, a.wait, a.flag));
            break;
        case Op::receive:
            received(queue_receive(object_handle(a.obj), data ? &buffer : nullptr, a.wait, a.flag));
            break;
        case Op::receive_critical:
            received(queue_receive_critical(object_handle(a.obj), data ? &buffer : nullptr, a.wait,
                                            a.flag));
            break;
        case Op::acquire_nested:
            answer(mutex_acquire_nested(object_handle(a.obj), a.wait));
            break;
        case Op::release_nested:
            answer(mutex_release_nested(object_handle(a.obj)));
            break;
        case Op::suspend:
            task_suspend(task_handle(a.target));
            break;
        case Op::resume:
            task_resume(task_handle(a.target));
            break;
        case Op::set_priority:
            task_set_priority(task_handle(a.target), a.priority);
            break;
        case Op::get_priority:
            answer(task_get_priority(task_handle(a.target)));
            break;
        case Op::lock:
            scheduler_lock();
            break;
        case Op::unlock:
            answer(scheduler_unlock());
            break;
        case Op::create:
            // The kernel writes the new handle before the task can run; it
            // is matched with the model's new task at the next boundary.
            answer(static_cast<uint32_t>(
                task_create(task_body, "new", STACK_WORDS, nullptr, a.priority,
                            &run->made[static_cast<size_t>(id)], nullptr, nullptr)));
            break;
        case Op::remove:
            task_delete(task_handle(a.target));
            break;
        case Op::read_ticks:
            answer(kernel_ticks());
            break;
        case Op::item_count:
            answer(queue_item_count(object_handle(a.obj)));
            break;
        case Op::holder: {
            const TaskHandle holder = mutex_current_holder(object_handle(a.obj));
            // Handles mean nothing to the model, so the holder is given as its id plus one, which
            // leaves 0 for no holder: T0 gives 1 and T2 gives 3.
            answer(holder == nullptr ? 0
                                     : static_cast<uint32_t>(
                                           id_of(run->handles, live_ids(*run->model), holder) + 1));
            break;
        }
    }
    return r;
}

// Everything compared at a step boundary of task `id`.
void check(int id) {
    const Model& m = *run->model;
    // The tests go from the cause to its effects. If the wrong task is running, its result and the
    // state would differ too, so each failed test returns before the next.
    if (m.running() != id || !m.task(id).at_boundary) {
        differ("T" + std::to_string(id) + " ran, the model expected T" +
               std::to_string(m.running()));
        return;
    }
    // This is the result of the task's latest call, which may have been made many steps ago if the
    // task had to wait. Before the first call both sides hold an empty Result.
    const Result& expected = m.task(id).result;
    const Result& actual = run->results[static_cast<size_t>(id)];
    if (!(expected == actual)) {
        differ("T" + std::to_string(id) + "'s call returned " + describe(actual) +
               ", the model expected " + describe(expected));
        return;
    }
    // line_handler removes one record per interrupt, so a record left over at a boundary is an
    // interrupt that the kernel missed.
    if (!run->model->interrupts().empty()) {
        differ("the model took an application interrupt that the kernel did not take");
        return;
    }
    const Snapshot predicted = m.snapshot();
    Snapshot seen = observe(run->handles, live_ids(m), run->objects);
    // With this switch off, enabling points are not part of the comparison: both fields are copied
    // from the prediction and so cannot differ.
    if (!run->switches.enabling_points) {
        seen.points = predicted.points;
        seen.armed = predicted.armed;
    }
    const std::string difference = snapshot_difference(predicted, seen);
    if (!difference.empty()) {
        differ("state after the step:\n" + difference);
    }
}

// Control does not come back to the task; it goes on in run_scenario behind scheduler_start.
[[noreturn]] void finish() { scheduler_stop(); }

void boundary() {
    // Must come first: the running task may itself be new, and id_of below can find it only once
    // its handle is in the table.
    adopt_new_tasks();
    if (!run->clock_set) {
        // Stands for start_tick ticks having passed with nothing delayed.
        tick_count = run->scenario->config.start_tick;
        tick_wrap_count = run->scenario->config.start_wraps;
        run->clock_set = true;
        // The idle task is not created by any call here, so its handle is read from the ready list
        // of priority 0, which it shares with T0. T0 is passed over, and the last other owner
        // found is kept. Counting members keeps the walk off the end marker.
        List& lowest = ready_lists[0];
        ListItem* item = lowest.sentinel.next;
        for (uint16_t i = 0; i < lowest.member_count; ++i, item = item->next) {
            if (item->owner != run->handles[0]) {
                run->handles[static_cast<size_t>(run->model->idle_id())] =
                    static_cast<TaskHandle>(item->owner);
            }
        }
    }
    // Runs before the check, so whatever the hook changes in the kernel is compared at this same
    // boundary.
    if (run->meddle != nullptr) {
        run->meddle(run->next_step);
    }
    const int id = id_of(run->handles, live_ids(*run->model), current_task);
    check(id);
    // The check comes before the end test, so the state after the last step is compared as well:
    // 10 steps take 11 boundaries. finish does not return, which keeps the index into steps below
    // in range.
    if (!run->outcome.passed || run->next_step == run->scenario->steps.size()) {
        finish();
    }
    Model& m = *run->model;
    const size_t step = run->next_step++;
    // The raw step gets its meaning from the model's state before the step, so this has to come
    // before perform.
    const Action a = interpret(run->scenario->steps[step], m, run->switches);
    if (run->keep_trail) {
        const ObjectKind kind =
            a.obj >= 0 && a.obj < m.object_total() ? m.object(a.obj).kind : ObjectKind::queue;
        run->outcome.trail.push_back("step " + std::to_string(step) + ": T" + std::to_string(id) +
                                     " " + describe(a, kind));
    }
    run->outcome.steps_taken = run->next_step;
    // The model goes first because the kernel call may take interrupts, which need the model's
    // log, or switch to another task, whose boundary compares against the model's new state.
    m.perform(a);
    if (!m.failure().empty()) {
        differ(m.failure());
        finish();
    }
    // Other tasks may pass many boundaries before this call returns, and run->next_step moves on
    // meanwhile. The local id still names the task that made the call, so the result goes into the
    // right slot.
    run->results[static_cast<size_t>(id)] = execute(id, a);
}

void task_body(void*) {
    for (;;) {
        boundary();
    }
}

// The rules let a task give a nested release of a mutex it holds no nested
// take of, and the model expects the plain refusal; they let a task give a
// mutex another task holds, and the model expects the give. The checked
// build also reports both as misuse; the run lets the call go on as the
// rules have it. Any other fault ends the run as it would end a program.
void refusals_go_on(const KernelFault* fault) {
    // Returning from the handler lets the kernel call continue and give its normal answer, which
    // is then compared with the model's.
    if (fault->reason != FaultReason::release_without_take &&
        fault->reason != FaultReason::mutex_given_by_non_holder) {
        kernel_fault_default(fault);
    }
}

}  // namespace

Outcome run_scenario(const Scenario& scenario, const Switches& switches, bool keep_trail,
                     Meddle meddle) {
    // The kernel's state is global, so it is reset before the run, to drop what an earlier test
    // left, and again at the end.
    kernel_test_reset();
    hosted_detach_all_interrupts();
    Run state;
    state.scenario = &scenario;
    state.switches = switches;
    state.keep_trail = keep_trail;
    state.meddle = meddle;
    Allowances allowances;
    allowances.interrupt_give_under_lock_with_loan = switches.interrupt_give_under_lock_with_loan;
    state.model = std::make_unique<Model>(scenario.config, allowances);
    // Every task that can ever exist in the run has its slot from the start:
    // the kernel-side tables are never reallocated while tasks hold pointers.
    const size_t slots = scenario.config.priorities.size() + scenario.steps.size() + 2;
    state.handles.assign(slots, nullptr);
    state.results.assign(slots, Result{});
    state.previous.assign(slots, 0);
    state.made.assign(slots, nullptr);
    run = &state;
    (void)hosted_attach_interrupt(LINE, line_handler, nullptr);
    kernel_set_fault_handler(refusals_go_on);

    // The order of creation must match the model's ids: T0 at priority 0 is id 0, and the
    // configured priority at index i belongs to id i + 1.
    bool created = task_create(task_body, "T0", STACK_WORDS, nullptr, 0, &state.handles[0], nullptr,
                               nullptr) == 1;
    for (size_t i = 0; i < scenario.config.priorities.size(); ++i) {
        // Once one creation has failed, the short circuit skips the remaining tasks, and the
        // scheduler is not started.
        created = created && task_create(task_body, "task", STACK_WORDS, nullptr,
                                         scenario.config.priorities[i], &state.handles[i + 1],
                                         nullptr, nullptr) == 1;
    }
    for (const ObjectSpec& spec : scenario.config.objects) {
        QueueHandle q = spec.kind == ObjectKind::queue ? queue_create(spec.capacity, 2, 0)
                        : spec.kind == ObjectKind::semaphore
                            ? semaphore_create(spec.capacity, spec.initial)
                            : mutex_create(0);
        created = created && q != nullptr;
        // Pushed in the order of the configuration, since actions name an object by its index in
        // this table.
        state.objects.push_back(q);
    }
    if (!created || !state.model->failure().empty()) {
        state.outcome.passed = false;
        state.outcome.difference = created ? state.model->failure() : "could not set the run up";
    } else {
        // Comes back when a task calls finish; the tasks do not run after that.
        scheduler_start();
    }
    // The line is detached before run becomes null, because its handler uses that pointer without
    // a test.
    hosted_detach_all_interrupts();
    kernel_set_fault_handler(nullptr);
    run = nullptr;
    Outcome outcome = state.outcome;
    // The coverage belongs to the model, so it is copied into the outcome before the model is
    // destroyed.
    outcome.coverage = state.model->coverage();
    state.model.reset();
    kernel_test_reset();
    return outcome;
}

}  // namespace model
