"""A latency histogram as SVG: one step line per series over a logarithmic
time axis (so the median and the worst case both show), counts on a
logarithmic axis (so a single late wake-up shows next to thousands), and
each series' median, 99.9th percentile and maximum in the legend."""

import math
from xml.sax.saxutils import escape

import stats

WIDTH = 900
HEIGHT = 420
LEFT = 70
RIGHT = 20
TOP = 44
BOTTOM = 60
FONT = "DejaVu Sans, Verdana, sans-serif"
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#8c564b", "#e377c2"]
BINS_PER_DECADE = 20
FINE_BINS_PER_DECADE = 100
LEGEND_ROW = 18


def _decade_ticks(low, high):
    """Axis marks at 1, 2 and 5 times each power of ten in [low, high]."""
    marks = []
    power = math.floor(math.log10(low))
    while 10 ** power <= high:
        for step in (1, 2, 5):
            value = step * 10 ** power
            if low <= value <= high:
                marks.append(value)
        power += 1
    return marks


def _step_below(value):
    """The largest 1, 2 or 5 times a power of ten not above value."""
    power = 10 ** math.floor(math.log10(max(value, 1e-3)))
    return max(step * power for step in (1, 2, 5) if step * power <= max(value, 1e-3))


def _format(value):
    return ("%.3f" % value).rstrip("0").rstrip(".") if value < 10 else "%d" % round(value)


def render(series, title, unit, scale=1.0, short_unit=None):
    """series: [(label, samples)]; samples are divided by scale to give
    values in unit (the legend says short_unit, by default unit's first
    word). The axis begins at the 1-2-5 step just below the smallest
    sample."""
    scaled = [(label, [s / scale for s in samples]) for label, samples in series if samples]
    if not scaled:
        raise ValueError("nothing to draw")
    smallest = min(min(values) for _, values in scaled)
    largest = max(max(values) for _, values in scaled)
    floor = _step_below(smallest)
    x_high = floor * 10 ** (math.ceil(math.log10(max(largest, floor * 1.01) / floor) * 4) / 4)
    # Finer bins when the samples span less than a decade and a half.
    per_decade = BINS_PER_DECADE if math.log10(largest / floor) >= 1.5 else FINE_BINS_PER_DECADE
    most = max(max(c for _, _, c in stats.log_bins(values, per_decade, floor)) for _, values in scaled)
    y_high = 10 ** math.ceil(math.log10(max(most, 2)))
    height = HEIGHT + LEGEND_ROW * len(scaled)
    plot_w = WIDTH - LEFT - RIGHT
    plot_h = HEIGHT - TOP - BOTTOM

    def x(value):
        return LEFT + math.log10(max(value, floor) / floor) / math.log10(x_high / floor) * plot_w

    def y(count):
        # Empty bins sit on the base line; one sample is a visible step.
        level = 0 if count <= 0 else (math.log10(count) + 0.3) / (math.log10(y_high) + 0.3)
        return TOP + plot_h - level * plot_h

    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="%s" font-size="12">'
        % (WIDTH, height, FONT),
        '<rect width="100%" height="100%" fill="white"/>',
        '<text x="%d" y="24" font-size="15" font-weight="bold">%s</text>' % (LEFT, escape(title)),
    ]
    for mark in _decade_ticks(floor, x_high):
        px = x(mark)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#e0e0e0"/>' % (px, TOP, px, TOP + plot_h))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>' % (px, TOP + plot_h + 16, _format(mark)))
    count = 1
    while count <= y_high:
        py = y(count)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#e0e0e0"/>' % (LEFT, py, LEFT + plot_w, py))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%d</text>' % (LEFT - 6, py + 4, count))
        count *= 10
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#444"/>' % (LEFT, TOP, plot_w, plot_h))
    out.append('<text x="%d" y="%d" text-anchor="middle">%s (logarithmic)</text>'
               % (LEFT + plot_w / 2, HEIGHT - 18, escape(unit)))
    out.append('<text x="16" y="%d" transform="rotate(-90 16 %d)" text-anchor="middle">samples per bin (%d bins a decade)</text>'
               % (TOP + plot_h / 2, TOP + plot_h / 2, per_decade))
    for i, (label, values) in enumerate(scaled):
        colour = COLOURS[i % len(COLOURS)]
        points = []
        for low, high, c in stats.log_bins(values, per_decade, floor):
            points += ["%.1f,%.1f" % (x(low), y(c)), "%.1f,%.1f" % (x(high), y(c))]
        out.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="1.6"/>' % (" ".join(points), colour))
        figures = stats.summary(values)
        legend = "%s: median %s, 99.9 %% %s, max %s %s" % (
            label, _format(figures["median"]), _format(figures["p999"]), _format(figures["max"]), short_unit or unit.split(" ")[0])
        ly = HEIGHT + 4 + i * LEGEND_ROW
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="3"/>'
                   % (LEFT, ly - 4, LEFT + 20, ly - 4, colour))
        out.append('<text x="%d" y="%d">%s</text>' % (LEFT + 26, ly, escape(legend)))
    out.append("</svg>")
    return "\n".join(out) + "\n"
