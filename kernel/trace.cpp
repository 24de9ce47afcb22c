// The event trace's ring and the trace points that need more than one
// record or a little memory of what came before.
#include "kernel/trace.h"

#if TICK86_TRACE

#include "port/port.h"

using namespace tick86::kernel;

namespace tick86::kernel {

namespace {

TraceRecord ring[PORT_TRACE_RECORDS];
uint32_t written = 0;

// The tick being taken: recorded only once it is seen to wake or switch.
enum class TickState : uint8_t { none, entered, recorded };
TickState tick_state = TickState::none;

// Set by the exit of an interrupt handler that asked for a switch, taken by
// the selection after it: a task switched out then, still ready, was
// preempted by that handler.
bool interrupt_left = false;

uint8_t block_number = 0;

// The idle task while it sleeps: its wake is recorded when it stops.
TaskHandle sleeping_idle = nullptr;

// The running task when the selection under way began.
TaskHandle selecting_from = nullptr;

void record(TraceEvent event, uint8_t detail, TaskHandle task, uint16_t a, uint16_t b, uint16_t c) {
    trace_event(event, detail, trace_task_id(task), a, b, c);
}

// `interrupted`: the task the tick found running.
void record_tick_if_entered(TaskHandle interrupted) {
    if (tick_state == TickState::entered) {
        tick_state = TickState::recorded;
        record(TraceEvent::tick, 0, interrupted, tick_count, 0, 0);
    }
}

void record_tick_exit_if_recorded() {
    if (tick_state == TickState::recorded) {
        record(TraceEvent::interrupt_exit, static_cast<uint8_t>(InterruptSource::tick),
               current_task, 0, 0, 0);
    }
    tick_state = TickState::none;
}

SwitchReason reason_for(TaskHandle out) {
    const List* home = out->state_item.home_list;
    const List* waiting = out->wait_item.home_list;
    if (home == &deleted_task_list) {
        return SwitchReason::deleted;
    }
    if (waiting != nullptr && waiting != &deferred_ready_list) {
        return SwitchReason::block;
    }
    if (home == delayed_list || home == wrapped_delayed_list) {
        return SwitchReason::delay;
    }
    if (home == &suspended_list) {
        return SwitchReason::suspend;
    }
    if (tick_state != TickState::none) {
        return SwitchReason::tick_preemption;
    }
    return interrupt_left ? SwitchReason::interrupt_preemption : SwitchReason::yield;
}

}  // namespace

void trace_event(TraceEvent event, uint8_t detail, uint16_t task, uint16_t a, uint16_t b,
                 uint16_t c) {
    const CriticalState saved = port_trace_enter();
    TraceRecord& slot = ring[static_cast<uint16_t>(written) & (PORT_TRACE_RECORDS - 1)];
    ++written;
    slot.tick = tick_count;
    slot.wrap = tick_wrap_count;
    slot.subtick = port_trace_clock();
    slot.event = static_cast<uint8_t>(event);
    slot.detail = detail;
    slot.task = task;
    slot.a = a;
    slot.b = b;
    slot.c = c;
    port_trace_exit(saved);
}

void trace_task_created(TaskHandle task) {
    // Not the trace number: creation leaves it as the allocation held it.
    record(TraceEvent::task_create, 0, task, task->priority, 0, 0);
    // Three chunks of six bytes cover the 16-byte name with its terminator.
    for (uint8_t chunk = 0; chunk < 3; ++chunk) {
        uint16_t words[3];
        for (uint16_t w = 0; w < 3; ++w) {
            const uint16_t at = static_cast<uint16_t>(chunk * 6 + w * 2);
            const auto byte = [task](uint16_t i) -> uint16_t {
                return i < TASK_NAME_SIZE ? static_cast<uint8_t>(task->name[i]) : 0;
            };
            words[w] = static_cast<uint16_t>(byte(at) | (byte(at + 1) << 8));
        }
        record(TraceEvent::task_name, chunk, task, words[0], words[1], words[2]);
    }
}

void trace_task_deleted(TaskHandle task) { record(TraceEvent::task_delete, 0, task, 0, 0, 0); }

void trace_tick_begin() {
    // A tick replayed by the unlock follows another without a selection
    // between them: the one before ends here.
    record_tick_exit_if_recorded();
    tick_state = TickState::entered;
}

void trace_task_woken(TaskHandle task) {
    record_tick_if_entered(current_task);
    const bool timed_out = task->wait_item.home_list != nullptr;
    record(timed_out ? TraceEvent::timeout_expired : TraceEvent::delay_expired, 0, task,
           task->state_item.key, 0, 0);
}

void trace_select_begin() { selecting_from = current_task; }

void trace_selected() {
    TaskHandle out = selecting_from;
    TaskHandle in = current_task;
    if (out != in && out != nullptr && scheduler_running != 0) {
        record_tick_if_entered(out);
        if (out == sleeping_idle) {
            sleeping_idle = nullptr;
            record(TraceEvent::idle_wake, 0, out, 0, 0, 0);
        }
        const SwitchReason reason = reason_for(out);
        record(TraceEvent::task_switch, static_cast<uint8_t>(reason), out, trace_task_id(in),
               reason == SwitchReason::block ? block_number : 0, in->priority);
    }
    interrupt_left = false;
    record_tick_exit_if_recorded();
}

void trace_idle_sleep(TickType bound) {
    if (sleeping_idle == nullptr) {
        sleeping_idle = current_task;
        record(TraceEvent::idle_sleep, 0, current_task, bound, 0, 0);
    }
}

void trace_interrupt_enter(InterruptSource source, uint16_t number) {
    record(TraceEvent::interrupt_enter, static_cast<uint8_t>(source), current_task, number, 0, 0);
}

void trace_interrupt_exit(InterruptSource source, uint16_t number, bool switch_follows) {
    record(TraceEvent::interrupt_exit, static_cast<uint8_t>(source), current_task, number, 0, 0);
    interrupt_left = switch_follows;
}

void trace_note_block(uint8_t queue_number) { block_number = queue_number; }

void trace_priority_lent(TaskHandle holder, uint16_t priority) {
    record(TraceEvent::priority_lent, block_number, holder, priority, holder->priority, 0);
}

void trace_priority_returned(TaskHandle holder, uint8_t mutex_number) {
    if (holder != nullptr && holder->priority != holder->base_priority) {
        record(TraceEvent::priority_returned, mutex_number, holder, holder->base_priority,
               holder->priority, 0);
    }
}

void trace_started() {
    record(TraceEvent::task_switch, static_cast<uint8_t>(SwitchReason::start), nullptr,
           trace_task_id(current_task), 0, current_task->priority);
}

uint32_t trace_records_written() { return written; }

uint16_t trace_records_kept() {
    return written < PORT_TRACE_RECORDS ? static_cast<uint16_t>(written) : PORT_TRACE_RECORDS;
}

const TraceRecord* trace_record_at(uint16_t index) {
    const uint32_t oldest = written - trace_records_kept();
    return &ring[static_cast<uint16_t>(oldest + index) & (PORT_TRACE_RECORDS - 1)];
}

void trace_write_dump(TraceSink sink, void* context) {
    const uint16_t kept = trace_records_kept();
    TraceDumpHeader header = {{'T', 'I', 'C', 'K', '8', '6', 'T', 'R'},
                              TRACE_DUMP_VERSION,
                              sizeof(TraceRecord),
                              PORT_TRACE_CLOCKS_PER_TICK,
                              TICKS_PER_SECOND,
                              written,
                              kept};
    sink(&header, sizeof header, context);
    if (kept == 0) {
        return;
    }
    // The oldest record up to the ring's end, then its start up to the
    // newest.
    const uint16_t first = static_cast<uint16_t>((written - kept) & (PORT_TRACE_RECORDS - 1));
    const uint16_t to_end = static_cast<uint16_t>(PORT_TRACE_RECORDS - first);
    const uint16_t head_part = kept < to_end ? kept : to_end;
    sink(&ring[first], static_cast<uint32_t>(head_part) * sizeof(TraceRecord), context);
    if (kept > head_part) {
        sink(&ring[0], static_cast<uint32_t>(kept - head_part) * sizeof(TraceRecord), context);
    }
}

void trace_reset() {
    written = 0;
    tick_state = TickState::none;
    interrupt_left = false;
    block_number = 0;
    sleeping_idle = nullptr;
    selecting_from = nullptr;
}

}  // namespace tick86::kernel

#endif
