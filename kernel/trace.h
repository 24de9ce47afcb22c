// The kernel's event trace: a fixed ring of small records in RAM, written
// with interrupts disabled, read out after the run (or while it runs) and
// turned into a timeline by tools/trace.
//
// Built only with TICK86_TRACE defined to 1 (the CMake option of that name).
// Without it every trace point below expands to nothing, its arguments are
// not evaluated, and the ring does not exist: a build without tracing runs
// exactly the code it ran before tracing existed.
//
// A trace point is one macro call on one line, so that the kernel's paths
// read the same with or without it.
#ifndef TICK86_KERNEL_TRACE_H
#define TICK86_KERNEL_TRACE_H

#include <stdint.h>

#include "kernel/kernel_state.h"

#ifndef TICK86_TRACE
#define TICK86_TRACE 0
#endif

namespace tick86::kernel {

// What a record says happened. The numbers are part of the dump format
// (tools/trace reads them): append, never renumber.
enum class TraceEvent : uint8_t {
    none = 0,
    // task: the task switched out; a: the task switched in; detail: the
    // SwitchReason; b: the queue's trace number when blocked on one.
    task_switch = 1,
    // task: the new task; a: its priority.
    task_create = 2,
    // task: the task; detail: chunk index 0..2; a, b, c: six name bytes,
    // low byte first. Follows every task_create.
    task_name = 3,
    // task: the task deleted.
    task_delete = 4,
    // The tick interrupt, recorded only when the tick woke or switched a
    // task; task: the interrupted task.
    tick = 5,
    // detail: the InterruptSource; a: its line or vector; task: the
    // interrupted task.
    interrupt_enter = 6,
    interrupt_exit = 7,
    // task: the task woken by the tick at the end of its delay.
    delay_expired = 8,
    // task: the task woken by the tick at the end of its waiting time.
    timeout_expired = 9,
    // detail: the queue's trace number; a: items waiting after the event;
    // b: 1 when done at interrupt level; task: the calling task.
    queue_send = 10,
    queue_receive = 11,
    // As above; b: the QueueDirection.
    queue_block = 12,
    queue_timeout = 13,
    // task: the holder; a: its priority after the change; b: its priority
    // before; detail: the mutex's trace number.
    priority_lent = 14,
    priority_returned = 15,
    // task: the idle task; a: the sleep's bound in ticks.
    idle_sleep = 16,
    // task: the idle task, recorded as it stops sleeping.
    idle_wake = 17,
};

// Why the running task was switched out.
enum class SwitchReason : uint8_t {
    yield = 0,                 // still ready: gave the processor up
    tick_preemption = 1,       // still ready: the tick chose another task
    interrupt_preemption = 2,  // still ready: an interrupt handler woke a task
    delay = 3,                 // sleeping for a number of ticks
    block = 4,                 // waiting on a queue, semaphore or mutex
    suspend = 5,
    deleted = 6,
    start = 7,  // the first task entered: task is TRACE_NO_TASK
};

enum class InterruptSource : uint8_t {
    tick = 0,
    line = 1,           // an application interrupt line (a: its number)
    chained_clock = 2,  // the clock handler found at the start
};

enum class QueueDirection : uint8_t { send = 0, receive = 1 };

// The task field of a record that concerns no task (before the first
// creation, or a null handle).
inline constexpr uint16_t TRACE_NO_TASK = 0xFFFF;

struct TraceRecord {
    uint16_t tick;     // tick_count when recorded
    uint16_t wrap;     // tick_wrap_count when recorded
    uint16_t subtick;  // the port's clock within the tick (port_trace_clock)
    uint8_t event;     // a TraceEvent
    uint8_t detail;
    uint16_t task;  // creation number of the task concerned
    uint16_t a;
    uint16_t b;
    uint16_t c;
};
static_assert(sizeof(TraceRecord) == 16, "the dump format has 16-byte records");

// The head of a dump: the ring's records follow it, oldest first. Every
// field little-endian, as both ports store it.
struct TraceDumpHeader {
    char magic[8];              // "TICK86TR"
    uint16_t version;           // TRACE_DUMP_VERSION
    uint16_t record_bytes;      // sizeof(TraceRecord)
    uint16_t clocks_per_tick;   // units of TraceRecord::subtick in one tick
    uint16_t ticks_per_second;  // TICKS_PER_SECOND
    uint32_t records_written;   // since the trace began; more than kept: lost
    uint32_t records_kept;      // the records that follow
};
static_assert(sizeof(TraceDumpHeader) == 24, "the dump header is 24 bytes");

inline constexpr uint16_t TRACE_DUMP_VERSION = 1;

}  // namespace tick86::kernel

