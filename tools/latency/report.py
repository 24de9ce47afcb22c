#!/usr/bin/env python3
"""Turns the samples of `make latency` into its table and its pictures.

    report.py FOLDER [--svg-dir DIR] [--markdown FILE]

FOLDER holds what the host program (bench/latency) and the PC's
LATENCY.COM left there: host-SOURCE-LOAD-SERIES.txt, one lateness in
nanoseconds per line, and pc-CASE.txt, one latency in timer clocks per
line. The table goes to standard output (and, as Markdown, to FILE); one
histogram per host wake source and per PC case goes to DIR as SVG.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import histogram  # noqa: E402
import stats  # noqa: E402

PIT_HZ = 1193182
CLOCK_US = 1e6 / PIT_HZ

HOST_SOURCES = [("tick", "tick, task_delay_periodic(1)"), ("line", "device line, queue_send_from_interrupt")]
HOST_LOADS = [("none", "no load"), ("hog", "hog on every core")]
HOST_SERIES = [
    ("kernel", "kernel task, from due time"),
    ("from-raise", "kernel task, from the raise"),
    ("reference", "pthread clock_nanosleep"),
]
PC_CASES = [
    ("timer-idle", "timer, idle tasks"),
    ("timer-busy", "timer, queue ping-pong below"),
    ("line-idle", "device line (IRQ 8), idle tasks"),
    ("line-busy", "device line (IRQ 8), queue ping-pong below"),
    ("entry-timer-idle", "timer's edge to the processor taking the tick, idle tasks"),
    ("entry-timer-busy", "timer's edge to the processor taking the tick, queue ping-pong below"),
]


def read_samples(path):
    with open(path) as f:
        return [int(line) for line in f if line.strip()]


def host_rows(folder):
    rows = []
    for source, source_name in HOST_SOURCES:
        for load, load_name in HOST_LOADS:
            for series, series_name in HOST_SERIES:
                path = os.path.join(folder, "host-%s-%s-%s.txt" % (source, load, series))
                if os.path.exists(path):
                    samples = read_samples(path)
                    rows.append((source, load, series, "%s; %s; %s" % (source_name, load_name, series_name), samples))
    return rows


def pc_rows(folder):
    rows = []
    for case, name in PC_CASES:
        path = os.path.join(folder, "pc-%s.txt" % case)
        if os.path.exists(path):
            rows.append((case, name, read_samples(path)))
    return rows


def host_table(rows):
    lines = ["| host wake-up; load; series | samples | " + " | ".join(h for _, h in stats.FIGURES) + " |",
             "|---|---:|" + "---:|" * len(stats.FIGURES)]
    for _, _, _, name, samples in rows:
        figures = stats.summary(samples)
        cells = ["%.1f" % (figures[key] / 1000.0) for key, _ in stats.FIGURES]
        lines.append("| %s | %d | %s |" % (name, figures["count"], " | ".join(cells)))
    return lines


def pc_table(rows):
    lines = ["| PC case | samples | " + " | ".join(h for _, h in stats.FIGURES) + " |",
             "|---|---:|" + "---:|" * len(stats.FIGURES)]
    for _, name, samples in rows:
        figures = stats.summary(samples)
        cells = ["%d (%.0f)" % (figures[key], figures[key] * CLOCK_US) for key, _ in stats.FIGURES]
        lines.append("| %s | %d | %s |" % (name, figures["count"], " | ".join(cells)))
    return lines


def host_pictures(rows, svg_dir):
    written = []
    for source, source_name in HOST_SOURCES:
        series = [("%s, %s" % ("kernel" if s == "kernel" else "pthread", dict(HOST_LOADS)[load]), samples)
                  for src, load, s, _, samples in rows if src == source and s in ("kernel", "reference")]
        if series:
            path = os.path.join(svg_dir, "latency-host-%s.svg" % source)
            title = "Hosted port, 1 ms wake-ups by the %s: lateness against the due time" % source_name.split(",")[0]
            with open(path, "w") as f:
                f.write(histogram.render(series, title, "µs late", scale=1000.0))
            written.append(path)
    return written


def pc_pictures(rows, svg_dir):
    written = []
    for kind, title in (("timer", "the timer's interrupt (IRQ 0)"), ("line", "the device line's interrupt (IRQ 8)")):
        series = [(name.split(", ", 1)[1], samples) for case, name, samples in rows if case.startswith(kind + "-")]
        if series:
            path = os.path.join(svg_dir, "latency-pc-%s.svg" % kind)
            full = "PC in DOSBox: from %s to the woken task" % title
            with open(path, "w") as f:
                f.write(histogram.render(series, full, "timer clocks (0.838 µs)", short_unit="clocks"))
            written.append(path)
    return written


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--svg-dir")
    parser.add_argument("--markdown")
    args = parser.parse_args(argv)
    host = host_rows(args.folder)
    pc = pc_rows(args.folder)
    if not host and not pc:
        print("report.py: no samples in %s" % args.folder, file=sys.stderr)
        return 1
    lines = []
    if host:
        lines += ["Host, microseconds late:", ""] + host_table(host) + [""]
    if pc:
        lines += ["PC, timer clocks (microseconds):", ""] + pc_table(pc) + [""]
        entries = [samples for case, _, samples in pc if case.startswith("entry-")]
        if entries:
            everything = [s for samples in entries for s in samples]
            spread = max(everything) - min(everything)
            lines += ["Longest wait of a tick for interrupts to be enabled (entry max - min): %d clocks (%.0f us)"
                      % (spread, spread * CLOCK_US), ""]
    text = "\n".join(lines)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    if args.svg_dir:
        os.makedirs(args.svg_dir, exist_ok=True)
        for path in host_pictures(host, args.svg_dir) + pc_pictures(pc, args.svg_dir):
            print("picture: %s" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
