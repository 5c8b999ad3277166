"""Counting the system calls that a strace -f log shows between the child's two markers."""
import collections
import re

import child

LINE = re.compile(r"^(?:\d+\s+)?(.*)$")


def window_counts(trace_text):
    """Calls started by any thread between the markers (the markers excluded), by name."""
    counts = collections.Counter()
    inside = False
    for line in trace_text.splitlines():
        call = LINE.match(line).group(1)
        if child.WINDOW_BEGIN in call:
            inside = True
        elif child.WINDOW_END in call:
            return counts
        elif inside and not call.startswith(("<...", "+++", "---")):
            counts[call.split("(", 1)[0]] += 1
    raise RuntimeError("the trace lacks the window markers")
