"""A picture of a window of a timeline, as SVG: one row per task (highest
priority on top) with its running stretches, a row for the interrupts the
trace kept, a row per queue, and a time axis in ticks."""

from xml.sax.saxutils import escape

LABEL_WIDTH = 150
PLOT_WIDTH = 900
RIGHT_MARGIN = 30
ROW_HEIGHT = 30
BAR_HEIGHT = 16
TOP = 44
FONT = "DejaVu Sans, Verdana, sans-serif"

TASK_COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#17becf", "#bcbd22"]
IDLE_COLOUR = "#b0b0b0"
INTERRUPT_COLOURS = {
    "tick": "#555555",
    "chained clock": "#e6a23c",
    "line": "#9467bd",
}
INTERRUPT_LEGEND = {
    "tick": "tick that woke or switched a task",
    "chained clock": "old clock handler",
    "line": "interrupt line",
}
QUEUE_MARK_COLOURS = {
    "send": "#2ca02c",
    "receive": "#1f77b4",
    "block": "#d62728",
    "time-out": "#000000",
}
# Smallest width drawn, so a stretch of a few microseconds in a window of
# seconds still shows.
MIN_BAR_PX = 2.0


def _nice_step(span_ticks):
    for step in (0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 20, 25, 50, 100, 250, 500, 1000, 2000, 5000, 10000):
        if span_ticks / step <= 10:
            return step
    return 10 ** len(str(int(span_ticks)))


def _format_tick(value):
    if abs(value - round(value)) < 1e-9:
        return "%d" % round(value)
    return ("%.3f" % value).rstrip("0").rstrip(".")


