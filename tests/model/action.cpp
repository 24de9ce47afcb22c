/*
 * Turns the actions of a random run and the results of its calls into readable text, which the
 * driver puts in its trail and its difference messages. An action is written as an optional note
 * about an armed tick or interrupt, the name of the call and then the arguments that this call
 * uses. A result is written as its value and, where there is one, its item. Nothing here keeps
 * state: each call builds and returns its own string.
 */
#include "tests/model/action.h"

#include <sstream>

namespace model {

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new Op that has no name here. The "?" is reached only with a value outside the enumerators.
const char* op_name(Op op) {
    switch (op) {
        case Op::nothing:
            return "nothing";
        case Op::raise_tick:
            return "raise_tick";
        case Op::raise_interrupt:
            return "raise_interrupt";
        case Op::delay:
            return "task_delay";
        case Op::periodic_start:
            return "previous = kernel_ticks";
        case Op::delay_periodic:
            return "task_delay_periodic";
        case Op::send:
            return "queue_send";
        case Op::receive:
            return "queue_receive";
        case Op::send_critical:
            return "queue_send_critical";
        case Op::receive_critical:
            return "queue_receive_critical";
        case Op::acquire_nested:
            return "mutex_acquire_nested";
        case Op::release_nested:
            return "mutex_release_nested";
        case Op::suspend:
            return "task_suspend";
        case Op::resume:
            return "task_resume";
        case Op::set_priority:
            return "task_set_priority";
        case Op::get_priority:
            return "task_get_priority";
        case Op::lock:
            return "scheduler_lock";
        case Op::unlock:
            return "scheduler_unlock";
        case Op::create:
            return "task_create";
        case Op::remove:
            return "task_delete";
        case Op::read_ticks:
            return "kernel_ticks";
        case Op::item_count:
            return "queue_item_count";
        case Op::holder:
            return "mutex_current_holder";
    }
    return "?";
}

// A negative target is the caller itself; 0 and up are model task ids, so 0 gives "T0" and -1
// gives "self".
std::string target_name(int target) { return target < 0 ? "self" : "T" + std::to_string(target); }

// A nonzero position means the front, as flag does for a send by a task. Value 5 sent to object 1
// with position 0 reads "queue_send_from_interrupt(object 1, 5, back)".
std::string interrupt_text(const Interrupt& isr) {
    std::ostringstream out;
    switch (isr.kind) {
        case Interrupt::Kind::send:
            out << "queue_send_from_interrupt(object " << isr.obj << ", " << isr.value
                << (isr.position ? ", front)" : ", back)");
            break;
        case Interrupt::Kind::receive:
            out << "queue_receive_from_interrupt(object " << isr.obj << ")";
            break;
        case Interrupt::Kind::resume:
            out << "task_resume_from_interrupt(T" << isr.task << ")";
            break;
    }
    return out.str();
}

// Only 0xFFFF waits without a limit; 0xFFFE is an ordinary wait and prints as 65534.
std::string wait_text(uint16_t wait) {
    return wait == 0xFFFF ? std::string("WAIT_FOREVER") : std::to_string(wait);
}

}  // namespace

// The kind only picks the word before the object number in sends and receives. A send of 5 to
// object 0, a queue, with wait 10 and flag 0 gives "queue_send(queue 0, 5, 10, back)".
std::string describe(const Action& a, ObjectKind kind) {
    std::ostringstream out;
    // An inject_k of 0 means nothing is armed, and armed_isr counts only when inject_tick is
    // false. A tick armed with 3 puts "[arm a tick at point 3] " in front of the call.
    if (a.inject_k != 0) {
        out << "[arm " << (a.inject_tick ? std::string("a tick") : interrupt_text(a.armed_isr))
            << " at point " << a.inject_k << "] ";
    }
    out << op_name(a.op);
    const char* what = kind == ObjectKind::mutex       ? "mutex "
                       : kind == ObjectKind::semaphore ? "semaphore "
                                                       : "queue ";
    switch (a.op) {
        case Op::raise_tick:
            out << " x" << a.count;
            break;
        case Op::raise_interrupt:
            out << ": " << interrupt_text(a.isr);
            break;
        case Op::delay:
        case Op::delay_periodic:
            // Delays print the plain number, so 0xFFFF appears as 65535 here and not as
            // WAIT_FOREVER.
            out << "(" << a.wait << ")";
            break;
        case Op::send:
        case Op::send_critical:
            out << "(" << what << a.obj << ", " << a.value << ", " << wait_text(a.wait)
                << (a.flag ? ", front)" : ", back)");
            break;
        case Op::receive:
        case Op::receive_critical:
            out << "(" << what << a.obj << ", " << wait_text(a.wait) << (a.flag ? ", peek)" : ")");
            break;
        case Op::acquire_nested:
            out << "(mutex " << a.obj << ", " << wait_text(a.wait) << ")";
            break;
        case Op::release_nested:
        case Op::holder:
        case Op::item_count:
            out << "(object " << a.obj << ")";
            break;
        case Op::suspend:
        case Op::resume:
        case Op::remove:
        case Op::get_priority:
            out << "(" << target_name(a.target) << ")";
            break;
        case Op::set_priority:
            out << "(" << target_name(a.target) << ", " << a.priority << ")";
            break;
        case Op::create:
            out << "(priority " << a.priority << ")";
            break;
        // Calls without arguments, such as scheduler_lock, keep just their name.
        default:
            break;
    }
    return out.str();
}

std::string describe(const Result& r) {
    std::ostringstream out;
    // The two parts are independent: a periodic delay returns nothing but reports its updated
    // reference as the item, which reads "(no value), item 120".
    if (r.has_value) {
        out << r.value;
    } else {
        out << "(no value)";
    }
    if (r.has_item) {
        out << ", item " << r.item;
    }
    return out.str();
}

}  // namespace model
