#!/usr/bin/env python3
"""Turns a tick86 trace dump into Chrome trace-event JSON and an SVG picture.

    convert.py DUMP [--json OUT.json] [--svg OUT.svg] [--from TICK] [--to TICK]
               [--title TEXT] [--process NAME]

The JSON opens in Perfetto's UI (https://ui.perfetto.dev, "Open trace file")
and in chrome://tracing. The picture shows the window from --from to --to,
in ticks (default: the whole trace).
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import chrome  # noqa: E402
import dump  # noqa: E402
import svg  # noqa: E402


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dump")
    parser.add_argument("--json", help="write the Chrome trace-event JSON here")
    parser.add_argument("--svg", help="write the picture here")
    parser.add_argument("--from", dest="from_tick", type=float, default=None, help="window start, in ticks")
    parser.add_argument("--to", dest="to_tick", type=float, default=None, help="window end, in ticks")
    parser.add_argument("--title", default=None)
    parser.add_argument("--process", default="tick86", help="process name shown in the JSON")
    args = parser.parse_args(argv)

    try:
        trace = dump.read(args.dump)
    except (OSError, dump.DumpError) as error:
        print("convert.py: %s: %s" % (args.dump, error), file=sys.stderr)
        return 1
    timeline = dump.build_timeline(trace)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(chrome.to_chrome(timeline, args.process), f)
    if args.svg:
        us_per_tick = 1e6 / trace.ticks_per_second
        start = args.from_tick * us_per_tick if args.from_tick is not None else 0.0
        end = args.to_tick * us_per_tick if args.to_tick is not None else timeline.end_us
        title = args.title or "%s: ticks %g to %g" % (args.process, start / us_per_tick, end / us_per_tick)
        with open(args.svg, "w") as f:
            f.write(svg.render(timeline, start, end, title))
    lost = trace.records_lost
    print("%s: %d records%s" % (args.dump, len(trace.records), ", %d older ones lost to the ring's wrap" % lost if lost else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
