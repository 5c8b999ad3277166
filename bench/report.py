"""The benchmark's figures as a table: larkspan, the peer, their ratio and the targets."""
import math
import statistics

WORKLOADS = [  # key, title, unit, CPU ratio target
    ("upsert_lists", "upsert 1,000 × 1,536, values as lists", "ms", 0.20),
    ("upsert_numpy", "upsert 1,000 × 1,536, values as numpy float32 rows", "ms", 0.05),
    ("query_lists", "query top_k=10 with metadata, vector as a list", "µs", 0.33),
    ("query_numpy", "query top_k=10 with metadata, vector as a numpy row", "µs", 0.33),
]
SCALE = {"ms": 1e3, "µs": 1e6}
SYSCALL_TARGET = 6
MEMORY_TARGET = 1.25


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def timing_figures(rounds, key):
    """Per call: the median over rounds of CPU and wall time; p50 and p99 of every call."""
    latencies = [x for one in rounds for x in one[key]["latencies"]]
    return {"cpu": statistics.median(one[key]["cpu"] for one in rounds),
            "wall": statistics.median(one[key]["wall"] for one in rounds),
            "p50": percentile(latencies, 0.50), "p99": percentile(latencies, 0.99)}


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


def render(results, encoded_sizes):
    larkspan, peer = results["larkspan"], results["peer"]
    table = Table()
    for key, title, unit, cpu_target in WORKLOADS:
        ours = timing_figures(larkspan["timing"], key)
        theirs = timing_figures(peer["timing"], key)
        table.section(title)
        for figure, label, target in (("cpu", "client CPU per call", cpu_target),
                                      ("wall", "wall time per call", None),
                                      ("p50", "latency p50", 1.0), ("p99", "latency p99", 1.0)):
            ratio = ours[figure] / theirs[figure]
            value = [f"{x[figure] * SCALE[unit]:.{1 if unit == 'ms' else 0}f} {unit}"
                     for x in (ours, theirs)]
            table.row(label, *value, ratio, f"ratio ≤ {target:.2f}" if target else "",
                      ratio <= target if target else None)

    table.section("system calls per blocking query (list), all threads")
    ours, theirs = larkspan["syscalls"]["per_call"], peer["syscalls"]["per_call"]
    table.row("count", f"{ours:.1f}", f"{theirs:.1f}", ours / theirs,
              f"larkspan ≤ {SYSCALL_TARGET}", ours <= SYSCALL_TARGET)
    for name, client in (("larkspan", larkspan), ("peer", peer)):
        calls = client["syscalls"]["calls"]
        top = ", ".join(f"{call} {count / calls:.1f}"
                        for call, count in client["syscalls"]["names"].most_common(6))
        table.lines.append(f"    {name}: {top}")

    for form, label in (("lists", "lists"), ("numpy", "numpy rows")):
        size = encoded_sizes[form]
        table.section(f"peak memory added by the upsert, {label} "
                      f"(encoded request {size / 1e6:.2f} MB)")
        ours, theirs = larkspan["memory"][form] / size, peer["memory"][form] / size
        table.row("× encoded size", f"{ours:.2f}×", f"{theirs:.2f}×", ours / theirs,
                  f"larkspan ≤ {MEMORY_TARGET:.2f}×", ours <= MEMORY_TARGET)
    return table.text()