def render(timeline, from_us, to_us, title):
    us_per_tick = 1e6 / timeline.dump.ticks_per_second
    span = max(to_us - from_us, 1e-9)

    def x(t):
        return LABEL_WIDTH + (min(max(t, from_us), to_us) - from_us) / span * PLOT_WIDTH

    tasks = timeline.ordered_tasks()
    queues = sorted(timeline.queue_levels)
    rows = len(tasks) + 1 + len(queues)
    axis_y = TOP + rows * ROW_HEIGHT + 6
    height = axis_y + 62
    width = LABEL_WIDTH + PLOT_WIDTH + RIGHT_MARGIN
    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" font-family="%s" font-size="12">'
        % (width, height, width, height, FONT),
        '<rect width="100%" height="100%" fill="white"/>',
        '<text x="%d" y="24" font-size="15" font-weight="bold">%s</text>' % (LABEL_WIDTH, escape(title)),
    ]

    # Grid and axis: in ticks, or for a window shorter than two ticks in
    # microseconds after the tick it starts in.
    span_ticks = span / us_per_tick
    if span_ticks < 2:
        origin_tick = int(from_us // us_per_tick)
        origin_us = origin_tick * us_per_tick
        unit_us = 1.0
        axis_title = "microseconds after the start of tick %d" % origin_tick
    else:
        origin_us = 0.0
        unit_us = us_per_tick
        axis_title = "tick (1 tick = %s ms)" % _format_tick(1000 / timeline.dump.ticks_per_second)
    step = _nice_step(span / unit_us)
    first = (from_us - origin_us) / unit_us
    k = int(first / step)
    if k * step < first - 1e-9:
        k += 1
    while k * step <= (to_us - origin_us) / unit_us + 1e-9:
        gx = x(origin_us + k * step * unit_us)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#e4e4e4"/>' % (gx, TOP - 4, gx, axis_y))
        out.append('<text x="%.1f" y="%d" text-anchor="middle" fill="#333">%s</text>' % (gx, axis_y + 16, _format_tick(k * step)))
        k += 1
    out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#333"/>' % (LABEL_WIDTH, axis_y, LABEL_WIDTH + PLOT_WIDTH, axis_y))
    out.append('<text x="%d" y="%d" text-anchor="middle" fill="#333">%s</text>'
               % (LABEL_WIDTH + PLOT_WIDTH // 2, axis_y + 34, axis_title))

    def row_label(row, text):
        y = TOP + row * ROW_HEIGHT + ROW_HEIGHT // 2 + 4
        out.append('<text x="%d" y="%d" text-anchor="end">%s</text>' % (LABEL_WIDTH - 10, y, escape(text)))

    def bar(row, start, end, colour, tooltip):
        if end < from_us or start > to_us:
            return
        x0, x1 = x(start), x(end)
        if x1 - x0 < MIN_BAR_PX:
            # Kept inside the plot: a run at the window's very end still shows.
            x0 = min(x0, LABEL_WIDTH + PLOT_WIDTH - MIN_BAR_PX)
            x1 = x0 + MIN_BAR_PX
        y = TOP + row * ROW_HEIGHT + (ROW_HEIGHT - BAR_HEIGHT) // 2
        out.append('<rect x="%.2f" y="%d" width="%.2f" height="%d" fill="%s"><title>%s</title></rect>'
                   % (x0, y, x1 - x0, BAR_HEIGHT, colour, escape(tooltip)))

    def triangle(row, t, colour, tooltip, down=False):
        if t < from_us or t > to_us:
            return
        cx = x(t)
        y = TOP + row * ROW_HEIGHT + (ROW_HEIGHT - BAR_HEIGHT) // 2
        points = (
            "%.1f,%d %.1f,%d %.1f,%d" % (cx - 4, y - 6, cx + 4, y - 6, cx, y)
            if down else
            "%.1f,%d %.1f,%d %.1f,%d" % (cx - 4, y + BAR_HEIGHT + 6, cx + 4, y + BAR_HEIGHT + 6, cx, y + BAR_HEIGHT)
        )
        out.append('<polygon points="%s" fill="%s"><title>%s</title></polygon>' % (points, colour, escape(tooltip)))

    for row, task in enumerate(tasks):
        colour = IDLE_COLOUR if task.priority == 0 else TASK_COLOURS[row % len(TASK_COLOURS)]
        row_label(row, "%s  (%d)" % (task.name, task.priority))
        for s in timeline.running[task.id]:
            tooltip = "%s %.3f-%.3f ms: in by %s, out by %s" % (
                task.name, s.start_us / 1000, s.end_us / 1000, s.args.get("switched in"), s.args.get("switched out"))
            bar(row, s.start_us, s.end_us, colour, tooltip)
        for m in timeline.task_marks[task.id]:
            if m.kind == "wake":
                triangle(row, m.time_us, "#222", "%s at %.3f ms" % (m.name, m.time_us / 1000), down=True)
            elif m.kind == "priority":
                triangle(row, m.time_us, "#ff7f0e", "%s: %d -> %d" % (m.name, m.args["before"], m.args["priority"]))

    irow = len(tasks)
    row_label(irow, "interrupts")
    for s in timeline.interrupts:
        colour = INTERRUPT_COLOURS.get(s.args["source"], "#555555")
        bar(irow, s.start_us, s.end_us, colour, "%s at %.3f ms" % (s.name, s.start_us / 1000))

    for offset, number in enumerate(queues):
        row = irow + 1 + offset
        row_label(row, "queue %d" % number)
        levels = timeline.queue_levels[number]
        peak = max([items for _, items in levels] + [1])
        base = TOP + row * ROW_HEIGHT + ROW_HEIGHT - 6
        scale = (ROW_HEIGHT - 10) / peak
        points = []
        level = 0
        points.append((x(from_us), base))
        for t, items in levels:
            if t < from_us:
                level = items
                points[-1] = (x(from_us), base - level * scale)
                continue
            if t > to_us:
                break
            points.append((x(t), base - level * scale))
            level = items
            points.append((x(t), base - level * scale))
        points.append((x(to_us), base - level * scale))
        out.append('<polyline fill="none" stroke="#999" points="%s"/>' % " ".join("%.1f,%.1f" % p for p in points))
        for m in timeline.queue_marks[number]:
            if from_us <= m.time_us <= to_us:
                colour = QUEUE_MARK_COLOURS.get(m.name, "#444")
                out.append('<circle cx="%.1f" cy="%d" r="3" fill="%s"><title>%s: %d waiting</title></circle>'
                           % (x(m.time_us), base - 4, colour, escape(m.name), m.args["items waiting"]))

    # Legend.
    ly = height - 12
    lx = LABEL_WIDTH
    out.append('<rect x="%d" y="%d" width="14" height="10" fill="%s"/>' % (lx, ly - 9, TASK_COLOURS[0]))
    out.append('<text x="%d" y="%d">running</text>' % (lx + 18, ly))
    lx += 90
    out.append('<polygon points="%d,%d %d,%d %d,%d" fill="#222"/>' % (lx, ly - 9, lx + 8, ly - 9, lx + 4, ly - 1))
    out.append('<text x="%d" y="%d">delay or time-out expired</text>' % (lx + 14, ly))
    lx += 190
    sources = {s.args["source"] for s in timeline.interrupts
               if s.end_us >= from_us and s.start_us <= to_us} | {"tick"}
    for source in ("tick", "chained clock", "line"):
        if source not in sources:
            continue
        out.append('<rect x="%d" y="%d" width="4" height="10" fill="%s"/>' % (lx, ly - 9, INTERRUPT_COLOURS[source]))
        out.append('<text x="%d" y="%d">%s</text>' % (lx + 10, ly, INTERRUPT_LEGEND[source]))
        lx += 20 + 7 * len(INTERRUPT_LEGEND[source])
    if queues:
        for name in ("send", "receive", "block", "time-out"):
            out.append('<circle cx="%d" cy="%d" r="3" fill="%s"/>' % (lx + 3, ly - 4, QUEUE_MARK_COLOURS[name]))
            out.append('<text x="%d" y="%d">%s</text>' % (lx + 10, ly, name))
            lx += 70
    out.append("</svg>")
    return "\n".join(out) + "\n"
