// Queues, counting semaphores and mutexes: the queue layer's interface.
//
// One record serves all three. A queue proper holds `capacity` items of
// `item_bytes` bytes, copied by value, first in first out (or sent to the
// front). A counting semaphore is a queue of items of size 0: only the count
// matters. A mutex is a queue of one item of size 0 with no storage at all;
// its null storage_start is what marks it, and three fields take other
// meanings: storage_end holds the holder, read_slot the nesting count and
// write_slot the link to the next mutex the same holder holds.
//
// Tasks use queue_send / queue_receive (blocking, with a time limit) or the
// _critical pair; interrupt handlers use only the _from_interrupt calls.
// A mutex is taken with queue_receive(m, nullptr, ticks, 0) and given with
// queue_send(m, nullptr, 0, SEND_AT_BACK); a semaphore the same way.
#ifndef TICK86_QUEUES_QUEUE_H
#define TICK86_QUEUES_QUEUE_H

#include <stdint.h>

#include "kernel/task_record.h"
#include "lists/list.h"

namespace tick86 {

// A lock field's value while the queue is not locked.
inline constexpr int16_t LOCK_OPEN = -1;

// The one type code the kernel defines (stored, never interpreted).
inline constexpr uint8_t KIND_COUNTING_SEMAPHORE = 2;

// `position` of a send: append, or put where the next read finds it.
inline constexpr uint16_t SEND_AT_BACK = 0;
inline constexpr uint16_t SEND_AT_FRONT = 1;

struct Queue {
    // First byte of the storage area; null marks a mutex.
    uint8_t* storage_start;
    union {
        // Queue, semaphore: end of the item slots.
        uint8_t* storage_end;
        // Mutex: the holding task, null while free.
        TaskHandle holder;
    };
    union {
        // Queue, semaphore: slot the next item sent to the back is copied
        // into.
        uint8_t* write_slot;
        // Mutex: the next mutex of the holder's chain of held mutexes.
        Queue* next_held;
    };
    union {
        // Queue, semaphore: slot of the item read last; a read first steps
        // it on, then copies from the slot reached.
        uint8_t* read_slot;
        // Mutex: takes by mutex_acquire_nested not yet given back.
        uint16_t nesting;
    };
    // Tasks blocked sending (queue full) and receiving (queue empty, mutex
    // held), highest priority first.
    List senders_waiting;
    List receivers_waiting;
    // Items held; a semaphore's count; a mutex's 1 while free, 0 while held.
    uint16_t items_held;
    uint16_t capacity;
    uint16_t item_bytes;
    // LOCK_OPEN, or while a task holds the queue locked: items that
    // interrupt handlers removed (receive_lock) or added (send_lock)
    // meanwhile, each owing the wake-up of one waiting task.
    int16_t receive_lock;
    int16_t send_lock;
    uint8_t trace_number;
    uint8_t kind;
};

}  // namespace tick86

// A queue, semaphore or mutex, as the calls name it.
using QueueHandle = tick86::Queue*;
using tick86::SEND_AT_BACK;
using tick86::SEND_AT_FRONT;

// --- the queue object ----------------------------------------------------------

// A queue of `capacity` items of `item_bytes` bytes, or null: capacity 0, a
// storage area (capacity * item_bytes + 1 bytes) that does not fit in 16
// bits, or no room on the heap. Task level. `kind` is a type code of the
// application's own: stored, returned by queue_get_kind, never read by the
// kernel (semaphore_create stores KIND_COUNTING_SEMAPHORE); pass 0 when it
// has no use for one.
QueueHandle queue_create(uint16_t capacity, uint16_t item_bytes, uint8_t kind);

// Empties the queue. Refused (0, nothing changed) when `is_new` is not 1 and
// a task waits to send or receive; 1 when done. Wakes no task.
uint16_t queue_reset(QueueHandle queue, uint16_t is_new);

// Frees the queue and its storage: 1. Refused while a task waits to send or
// receive (0, nothing freed), since those tasks are linked into the record.
uint16_t queue_delete(QueueHandle queue);

uint16_t queue_item_count(QueueHandle queue);
uint16_t queue_item_count_from_interrupt(QueueHandle queue);
void queue_set_trace_number(QueueHandle queue, uint8_t number);
uint8_t queue_get_trace_number(QueueHandle queue);
uint8_t queue_get_kind(QueueHandle queue);

// --- blocking send and receive (task level) -------------------------------------

// Copies one item in (`item` may be null when item_bytes is 0). Waits at most
// `wait_ticks` ticks in all for room (0: never waits; WAIT_FOREVER: no
// limit). 1 when sent, 0 when the queue stayed full.
uint16_t queue_send(QueueHandle queue, const void* item, TickType wait_ticks, uint16_t position);

// Copies the oldest item out (`buffer` may be null when item_bytes is 0);
// with `peek` nonzero it stays in the queue. Waits as queue_send does. 1 when
// an item was copied, 0 when the queue stayed empty.
uint16_t queue_receive(QueueHandle queue, void* buffer, TickType wait_ticks, uint16_t peek);

// The same, deciding to block with interrupts disabled instead of under the
// scheduler lock and the queue lock.
uint16_t queue_send_critical(QueueHandle queue, const void* item, TickType wait_ticks,
                             uint16_t position);
uint16_t queue_receive_critical(QueueHandle queue, void* buffer, TickType wait_ticks,
                                uint16_t peek);

// --- interrupt handlers ---------------------------------------------------------------

// Never wait and never switch. When the task they wake should preempt the
// interrupted one they write 1 to *switch_wanted (never 0: clear it before
// the first call). On a locked queue they count the wake-up they owe instead.
uint16_t queue_send_from_interrupt(QueueHandle queue, const void* item, uint16_t* switch_wanted,
                                   uint16_t position);
uint16_t queue_receive_from_interrupt(QueueHandle queue, void* buffer, uint16_t* switch_wanted);
uint16_t queue_is_empty_from_interrupt(QueueHandle queue);
uint16_t queue_is_full_from_interrupt(QueueHandle queue);

// --- mutexes and counting semaphores (task level) ------------------------------------

// A free mutex, or null when the heap has no room. A task that blocks taking
// it lends the holder its priority until the mutex is given back. `kind` is
// stored for queue_get_kind and never read by the kernel: it does not make
// the mutex recursive. Any mutex may be taken nested, with
// mutex_acquire_nested and mutex_release_nested.
QueueHandle mutex_create(uint8_t kind);

// The holding task; null for a free mutex and for any queue or semaphore.
TaskHandle mutex_current_holder(QueueHandle mutex);

// A take that the holder may repeat without blocking; each needs its own
// give. 1 when the caller holds the mutex on return, 0 when another task
// kept it for `wait_ticks` ticks.
uint16_t mutex_acquire_nested(QueueHandle mutex, TickType wait_ticks);
// 1 when the caller was the holder (the mutex is given back when the last
// take is matched), 0 otherwise with nothing changed.
uint16_t mutex_release_nested(QueueHandle mutex);

// A semaphore counting from `initial_count` up to `max_count`, or null:
// max_count 0, initial_count above max_count, or no room on the heap.
QueueHandle semaphore_create(uint16_t max_count, uint16_t initial_count);

#endif
