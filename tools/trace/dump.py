"""Reading a tick86 trace dump: the header, the records, and the run they
describe (tasks, running slices, interrupts, queue events) on one time axis.

The dump is what kernel/trace.cpp writes: a 24-byte header, then 16-byte
records, oldest first, every field little-endian.
"""

import struct
from dataclasses import dataclass, field

MAGIC = b"TICK86TR"
HEADER = struct.Struct("<8sHHHHII")
RECORD = struct.Struct("<HHHBBHHHH")
NO_TASK = 0xFFFF

# TraceEvent numbers (kernel/trace.h).
TASK_SWITCH = 1
TASK_CREATE = 2
TASK_NAME = 3
TASK_DELETE = 4
TICK = 5
INTERRUPT_ENTER = 6
INTERRUPT_EXIT = 7
DELAY_EXPIRED = 8
TIMEOUT_EXPIRED = 9
QUEUE_SEND = 10
QUEUE_RECEIVE = 11
QUEUE_BLOCK = 12
QUEUE_TIMEOUT = 13
PRIORITY_LENT = 14
PRIORITY_RETURNED = 15
IDLE_SLEEP = 16
IDLE_WAKE = 17

EVENT_NAMES = {
    TASK_SWITCH: "switch",
    TASK_CREATE: "create",
    TASK_NAME: "name",
    TASK_DELETE: "delete",
    TICK: "tick",
    INTERRUPT_ENTER: "interrupt enter",
    INTERRUPT_EXIT: "interrupt exit",
    DELAY_EXPIRED: "delay expired",
    TIMEOUT_EXPIRED: "time-out expired",
    QUEUE_SEND: "send",
    QUEUE_RECEIVE: "receive",
    QUEUE_BLOCK: "block",
    QUEUE_TIMEOUT: "time-out",
    PRIORITY_LENT: "priority lent",
    PRIORITY_RETURNED: "priority given back",
    IDLE_SLEEP: "idle sleep",
    IDLE_WAKE: "idle wake",
}

# SwitchReason numbers.
SWITCH_REASONS = [
    "yield",
    "tick preemption",
    "interrupt preemption",
    "delay",
    "block",
    "suspend",
    "deleted",
    "start",
]

# InterruptSource numbers.
INTERRUPT_SOURCES = ["tick", "line", "chained clock"]

QUEUE_DIRECTIONS = ["send", "receive"]


class DumpError(Exception):
    """The file is not a trace dump this reader understands."""


@dataclass
class Record:
    time_us: float
    tick: int  # ticks since the start, wraps unfolded
    event: int
    detail: int
    task: int
    a: int
    b: int
    c: int

    @property
    def name(self):
        return EVENT_NAMES.get(self.event, "event %d" % self.event)


@dataclass
class Dump:
    version: int
    clocks_per_tick: int
    ticks_per_second: int
    records_written: int
    records: list

    @property
    def records_lost(self):
        return self.records_written - len(self.records)


def parse(data):
    """Parses the bytes of a dump into a Dump; raises DumpError."""
    if len(data) < HEADER.size:
        raise DumpError("too short for a trace header")
    magic, version, record_bytes, clocks, tps, written, kept = HEADER.unpack_from(data)
    if magic != MAGIC:
        raise DumpError("not a tick86 trace (bad magic)")
    if version != 1 or record_bytes != RECORD.size:
        raise DumpError("unknown trace version %d / record size %d" % (version, record_bytes))
    if clocks == 0 or tps == 0:
        raise DumpError("header gives no clock rate")
    if len(data) < HEADER.size + kept * RECORD.size:
        raise DumpError("dump holds fewer records than its header says")
    records = []
    last_time = None
    for i in range(kept):
        tick, wrap, subtick, event, detail, task, a, b, c = RECORD.unpack_from(
            data, HEADER.size + i * RECORD.size
        )
        ticks = wrap * 65536 + tick
        # To the nanosecond, so equal moments compare equal.
        time_us = round((ticks * clocks + min(subtick, clocks - 1)) * 1e6 / (tps * clocks), 3)
        # Events recorded while the scheduler was locked carry the tick the
        # lock froze; keep the axis monotonic.
        if last_time is not None and time_us < last_time:
            time_us = last_time
        last_time = time_us
        records.append(Record(time_us, ticks, event, detail, task, a, b, c))
    return Dump(version, clocks, tps, written, records)


def read(path):
    with open(path, "rb") as f:
        return parse(f.read())


@dataclass
class Task:
    id: int
    name: str
    priority: int
    created_us: float = None
    deleted_us: float = None
    name_bytes: dict = field(default_factory=dict)


@dataclass
class Slice:
    """A stretch of time on one track."""

    start_us: float
    end_us: float
    name: str
    args: dict


@dataclass
class Mark:
    """One moment on one track."""

    time_us: float
    name: str
    kind: str
    args: dict


@dataclass
class Timeline:
    dump: Dump
    tasks: dict  # id -> Task
    running: dict  # task id -> [Slice]
    task_marks: dict  # task id -> [Mark]
    interrupts: list  # [Slice]
    queue_marks: dict  # queue number -> [Mark]
    queue_levels: dict  # queue number -> [(time_us, items)]
    end_us: float

    def task_name(self, task_id):
        if task_id == NO_TASK:
            return "none"
        task = self.tasks.get(task_id)
        return task.name if task else "task %d" % task_id

    def ordered_tasks(self):
        """Tasks by priority, highest first; the idle task last among equals."""
        return sorted(self.tasks.values(), key=lambda t: (-t.priority, t.id))


