"""The trace converter on dumps built here: the records of a small known
run become the expected tracks, slices, arguments and counters, the
picture is well-formed SVG, and what is not a dump is refused."""

import json
import os
import struct
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "trace"))

import chrome  # noqa: E402
import convert  # noqa: E402
import dump  # noqa: E402
import svg  # noqa: E402

CLOCKS = 1000  # clocks per tick in these dumps: 1 clock = 1 us


def header(written, kept, clocks=CLOCKS):
    return struct.pack("<8sHHHHII", b"TICK86TR", 1, 16, clocks, 1000, written, kept)


def record(tick, subtick, event, detail=0, task=0xFFFF, a=0, b=0, c=0, wrap=0):
    return struct.pack("<HHHBBHHHH", tick, wrap, subtick, event, detail, task, a, b, c)


def created(task, name, priority):
    raw = name.encode().ljust(18, b"\0")
    out = [record(0, 0, dump.TASK_CREATE, 0, task, priority)]
    for chunk in range(3):
        words = struct.unpack("<HHH", raw[chunk * 6:chunk * 6 + 6])
        out.append(record(0, 0, dump.TASK_NAME, chunk, task, *words))
    return out


# A (priority 2) runs first and blocks on queue 5; B runs until a line's
# handler sends to the queue and A preempts it; A receives, then the tick
# wakes B from a time-out and preempts A; the old clock handler of the PC
# runs once in between... as the kernel and the ports would record it.
SCENARIO = created(0, "A", 2) + created(1, "Bee", 1) + [
    record(0, 10, dump.TASK_SWITCH, 7, 0xFFFF, 0, 0, 2),
    record(1, 100, dump.QUEUE_BLOCK, 5, 0, 0, 1),
    record(1, 120, dump.TASK_SWITCH, 4, 0, 1, 5, 1),
    record(3, 500, dump.INTERRUPT_ENTER, 1, 1, 2),
    record(3, 510, dump.QUEUE_SEND, 5, 1, 1, 1),
    record(3, 520, dump.INTERRUPT_EXIT, 1, 1, 2),
    record(3, 530, dump.TASK_SWITCH, 2, 1, 0, 0, 2),
    record(3, 600, dump.QUEUE_RECEIVE, 5, 0, 0, 0),
    record(3, 700, dump.PRIORITY_LENT, 9, 1, 2, 1),
    record(4, 0, dump.INTERRUPT_ENTER, 2, 1, 0x81),
    record(4, 5, dump.INTERRUPT_EXIT, 2, 1, 0x81),
    record(5, 0, dump.TICK, 0, 0, 5),
    record(5, 10, dump.TIMEOUT_EXPIRED, 0, 1, 5),
    record(5, 20, dump.TASK_SWITCH, 1, 0, 1, 0, 1),
    record(5, 30, dump.INTERRUPT_EXIT, 0, 1),
    record(6, 0, dump.IDLE_SLEEP, 0, 1, 3),
]


def scenario_dump(lost=0):
    records = b"".join(SCENARIO)
    return header(len(SCENARIO) + lost, len(SCENARIO)) + records


def threads(trace):
    names = {}
    for e in trace["traceEvents"]:
        if e["ph"] == "M" and e["name"] == "thread_name":
            names[e["tid"]] = e["args"]["name"]
    return names


def slices_on(trace, thread_name, category):
    tid = {v: k for k, v in threads(trace).items()}[thread_name]
    return [e for e in trace["traceEvents"] if e["ph"] == "X" and e["tid"] == tid and e["cat"] == category]


