"""The benchmark's figures as a table: larkspan, the peer, their ratio and the targets."""
import math
import statistics

import workload

WORKLOADS = [  # key, title, unit, CPU ratio target, latency ratio target (queries only)
    ("upsert_lists", "upsert 1,000 × 1,536, values as lists", "ms", 0.20, None),
    ("upsert_numpy", "upsert 1,000 × 1,536, values as numpy float32 rows", "ms", 0.05, None),
    ("query_lists", "query top_k=10 with metadata, vector as a list", "µs", 0.33, 1.0),
    ("query_numpy", "query top_k=10 with metadata, vector as a numpy row", "µs", 0.33, 1.0),
]
KEYS = [key for key, *_ in WORKLOADS]
# Instructions per call (bench/instructions.py tells how they are counted).
INSTRUCTION_TARGETS = {"upsert_lists": 45e6, "upsert_numpy": 34e6,
                       "query_lists": 110e3, "query_numpy": 100e3}
SCALE = {"ms": 1e3, "µs": 1e6}
DIGITS = {"ms": 1, "µs": 0}
SYSCALL_TARGET = 6
# grpcio reads the clock with a system call of its own where libc would use the vDSO.
CLOCK_READS = ("clock_gettime",)
MEMORY_TARGET = 1.25


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def timing_figures(rounds, key):
    """Per call: the median over rounds of CPU (the process's, the calling thread's) and wall
    time; p50 and p99 of every call timed for its latency."""
    latencies = [x for one in rounds for x in one[key]["latencies"]]
    return {"cpu": statistics.median(one[key]["cpu"] for one in rounds),
            "thread": statistics.median(one[key]["thread"] for one in rounds),
            "wall": statistics.median(one[key]["wall"] for one in rounds),
            "p50": percentile(latencies, 0.50), "p99": percentile(latencies, 0.99)}


def syscalls_per_call(client, leave_out=()):
    traced = client["syscalls"]
    kept = sum(n for name, n in traced["names"].items() if name not in leave_out)
    return kept / traced["calls"]


def ratio_of(ours, theirs):
    return ours / theirs if theirs else None


def cpu_spread(rounds, key, unit):
    values = [one[key]["cpu"] for one in rounds]
    return f"{duration(min(values), unit)} – {duration(max(values), unit)}"


def duration(seconds, unit):
    return f"{seconds * SCALE[unit]:.{DIGITS[unit]}f} {unit}"


def verdict(met):
    return "met" if met else "not met"


class Table:
    def __init__(self):
        self.lines = [f"{'':<46}{'larkspan':>12}{'peer':>12}{'ratio':>8}  {'target':<18}",
                      "-" * 104]

    def section(self, title):
        self.lines.append(title)

    def row(self, label, ours, theirs, ratio, target="", met=None):
        ratio_text = f"{ratio:.2f}" if ratio is not None else ""
        tail = f"  {target:<18}{verdict(met) if met is not None else ''}"
        self.lines.append(f"  {label:<44}{ours:>12}{theirs:>12}{ratio_text:>8}{tail}".rstrip())

    def text(self):
        return "\n".join(self.lines)


def timing_sections(table, larkspan, peer):
    pause = f"{workload.PAUSE * 1e3:g} ms"
    for key, title, unit, cpu_target, latency_target in WORKLOADS:
        ours = timing_figures(larkspan["timing"], key)
        theirs = timing_figures(peer["timing"], key)
        table.section(title)
        for figure, label, target in (("cpu", "client CPU per call", cpu_target),
                                      ("thread", "  of which the calling thread", None),
                                      ("wall", "wall time per call", None),
                                      ("p50", f"latency p50, calls {pause} apart", latency_target),
                                      ("p99", f"latency p99, calls {pause} apart", latency_target)):
            ratio = ratio_of(ours[figure], theirs[figure])
            table.row(label, duration(ours[figure], unit), duration(theirs[figure], unit), ratio,
                      f"ratio ≤ {target:.2f}" if target else "",
                      ratio <= target if target else None)
    table.section("client CPU per call over the rounds, min – max (the machine's noise)")
    for key, _, unit, _, _ in WORKLOADS:
        table.lines.append(f"  {key:<14}larkspan {cpu_spread(larkspan['timing'], key, unit):<22}"
                           f"peer {cpu_spread(peer['timing'], key, unit)}")


def count_text(instructions):
    return f"{instructions / 1e6:.2f} M" if instructions >= 1e6 else f"{instructions / 1e3:.1f} K"


def instruction_section(table, larkspan, peer):
    if "instructions" not in larkspan:
        return
    table.section("instructions per call, all threads (valgrind; see bench/instructions.py)")
    for key in KEYS:
        ours, theirs = larkspan["instructions"][key], peer["instructions"][key]
        target = INSTRUCTION_TARGETS[key]
        table.row(key, count_text(ours), count_text(theirs), ratio_of(ours, theirs),
                  f"≤ {count_text(target)}", ours <= target)


def syscall_section(table, larkspan, peer):
    table.section("system calls per blocking query (list), all threads")
    ours, theirs = (syscalls_per_call(client) for client in (larkspan, peer))
    table.row("count", f"{ours:.1f}", f"{theirs:.1f}", ratio_of(ours, theirs),
              f"larkspan ≤ {SYSCALL_TARGET}", ours <= SYSCALL_TARGET)
    ours, theirs = (syscalls_per_call(client, CLOCK_READS) for client in (larkspan, peer))
    table.row("count without clock_gettime", f"{ours:.1f}", f"{theirs:.1f}",
              ratio_of(ours, theirs))
    for name, client in (("larkspan", larkspan), ("peer", peer)):
        traced = client["syscalls"]
        top = ", ".join(f"{call} {count / traced['calls']:.1f}"
                        for call, count in traced["names"].most_common(6))
        table.lines.append(f"    {name}: {top}")


def memory_sections(table, larkspan, peer, encoded_sizes):
    for form, label in (("lists", "lists"), ("numpy", "numpy rows")):
        size = encoded_sizes[form]
        table.section(f"peak memory added by the upsert, {label} "
                      f"(encoded request {size / 1e6:.2f} MB)")
        ours, theirs = larkspan["memory"][form], peer["memory"][form]
        table.row("added", f"{ours / 1e6:.1f} MB", f"{theirs / 1e6:.1f} MB", ratio_of(ours, theirs))
        table.row("× encoded size", f"{ours / size:.2f}×", f"{theirs / size:.2f}×", None,
                  f"larkspan ≤ {MEMORY_TARGET:.2f}×", ours / size <= MEMORY_TARGET)


def render(results, encoded_sizes):
    larkspan, peer = results["larkspan"], results["peer"]
    table = Table()
    timing_sections(table, larkspan, peer)
    instruction_section(table, larkspan, peer)
    syscall_section(table, larkspan, peer)
    memory_sections(table, larkspan, peer, encoded_sizes)
    return table.text()