def _decode_name(chunks):
    raw = b"".join(
        struct.pack("<HHH", *chunks[i]) for i in sorted(chunks) if i in chunks
    )
    return raw.split(b"\0", 1)[0].decode("latin-1")


def _interrupt_label(source, number):
    if source == "tick":
        return "tick %d" % number
    if source == "chained clock":
        return "chained clock"
    return "%s %d" % (source, number)


def build_timeline(dump):
    """Turns the records into per-track slices and marks."""
    tasks = {}
    running = {}
    task_marks = {}
    interrupts = []
    queue_marks = {}
    queue_levels = {}

    def task(task_id):
        if task_id not in tasks:
            tasks[task_id] = Task(task_id, "task %d" % task_id, 0)
            running.setdefault(task_id, [])
            task_marks.setdefault(task_id, [])
        return tasks[task_id]

    def mark(task_id, r, kind, **args):
        if task_id == NO_TASK:
            return
        task(task_id)
        task_marks[task_id].append(Mark(r.time_us, r.name, kind, args))

    current = None  # (task id, since, reason it came in)
    open_interrupts = []  # [(source name, number, start)]
    end_us = dump.records[-1].time_us if dump.records else 0.0

    def close_running(at, out_reason, next_id):
        nonlocal current
        if current is None:
            return
        task_id, since, in_reason = current
        args = {"switched in": in_reason, "switched out": out_reason}
        if next_id is not None:
            args["next"] = next_task_name(next_id)
        running[task_id].append(Slice(since, at, tasks[task_id].name, args))
        current = None

    def next_task_name(task_id):
        return tasks[task_id].name if task_id in tasks else "task %d" % task_id

    for r in dump.records:
        e = r.event
        if e == TASK_CREATE:
            t = task(r.task)
            t.priority = r.a
            t.created_us = r.time_us
            mark(r.task, r, "create", priority=r.a)
        elif e == TASK_NAME:
            t = task(r.task)
            t.name_bytes[r.detail] = (r.a, r.b, r.c)
            t.name = _decode_name(t.name_bytes) or t.name
        elif e == TASK_DELETE:
            task(r.task).deleted_us = r.time_us
            mark(r.task, r, "delete")
        elif e == TASK_SWITCH:
            reason = SWITCH_REASONS[r.detail] if r.detail < len(SWITCH_REASONS) else str(r.detail)
            if reason == "block":
                reason = "block on queue %d" % r.b
            if current is None and r.task != NO_TASK:
                # The trace starts (or the ring's oldest record starts) with
                # this task already running.
                task(r.task)
                start = dump.records[0].time_us
                current = (r.task, start, "running when the trace begins")
            close_running(r.time_us, reason, r.a)
            task(r.a)
            current = (r.a, r.time_us, reason)
        elif e == TICK:
            open_interrupts.append(("tick", r.a, r.time_us))
        elif e == INTERRUPT_ENTER:
            source = INTERRUPT_SOURCES[r.detail] if r.detail < len(INTERRUPT_SOURCES) else str(r.detail)
            open_interrupts.append((source, r.a, r.time_us))
        elif e == INTERRUPT_EXIT:
            source = INTERRUPT_SOURCES[r.detail] if r.detail < len(INTERRUPT_SOURCES) else str(r.detail)
            for i in range(len(open_interrupts) - 1, -1, -1):
                if open_interrupts[i][0] == source:
                    name, number, start = open_interrupts.pop(i)
                    interrupts.append(Slice(start, r.time_us, _interrupt_label(name, number), {"source": name, "number": number}))
                    break
        elif e in (DELAY_EXPIRED, TIMEOUT_EXPIRED):
            mark(r.task, r, "wake", wake_tick=r.a)
        elif e in (QUEUE_SEND, QUEUE_RECEIVE, QUEUE_BLOCK, QUEUE_TIMEOUT):
            args = {"items waiting": r.a, "task": next_task_name(r.task) if r.task != NO_TASK else "none"}
            if e in (QUEUE_SEND, QUEUE_RECEIVE):
                args["from interrupt"] = bool(r.b)
            else:
                args["direction"] = QUEUE_DIRECTIONS[r.b] if r.b < 2 else str(r.b)
            queue_marks.setdefault(r.detail, []).append(Mark(r.time_us, r.name, "queue", args))
            queue_levels.setdefault(r.detail, []).append((r.time_us, r.a))
        elif e in (PRIORITY_LENT, PRIORITY_RETURNED):
            mark(r.task, r, "priority", priority=r.a, before=r.b, mutex=r.detail)
        elif e == IDLE_SLEEP:
            mark(r.task, r, "idle", bound_ticks=r.a)
        elif e == IDLE_WAKE:
            mark(r.task, r, "idle")

    close_running(end_us, "end of trace", None)
    for name, number, start in open_interrupts:
        interrupts.append(Slice(start, start, _interrupt_label(name, number), {"source": name, "number": number}))
    interrupts.sort(key=lambda s: s.start_us)
    for task_id in tasks:
        running.setdefault(task_id, [])
        task_marks.setdefault(task_id, [])
    return Timeline(dump, tasks, running, task_marks, interrupts, queue_marks, queue_levels, end_us)
