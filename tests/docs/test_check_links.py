#!/usr/bin/env python3
"""The link checker itself: on a small tree of its own it finds each kind of
broken link and passes the good ones, so a pass of check_links.py on the
real pages means something."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_links  # noqa: E402

README = """# Title

[good file](docs/page.md), [good heading](docs/page.md#calls-at-the-edges-and-misuse),
[good here](#the-api-at-a-glance), ![picture](docs/picture.png), [web](https://example.org/x),
[folder](docs/), [second of a name](docs/page.md#notes-1)

## The API at a glance

[missing file](docs/none.md) and [missing heading](docs/page.md#no-such-heading)
[not here](#nowhere) `[in code](docs/none.md)`

```
[in a block](docs/none.md)
```
"""

PAGE = """# Page

## Calls at the edges, and misuse

## Notes

## Notes

[up](../README.md#title), [outside](../../elsewhere.md)
"""

EXPECTED = {
    "README.md:9: docs/none.md (no such file)",
    "README.md:9: docs/page.md#no-such-heading (no such heading)",
    "README.md:10: #nowhere (no such heading)",
    "docs/page.md:9: ../../elsewhere.md (outside the tree)",
}


class LinkChecker(unittest.TestCase):
    def test_finds_every_broken_link_and_only_those(self):
        with tempfile.TemporaryDirectory() as top:
            root = os.path.join(top, "tree")
            os.makedirs(os.path.join(root, "docs"))
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write(README)
            with open(os.path.join(root, "docs", "page.md"), "w") as f:
                f.write(PAGE)
            open(os.path.join(root, "docs", "picture.png"), "w").close()
            self.assertEqual(set(check_links.broken_links(root)), EXPECTED)

    def test_anchors_as_the_renderer_makes_them(self):
        cases = [
            ("The API at a glance", "the-api-at-a-glance"),
            ("In `make test` and `make soak`", "in-make-test-and-make-soak"),
            ("Calls at their edges, and misuse", "calls-at-their-edges-and-misuse"),
            ("Vectors 80h and 81h shared with a resident program", "vectors-80h-and-81h-shared-with-a-resident-program"),
            ("Stack overflow: always on", "stack-overflow-always-on"),
            ("The PC's checked build", "the-pcs-checked-build"),
            ("[serial.md](serial.md) figures", "serialmd-figures"),
        ]
        for heading, expected in cases:
            self.assertEqual(check_links.anchor(heading), expected, heading)


if __name__ == "__main__":
    unittest.main()
