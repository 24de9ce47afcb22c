// The queue module's trace points (kernel/trace.h): sends, receives, blocks
// and time-outs, each with the queue's trace number and the items it holds
// after the event. Compiled to nothing without TICK86_TRACE.
#ifndef TICK86_QUEUES_QUEUE_TRACE_H
#define TICK86_QUEUES_QUEUE_TRACE_H

#include "kernel/trace.h"
#include "queues/queue.h"

#if TICK86_TRACE

namespace tick86::kernel {

// `b`: for a send or receive, 1 when made at interrupt level; for a block
// or time-out, the QueueDirection.
inline void trace_queue_event(TraceEvent event, const Queue* queue, uint16_t b) {
    trace_event(event, queue->trace_number, trace_task_id(tick86::kernel::current_task),
                queue->items_held, b, 0);
}

// The switch record that follows the block names the same queue.
inline void trace_queue_block(const Queue* queue, QueueDirection direction) {
    trace_note_block(queue->trace_number);
    trace_queue_event(TraceEvent::queue_block, queue, static_cast<uint16_t>(direction));
}

}  // namespace tick86::kernel

#define TRACE_QUEUE(event, queue, b) trace_queue_event(TraceEvent::event, queue, b)
#define TRACE_QUEUE_BLOCK(queue, direction) trace_queue_block(queue, direction)
#define TRACE_QUEUE_TIMEOUT(queue, direction) \
    trace_queue_event(TraceEvent::queue_timeout, queue, static_cast<uint16_t>(direction))

#else

#define TRACE_QUEUE(event, queue, b) ((void)0)
#define TRACE_QUEUE_BLOCK(queue, direction) ((void)0)
#define TRACE_QUEUE_TIMEOUT(queue, direction) ((void)0)

#endif

#endif
