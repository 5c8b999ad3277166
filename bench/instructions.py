"""Instructions per call, counted by valgrind over every thread of a client's process.

Each workload runs in two processes that differ only in the number of calls made after the
warm-up, so start-up, imports and the warm-up cancel: (I(n2) - I(n1)) / (n2 - n1). A counted
query also reads each match's id, score and metadata, as its caller would. The counts are
of user-space instructions as valgrind executes them; glibc's `rep movsb` copies (which its
memcpy takes for sizes of some KiB up to about the cache's size) count one instruction per byte
moved, since valgrind steps such a copy byte by byte. Runs agree within a fraction of a percent,
so these are the figures to steer by where wall-clock time is too noisy.
"""
import re
import tempfile

CALLS = {"upsert": (1, 2), "query": (20, 120)}
# A fixed string-hash seed: with a random one, the dicts' layouts alone move a query's count by
# up to 8% from one process to the next.
COUNTER = ["env", "PYTHONHASHSEED=0", "valgrind", "--tool=cachegrind", "--cache-sim=no",
           "--cachegrind-out-file=/dev/null"]
I_REFS = re.compile(r"^==\d+== I\s+refs:\s+([\d,]+)\s*$", re.MULTILINE)


def counted(run, client, key, calls):
    with tempfile.NamedTemporaryFile(prefix="bench-count-", suffix=".txt") as log:
        run(client, "count", "--workload", key, "--calls", str(calls),
            tracer=[*COUNTER, f"--log-file={log.name}"])
        found = I_REFS.search(open(log.name).read())
    if not found:
        raise RuntimeError(f"valgrind gave no instruction count for {client} {key}")
    return int(found.group(1).replace(",", ""))


def per_call(run, client, key):
    """Instructions per call of one workload; `run` is Children.run."""
    few, many = CALLS[key.split("_")[0]]
    return (counted(run, client, key, many) - counted(run, client, key, few)) / (many - few)
