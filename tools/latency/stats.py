"""The figures of a latency run: percentiles by nearest rank and the
logarithmic bins of the histograms.

The p-th percentile of n samples is the smallest sample that at least p %
of them do not exceed: the sample of rank ceil(p / 100 * n) in ascending
order. So the median of an even count is the lower of the middle two, the
99.9th of 10 000 samples is the 9990th smallest, and every figure is a
value that was measured, never one interpolated between two.
"""

import math

# The figures of a row, in order, with their headings.
FIGURES = [("min", "min"), ("median", "median"), ("p99", "99 %"), ("p999", "99.9 %"), ("max", "max")]


def percentile(ordered, p):
    """The p-th percentile (0 < p <= 100) of samples sorted ascending."""
    if not ordered:
        raise ValueError("no samples")
    if not 0 < p <= 100:
        raise ValueError("percentile %r outside (0, 100]" % (p,))
    # The rank in exact arithmetic: 99.9 / 100 * 10000 must be 9990, not
    # the 9990.000000000002 that floating point gives and ceil rounds up.
    rank = math.ceil(round(p * len(ordered) * 1000) / 100000)
    return ordered[max(rank, 1) - 1]


def summary(samples):
    """min, median, 99th and 99.9th percentile, max and count of samples."""
    ordered = sorted(samples)
    return {
        "count": len(ordered),
        "min": ordered[0] if ordered else None,
        "median": percentile(ordered, 50),
        "p99": percentile(ordered, 99),
        "p999": percentile(ordered, 99.9),
        "max": ordered[-1],
    }


def log_bins(samples, per_decade, floor):
    """Counts in bins of equal width on a logarithmic axis: bin k holds the
    samples from floor * 10 ** (k / per_decade) up to the next edge.
    Samples below floor count in the first bin. Gives [(low, high, count)]
    from the first bin to the last one holding a sample."""
    if per_decade < 1 or floor <= 0:
        raise ValueError("bins need a positive floor and at least one per decade")
    counts = {}
    for value in samples:
        k = 0 if value <= floor else int(math.floor(math.log10(value / floor) * per_decade + 1e-9))
        counts[k] = counts.get(k, 0) + 1
    if not counts:
        return []
    edge = lambda k: floor * 10 ** (k / per_decade)  # noqa: E731
    return [(edge(k), edge(k + 1), counts.get(k, 0)) for k in range(max(counts) + 1)]
