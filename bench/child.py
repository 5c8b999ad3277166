#!/usr/bin/python3
"""One client of the benchmark in a process of its own; prints its figures as one JSON line.

Tasks: `timing` (CPU and wall time of every workload, then the latencies of calls made a pause
apart), `memory` (peak resident memory added by one upsert), `window` (queries between two
marker system calls, for a tracer to count what happens in between) and `count` (one workload's
warm-up and then a given number of calls, for an instruction counter to run twice).
"""
import argparse
import gc
import json
import os
import time

import clients
import workload

WINDOW_BEGIN = "/larkspan-bench-window-begin"
WINDOW_END = "/larkspan-bench-window-end"


def make_client(args):
    if args.client == "larkspan":
        return clients.LarkspanClient(args.region, args.project, args.index)
    return clients.PeerClient(args.host)


def checked_upsert(client, items):
    count = client.upsert(items)
    if count != len(items):
        raise RuntimeError(f"upsert reported {count} vectors, sent {len(items)}")


def checked_query(client, values):
    matches = client.query(values)
    if len(matches) != workload.TOP_K:
        raise RuntimeError(f"query gave {len(matches)} matches")


def measure(call, argument, warmup, calls):
    """CPU and wall time per call over back-to-back calls, then the latency of calls apart."""
    for _ in range(warmup):
        call(argument)
    gc.collect()
    cpu, thread, wall = time.process_time(), time.thread_time(), time.perf_counter()
    for _ in range(calls):
        call(argument)
    figures = {"cpu": (time.process_time() - cpu) / calls,
               "thread": (time.thread_time() - thread) / calls,
               "wall": (time.perf_counter() - wall) / calls}
    # Back to back, a call finds the single-process test server still finishing the one before:
    # the faster the client, the more of that backlog its latency would show.
    latencies = []
    for _ in range(calls):
        time.sleep(workload.PAUSE)
        start = time.perf_counter_ns()
        call(argument)
        latencies.append(time.perf_counter_ns() - start)
    figures["latencies"] = [ns / 1e9 for ns in latencies]
    return figures


def timing(client):
    figures = {}
    for form in ("lists", "numpy"):
        items = workload.upsert_items(form)
        figures[f"upsert_{form}"] = measure(lambda i: checked_upsert(client, i), items,
                                            workload.UPSERT_WARMUP, workload.UPSERT_CALLS)
    for form in ("lists", "numpy"):
        values = workload.query_values(form)
        figures[f"query_{form}"] = measure(lambda v: checked_query(client, v), values,
                                           workload.QUERY_WARMUP, workload.QUERY_CALLS)
    return figures


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def memory(client, form):
    items = workload.upsert_items(form)
    checked_upsert(client, items[:1])  # connection and first-call set-up are not the upsert's
    gc.collect()
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")  # the peak starts again from the present size
    before = status_kib("VmRSS")
    checked_upsert(client, items)
    return {"added": (status_kib("VmHWM") - before) * 1024}


def mark(path):
    try:
        os.stat(path)
    except FileNotFoundError:
        pass


def window(client, calls):
    values = workload.query_values("lists")
    for _ in range(workload.QUERY_WARMUP):
        checked_query(client, values)
    mark(WINDOW_BEGIN)
    for _ in range(calls):
        checked_query(client, values)
    mark(WINDOW_END)
    return {"calls": calls}


def read_query(client, values):
    """A query whose matches are read as a user reads them: id, score and metadata."""
    for match in client.query(values):
        client.read(match)


def count(client, key, calls):
    operation, form = key.split("_")
    if operation == "upsert":
        call, argument, warmup = checked_upsert, workload.upsert_items(form), 1
    else:
        call, argument, warmup = read_query, workload.query_values(form), workload.QUERY_WARMUP
    for _ in range(warmup + calls):
        call(client, argument)
    return {"calls": calls}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--client", choices=["larkspan", "peer"], required=True)
    parser.add_argument("--task", choices=["timing", "memory", "window", "count"], required=True)
    parser.add_argument("--form", choices=["lists", "numpy"], default="lists")
    parser.add_argument("--calls", type=int, default=100)
    parser.add_argument("--workload", default="query_lists",
                        choices=["upsert_lists", "upsert_numpy", "query_lists", "query_numpy"])
    parser.add_argument("--host", required=True)
    parser.add_argument("--region", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("--index", required=True)
    args = parser.parse_args()

    client = make_client(args)
    if args.task == "timing":
        result = timing(client)
    elif args.task == "memory":
        result = memory(client, args.form)
    elif args.task == "count":
        result = count(client, args.workload, args.calls)
    else:
        result = window(client, args.calls)
    print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