#if TICK86_TRACE

namespace tick86::kernel {

// --- recording ----------------------------------------------------------------

// Appends one record, overwriting the oldest once the ring is full. Callable
// at task level and at interrupt level; it takes its own critical section.
void trace_event(TraceEvent event, uint8_t detail, uint16_t task, uint16_t a, uint16_t b,
                 uint16_t c);

// The record number of a task; TRACE_NO_TASK for null.
inline uint16_t trace_task_id(TaskHandle task) {
    return task == nullptr ? TRACE_NO_TASK : task->creation_number;
}

void trace_task_created(TaskHandle task);
void trace_task_deleted(TaskHandle task);
void trace_tick_begin();
void trace_task_woken(TaskHandle task);
// Called at the start and the end of every selection made with the
// scheduler unlocked; the end records the switch, if it made one.
void trace_select_begin();
void trace_selected();
void trace_idle_sleep(TickType bound);
void trace_interrupt_enter(InterruptSource source, uint16_t number);
// `switch_follows`: the handler asked for a switch, which the selection
// right after its exit makes; that switch is an interrupt preemption.
void trace_interrupt_exit(InterruptSource source, uint16_t number, bool switch_follows);
// The trace number of the queue the running task is about to block on, for
// the switch record that follows.
void trace_note_block(uint8_t queue_number);

// A holder about to be lent `priority` by the running task, which is about
// to block on the mutex last noted; a holder about to return to its base
// priority (nothing is recorded when it already has it).
void trace_priority_lent(TaskHandle holder, uint16_t priority);
void trace_priority_returned(TaskHandle holder, uint8_t mutex_number);

// The scheduler is about to enter its first task, current_task.
void trace_started();

// --- reading --------------------------------------------------------------------

// Records appended since the trace began (or was reset), and how many of
// the most recent the ring still holds.
uint32_t trace_records_written();
uint16_t trace_records_kept();

// The index-th record kept, 0 the oldest. Read with interrupts disabled, or
// after the scheduler has ended, for a consistent view.
const TraceRecord* trace_record_at(uint16_t index);

// Writes the header and the records kept, oldest first, through `sink` in
// at most three calls. Takes no critical section: the caller either has
// ended the scheduler or copies the ring first.
using TraceSink = void (*)(const void* bytes, uint32_t count, void* context);
void trace_write_dump(TraceSink sink, void* context);

// Empties the ring and forgets every task noted.
void trace_reset();

}  // namespace tick86::kernel

#define TRACE_TASK_CREATED(task) trace_task_created(task)
#define TRACE_TASK_DELETED(task) trace_task_deleted(task)
#define TRACE_TICK_BEGIN() trace_tick_begin()
#define TRACE_TASK_WOKEN(task) trace_task_woken(task)
#define TRACE_SELECT_BEGIN() trace_select_begin()
#define TRACE_SELECTED() trace_selected()
#define TRACE_IDLE_SLEEP(bound) trace_idle_sleep(bound)
#define TRACE_INTERRUPT_ENTER(source, number) trace_interrupt_enter(source, number)
#define TRACE_INTERRUPT_EXIT(source, number, switch_follows) \
    trace_interrupt_exit(source, number, switch_follows)
#define TRACE_PRIORITY_LENT(holder, priority) trace_priority_lent(holder, priority)
#define TRACE_PRIORITY_RETURNED(holder, mutex_number) trace_priority_returned(holder, mutex_number)
#define TRACE_STARTED() trace_started()
#define TRACE_STOPPED() port_trace_stopped()

#else

#define TRACE_TASK_CREATED(task) ((void)0)
#define TRACE_TASK_DELETED(task) ((void)0)
#define TRACE_TICK_BEGIN() ((void)0)
#define TRACE_TASK_WOKEN(task) ((void)0)
#define TRACE_SELECT_BEGIN() ((void)0)
#define TRACE_SELECTED() ((void)0)
#define TRACE_IDLE_SLEEP(bound) ((void)0)
#define TRACE_INTERRUPT_ENTER(source, number) ((void)0)
#define TRACE_INTERRUPT_EXIT(source, number, switch_follows) ((void)0)
#define TRACE_PRIORITY_LENT(holder, priority) ((void)0)
#define TRACE_PRIORITY_RETURNED(holder, mutex_number) ((void)0)
#define TRACE_STARTED() ((void)0)
#define TRACE_STOPPED() ((void)0)

#endif

#endif
