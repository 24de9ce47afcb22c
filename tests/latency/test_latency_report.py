"""The figures of `make latency`: percentiles by nearest rank, the
histogram's bins and picture, and the report read from sample files made
here."""

import io
import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from contextlib import redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "latency"))

import histogram  # noqa: E402
import report  # noqa: E402
import stats  # noqa: E402


class Percentiles(unittest.TestCase):
    def test_nearest_rank_of_known_samples(self):
        cases = [
            # samples, percentile, expected
            (list(range(1, 10001)), 50, 5000),
            (list(range(1, 10001)), 99, 9900),
            (list(range(1, 10001)), 99.9, 9990),
            (list(range(1, 10001)), 100, 10000),
            (list(range(1, 1001)), 99.9, 999),
            ([1, 2, 3, 4], 50, 2),  # the lower of the middle two
            ([1, 2, 3], 50, 2),
            ([7], 99.9, 7),
            ([10, 20], 0.001, 10),
        ]
        for samples, p, expected in cases:
            with self.subTest(n=len(samples), p=p):
                self.assertEqual(stats.percentile(samples, p), expected)

    def test_a_single_late_sample_is_the_maximum_and_above_the_999th(self):
        samples = [100] * 9999 + [50000]
        figures = stats.summary(samples)
        self.assertEqual(figures["max"], 50000)
        self.assertEqual(figures["p999"], 100)
        # Eleven late ones out of 10 000 reach the 99.9th percentile.
        figures = stats.summary([100] * 9989 + [50000] * 11)
        self.assertEqual(figures["p999"], 50000)

    def test_summary_sorts_its_samples(self):
        figures = stats.summary([9, 3, 7, 1, 5])
        self.assertEqual((figures["count"], figures["min"], figures["median"], figures["max"]), (5, 1, 5, 9))

    def test_no_samples_and_percentiles_outside_the_range_are_refused(self):
        with self.assertRaises(ValueError):
            stats.percentile([], 50)
        for p in (0, -1, 100.5):
            with self.subTest(p=p), self.assertRaises(ValueError):
                stats.percentile([1, 2], p)


class Bins(unittest.TestCase):
    def test_edges_and_counts(self):
        bins = stats.log_bins([1, 9.99, 10, 11, 100, 0.2], per_decade=1, floor=1)
        self.assertEqual([count for _, _, count in bins], [3, 2, 1])
        low, high, _ = bins[1]
        self.assertAlmostEqual(low, 10)
        self.assertAlmostEqual(high, 100)

    def test_empty_and_bad_bins(self):
        self.assertEqual(stats.log_bins([], 20, 1), [])
        with self.assertRaises(ValueError):
            stats.log_bins([1], 0, 1)
        with self.assertRaises(ValueError):
            stats.log_bins([1], 20, 0)


class Picture(unittest.TestCase):
    def test_one_line_and_one_legend_row_per_series(self):
        svg = histogram.render([("a", [10, 20, 30, 5000]), ("b", [15, 15, 16])], "Title", "µs late")
        root = ElementTree.fromstring(svg)
        ns = "{http://www.w3.org/2000/svg}"
        self.assertEqual(len(root.findall(ns + "polyline")), 2)
        texts = [t.text for t in root.iter(ns + "text")]
        self.assertIn("a: median 20, 99.9 % 5000, max 5000 µs", texts)
        self.assertIn("b: median 15, 99.9 % 16, max 16 µs", texts)

    def test_nothing_to_draw_is_refused(self):
        with self.assertRaises(ValueError):
            histogram.render([("empty", [])], "Title", "µs")


class Report(unittest.TestCase):
    def test_table_and_pictures_from_sample_files(self):
        with tempfile.TemporaryDirectory() as folder:
            def write(name, values):
                with open(os.path.join(folder, name), "w") as f:
                    f.write("".join("%d\n" % v for v in values))

            write("host-tick-none-kernel.txt", [20000, 30000, 40000, 1500000])
            write("host-tick-none-reference.txt", [10000] * 4)
            write("pc-timer-idle.txt", [100, 100, 119, 1193])
            markdown = os.path.join(folder, "table.md")
            with redirect_stdout(io.StringIO()):
                self.assertEqual(report.main([folder, "--svg-dir", folder, "--markdown", markdown]), 0)
            with open(markdown) as f:
                table = f.read()
            self.assertIn("| tick, task_delay_periodic(1); no load; kernel task, from due time | 4 | "
                          "20.0 | 30.0 | 1500.0 | 1500.0 | 1500.0 |", table)
            self.assertIn("| tick, task_delay_periodic(1); no load; pthread clock_nanosleep | 4 | "
                          "10.0 | 10.0 | 10.0 | 10.0 | 10.0 |", table)
            # Timer clocks, and in brackets microseconds (1193 clocks: 1 ms).
            self.assertIn("| timer, idle tasks | 4 | 100 (84) | 100 (84) | 1193 (1000) | 1193 (1000) | 1193 (1000) |",
                          table)
            self.assertTrue(os.path.exists(os.path.join(folder, "latency-host-tick.svg")))
            self.assertTrue(os.path.exists(os.path.join(folder, "latency-pc-timer.svg")))
            self.assertFalse(os.path.exists(os.path.join(folder, "latency-host-line.svg")))

    def test_a_folder_without_samples_fails(self):
        with tempfile.TemporaryDirectory() as folder, redirect_stdout(io.StringIO()):
            self.assertEqual(report.main([folder]), 1)


if __name__ == "__main__":
    unittest.main()
