"""The Chrome trace-event JSON of a timeline, as Perfetto's UI
(ui.perfetto.dev) and chrome://tracing open it: one track (thread) per
task, ordered by priority, one for interrupts, one per queue."""

PID = 1
INTERRUPT_TID = 1
TASK_TID_BASE = 100
QUEUE_TID_BASE = 100000


def task_tid(task_id):
    return TASK_TID_BASE + task_id


def queue_tid(number):
    return QUEUE_TID_BASE + number


def _metadata(tid, name, sort_index):
    return [
        {"ph": "M", "pid": PID, "tid": tid, "name": "thread_name", "args": {"name": name}},
        {"ph": "M", "pid": PID, "tid": tid, "name": "thread_sort_index", "args": {"sort_index": sort_index}},
    ]


def to_chrome(timeline, process_name):
    events = [{"ph": "M", "pid": PID, "tid": 0, "name": "process_name", "args": {"name": process_name}}]
    order = 0
    events += _metadata(INTERRUPT_TID, "interrupts", order)
    for task in timeline.ordered_tasks():
        order += 1
        label = "%s (priority %d)" % (task.name, task.priority)
        events += _metadata(task_tid(task.id), label, order)
    for number in sorted(timeline.queue_marks):
        order += 1
        events += _metadata(queue_tid(number), "queue %d" % number, order)

    for task_id, slices in timeline.running.items():
        for s in slices:
            events.append({
                "ph": "X", "pid": PID, "tid": task_tid(task_id), "name": s.name,
                "cat": "running", "ts": s.start_us, "dur": max(s.end_us - s.start_us, 0.0),
                "args": s.args,
            })
    for task_id, marks in timeline.task_marks.items():
        for m in marks:
            events.append({
                "ph": "i", "s": "t", "pid": PID, "tid": task_tid(task_id), "name": m.name,
                "cat": m.kind, "ts": m.time_us, "args": m.args,
            })
    for s in timeline.interrupts:
        events.append({
            "ph": "X", "pid": PID, "tid": INTERRUPT_TID, "name": s.name, "cat": "interrupt",
            "ts": s.start_us, "dur": max(s.end_us - s.start_us, 0.0), "args": s.args,
        })
    for number, marks in timeline.queue_marks.items():
        for m in marks:
            events.append({
                "ph": "i", "s": "t", "pid": PID, "tid": queue_tid(number), "name": m.name,
                "cat": "queue", "ts": m.time_us, "args": m.args,
            })
        for time_us, items in timeline.queue_levels[number]:
            events.append({
                "ph": "C", "pid": PID, "tid": queue_tid(number), "name": "queue %d items" % number,
                "ts": time_us, "args": {"items": items},
            })
    dump = timeline.dump
    return {
        "traceEvents": events,
        "displayTimeUnit": "ms",
        "otherData": {
            "ticks per second": dump.ticks_per_second,
            "clocks per tick": dump.clocks_per_tick,
            "records written": dump.records_written,
            "records kept": len(dump.records),
            "records lost to the ring's wrap": dump.records_lost,
        },
    }