class Converter(unittest.TestCase):
    def setUp(self):
        self.timeline = dump.build_timeline(dump.parse(scenario_dump()))
        # Through text and back, as a viewer would read it.
        self.trace = json.loads(json.dumps(chrome.to_chrome(self.timeline, "test run")))

    def test_one_track_per_task_by_priority_then_interrupts_and_queues(self):
        self.assertEqual(
            sorted(threads(self.trace).values()),
            sorted(["A (priority 2)", "Bee (priority 1)", "interrupts", "queue 5"]))
        order = {e["args"]["sort_index"]: e["tid"] for e in self.trace["traceEvents"]
                 if e["ph"] == "M" and e["name"] == "thread_sort_index"}
        names = threads(self.trace)
        self.assertEqual([names[order[k]] for k in sorted(order)],
                         ["interrupts", "A (priority 2)", "Bee (priority 1)", "queue 5"])

    def test_running_slices_follow_the_switches_with_their_reasons(self):
        a = [(s["ts"], s["ts"] + s["dur"], s["args"]["switched out"]) for s in slices_on(self.trace, "A (priority 2)", "running")]
        bee = [(s["ts"], s["ts"] + s["dur"], s["args"]["switched out"]) for s in slices_on(self.trace, "Bee (priority 1)", "running")]
        self.assertEqual(a, [(10.0, 1120.0, "block on queue 5"), (3530.0, 5020.0, "tick preemption")])
        self.assertEqual(bee, [(1120.0, 3530.0, "interrupt preemption"), (5020.0, 6000.0, "end of trace")])
        first = slices_on(self.trace, "A (priority 2)", "running")[0]
        self.assertEqual(first["args"]["switched in"], "start")
        self.assertEqual(first["args"]["next"], "Bee")

    def test_interrupts_become_slices_from_entry_to_exit(self):
        irq = [(s["name"], s["ts"], s["dur"]) for s in slices_on(self.trace, "interrupts", "interrupt")]
        self.assertEqual(irq, [("line 2", 3500.0, 20.0), ("chained clock", 4000.0, 5.0), ("tick 5", 5000.0, 30.0)])

    def test_queue_events_carry_items_waiting_and_feed_a_counter(self):
        tid = {v: k for k, v in threads(self.trace).items()}["queue 5"]
        marks = [(e["name"], e["args"]["items waiting"]) for e in self.trace["traceEvents"]
                 if e["ph"] == "i" and e["tid"] == tid]
        self.assertEqual(marks, [("block", 0), ("send", 1), ("receive", 0)])
        counters = [e["args"]["items"] for e in self.trace["traceEvents"] if e["ph"] == "C"]
        self.assertEqual(counters, [0, 1, 0])
        send = [e for e in self.trace["traceEvents"] if e["ph"] == "i" and e["name"] == "send"][0]
        self.assertTrue(send["args"]["from interrupt"])

    def test_task_marks_keep_their_arguments(self):
        lent = [e for e in self.trace["traceEvents"] if e["ph"] == "i" and e["name"] == "priority lent"]
        self.assertEqual(len(lent), 1)
        self.assertEqual(lent[0]["args"], {"priority": 2, "before": 1, "mutex": 9})
        woken = [e for e in self.trace["traceEvents"] if e["ph"] == "i" and e["name"] == "time-out expired"]
        self.assertEqual([e["ts"] for e in woken], [5010.0])

    def test_records_lost_to_the_wrap_are_reported(self):
        timeline = dump.build_timeline(dump.parse(scenario_dump(lost=40)))
        other = chrome.to_chrome(timeline, "test")["otherData"]
        self.assertEqual(other["records lost to the ring's wrap"], 40)
        self.assertEqual(other["records kept"], len(SCENARIO))

    def test_a_trace_that_begins_mid_run_starts_with_the_task_switched_out_first(self):
        # The ring kept only the last records: no creation, no start.
        tail = SCENARIO[-9:]
        timeline = dump.build_timeline(dump.parse(header(100, len(tail)) + b"".join(tail)))
        self.assertEqual([(s.start_us, s.end_us) for s in timeline.running[0]], [(3600.0, 5020.0)])

    def test_times_unfold_the_tick_wrap_and_never_go_back(self):
        records = [record(0xFFFF, 500, dump.IDLE_SLEEP, task=1), record(0, 100, dump.IDLE_WAKE, task=1, wrap=1),
                   record(0, 50, dump.IDLE_SLEEP, task=1, wrap=1)]
        parsed = dump.parse(header(3, 3) + b"".join(records))
        self.assertEqual([r.time_us for r in parsed.records], [65535500.0, 65536100.0, 65536100.0])

    def test_the_picture_is_svg_with_a_row_per_track_and_a_bar_per_run(self):
        picture = svg.render(self.timeline, 0, 6000, "scenario")
        root = ElementTree.fromstring(picture)
        ns = "{http://www.w3.org/2000/svg}"
        labels = [t.text for t in root.iter(ns + "text")]
        for expected in ("A  (2)", "Bee  (1)", "interrupts", "queue 5", "scenario"):
            self.assertIn(expected, labels)
        bars = [r for r in root.iter(ns + "rect") if r.find(ns + "title") is not None]
        running = [r for r in bars if r.find(ns + "title").text.startswith(("A ", "Bee "))]
        self.assertEqual(len(running), 4)

    def test_a_window_shows_only_what_falls_in_it(self):
        root = ElementTree.fromstring(svg.render(self.timeline, 3400, 3700, "window"))
        ns = "{http://www.w3.org/2000/svg}"
        titles = [r.find(ns + "title").text for r in root.iter(ns + "rect") if r.find(ns + "title") is not None]
        self.assertTrue(any(t.startswith("A 3.530") for t in titles), titles)
        self.assertFalse(any(t.startswith("A 0.010") for t in titles), titles)


class BadInput(unittest.TestCase):
    def test_what_is_not_a_dump_is_refused(self):
        cases = {
            "empty": b"",
            "bad magic": b"NOTATRAC" + scenario_dump()[8:],
            "truncated": scenario_dump()[:-5],
            "unknown version": scenario_dump()[:8] + struct.pack("<H", 9) + scenario_dump()[10:],
            "no clock rate": header(0, 0, clocks=0),
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(dump.DumpError):
                    dump.parse(data)

    def test_the_command_fails_with_a_message_on_a_bad_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.bin")
            with open(path, "wb") as f:
                f.write(b"nothing")
            self.assertEqual(convert.main([path, "--json", os.path.join(folder, "out.json")]), 1)
            self.assertFalse(os.path.exists(os.path.join(folder, "out.json")))


if __name__ == "__main__":
    unittest.main()
