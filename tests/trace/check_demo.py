#!/usr/bin/env python3
"""The traced demo's timeline: its dump converts, the JSON parses, and it
holds the runs of each task that 2000 ticks of the demo make.

    check_demo.py --program demo_trace FOLDER   (host: runs it first)
    check_demo.py --dump TRACE.BIN FOLDER        (a dump made elsewhere)

In ticks 0 to 2000 "Task 1" prints at 0, 1000 and 2000 (3 runs) and
"Task 2" every 250 ticks (9 runs); "Stopper" runs at 0 and at 2000; "IDLE"
runs after every burst but the last (8 runs); the tick that ends each
delay shows on the interrupt track.
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = os.path.join(HERE, "..", "..", "tools", "trace", "convert.py")

EXPECTED_RUNS = {"Task 1": 3, "Task 2": 9, "Stopper": 2, "IDLE": 8}
# Ticks 250, 500, ..., 2000 each end a delay.
EXPECTED_WAKING_TICKS = 8


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("--program", "--dump"):
        print(__doc__)
        return 2
    mode, path, folder = sys.argv[1:]
    os.makedirs(folder, exist_ok=True)
    dump = os.path.join(folder, "trace.bin")
    if mode == "--program":
        run = subprocess.run([path, dump], stdout=subprocess.PIPE, timeout=60)
        if run.returncode != 0:
            fail("%s ended with status %d" % (path, run.returncode))
        lines = run.stdout.decode().splitlines()
        if lines.count("Task 2 is running ....") != 9:
            fail("the demo printed %r" % lines)
    else:
        dump = path
    out = os.path.join(folder, "trace.json")
    picture = os.path.join(folder, "trace.svg")
    subprocess.run([sys.executable, CONVERT, dump, "--json", out, "--svg", picture, "--to", "2000"], check=True)
    with open(out) as f:
        trace = json.load(f)

    names = {}
    for e in trace["traceEvents"]:
        if e["ph"] == "M" and e["name"] == "thread_name":
            names[e["tid"]] = e["args"]["name"]
    runs = {}
    for e in trace["traceEvents"]:
        if e["ph"] == "X" and e.get("cat") == "running":
            task = names[e["tid"]].rsplit(" (priority", 1)[0]
            runs[task] = runs.get(task, 0) + 1
            for key in ("switched in", "switched out"):
                if key not in e["args"]:
                    fail("a run of %s has no %r argument" % (task, key))
    if runs != EXPECTED_RUNS:
        fail("runs per task %r, expected %r" % (runs, EXPECTED_RUNS))
    ticks = [e for e in trace["traceEvents"] if e["ph"] == "X" and e.get("cat") == "interrupt" and e["name"].startswith("tick")]
    if len(ticks) != EXPECTED_WAKING_TICKS:
        fail("%d ticks woke or switched a task, expected %d" % (len(ticks), EXPECTED_WAKING_TICKS))
    lost = trace["otherData"]["records lost to the ring's wrap"]
    if lost != 0:
        fail("%d records lost: the ring is too small for the demo's run" % lost)
    print("PASS: runs per task %r, %d waking ticks" % (runs, len(ticks)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
