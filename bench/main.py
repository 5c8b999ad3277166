#!/usr/bin/python3
"""The benchmark: larkspan against a hand-written grpcio + protobuf peer, one local TLS server.

Runs inside the test sandbox (tests/sandbox/run.sh; bench/run.sh does that). Each client runs
in child processes of its own, one after the other, against the same server: timing rounds
(alternating), one fresh process per upsert form for memory, and one traced process for system
calls. Prints a table; it checks no figure.
"""
import argparse
import datetime
import json
import os
import platform
import subprocess
import sys
import tempfile
from pathlib import Path

BENCH = Path(__file__).resolve().parent
REPO = BENCH.parent
sys.path.insert(0, str(REPO / "tests" / "python"))

import harness  # noqa: E402
import numpy  # noqa: E402

import clients  # noqa: E402
import instructions  # noqa: E402
import report  # noqa: E402
import syscall_window  # noqa: E402
import workload  # noqa: E402

INDEX = "bench"
CHILD_TIMEOUT = 900


class Children:
    """Starts the child processes of both clients with the server's names."""

    def __init__(self, build_dir, host):
        self.build_dir, self.host = build_dir, host

    def argv(self, client, task, *extra):
        return [sys.executable, str(BENCH / "child.py"), "--client", client, "--task", task,
                "--host", self.host, "--region", harness.DEFAULT_REGION,
                "--project", harness.PROJECT, "--index", INDEX, *extra]

    def env(self, client):
        env = dict(os.environ)
        if client == "larkspan":
            env["PYTHONPATH"] = str(self.build_dir / "python")
        return env

    def run(self, client, task, *extra, tracer=()):
        argv = [*tracer, *self.argv(client, task, *extra)]
        done = subprocess.run(argv, stdout=subprocess.PIPE, env=self.env(client), text=True,
                              timeout=CHILD_TIMEOUT)
        if done.returncode != 0:
            raise RuntimeError(f"{client} child ({task}) exited with {done.returncode}")
        return json.loads(done.stdout.strip().splitlines()[-1])

    def syscalls(self, client, calls):
        with tempfile.NamedTemporaryFile(prefix="bench-trace-", suffix=".txt") as trace:
            self.run(client, "window", "--calls", str(calls),
                     tracer=["strace", "-f", "-qq", "-s", "64", "-o", trace.name])
            counts = syscall_window.window_counts(Path(trace.name).read_text())
        return {"calls": calls, "names": counts}


def machine():
    model = "unknown"
    for line in subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True).stdout.splitlines():
        if line.startswith("Model name:"):
            model = line.split(":", 1)[1].strip()
    load = " ".join(Path("/proc/loadavg").read_text().split()[:3])
    return f"{model}, {os.cpu_count()} cores; load average {load}"


def source_of(build_dir):
    """The source tree and commit the build was made from, as far as its CMake cache tells."""
    cache = build_dir / "CMakeCache.txt"
    for line in cache.read_text().splitlines() if cache.exists() else []:
        if line.startswith("CMAKE_HOME_DIRECTORY:"):
            source = line.partition("=")[2]
            described = subprocess.run(["git", "-C", source, "describe", "--always", "--dirty"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True).stdout.strip()
            return f"{source} at {described or 'unknown commit'}"
    return "unknown source"


def versions():
    import google.protobuf
    import grpc
    return (f"python {platform.python_version()}, grpcio {grpc.__version__}, "
            f"protobuf {google.protobuf.__version__}, numpy {numpy.__version__}")


def measure(children, rounds, window_calls, count):
    results = {name: {"timing": [], "memory": {}} for name in ("larkspan", "peer")}
    for number in range(rounds):
        order = ("larkspan", "peer") if number % 2 == 0 else ("peer", "larkspan")
        for name in order:
            results[name]["timing"].append(children.run(name, "timing"))
    for name in results:
        for form in ("lists", "numpy"):
            results[name]["memory"][form] = children.run(name, "memory", "--form", form)["added"]
        results[name]["syscalls"] = children.syscalls(name, window_calls)
        if count:
            results[name]["instructions"] = {
                key: instructions.per_call(children.run, name, key) for key in report.KEYS}
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=Path, required=True)
    parser.add_argument("--rounds", type=int, default=5, help="timing rounds per client")
    parser.add_argument("--trace-calls", type=int, default=200,
                        help="queries in the traced window")
    parser.add_argument("--instructions", action=argparse.BooleanOptionalAction, default=True,
                        help="count instructions per call with valgrind (a few minutes)")
    parser.add_argument("--count-only", nargs="*", choices=report.KEYS, metavar="WORKLOAD",
                        help="only count larkspan's instructions per call, of these workloads "
                             "(all without one), and print them")
    args = parser.parse_args()

    problem = harness.sandbox_problem()
    if problem:
        sys.exit(f"bench: {problem}")
    build_dir = args.build_dir.resolve()
    os.environ["LARKSPAN_BUILD_DIR"] = str(build_dir)  # the service domain it was built with
    sandbox = harness.Sandbox(os.environ["LARKSPAN_SANDBOX"])
    host = sandbox.index_host(INDEX)
    server = harness.start_fake(
        sandbox, "bench-server",
        ["{python}", str(BENCH / "server.py"), "--address", "{address}", "--port", "{port}",
         "--cert", "{cert}", "--key", "{key}"], hosts=[host])
    try:
        if args.count_only is not None:
            for key in args.count_only or report.KEYS:
                count = instructions.per_call(Children(build_dir, host).run, "larkspan", key)
                print(f"{key}: {report.count_text(count)} instructions per call "
                      f"({count:.0f})", flush=True)
            return
        results = measure(Children(build_dir, host), args.rounds, args.trace_calls,
                          args.instructions)
    except BaseException:
        print(server.log_text(), file=sys.stderr)
        raise
    finally:
        server.stop()

    sizes = {form: clients.upsert_request(workload.upsert_items(form)).ByteSize()
             for form in ("lists", "numpy")}
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    print(f"larkspan benchmark, {now}")
    print(f"module:  {build_dir} ({source_of(build_dir)})")
    print(f"machine: {machine()}")
    print(f"peer:    {versions()}")
    print(f"server:  grpcio, TLS, fixed replies, on {host}:443")
    print(f"calls:   upsert {workload.UPSERT_WARMUP} + {workload.UPSERT_CALLS}, query "
          f"{workload.QUERY_WARMUP} + {workload.QUERY_CALLS} (warm-up + measured) per round, "
          f"{args.rounds} rounds; traced window {args.trace_calls} queries")
    print()
    print(report.render(results, sizes))


if __name__ == "__main__":
    main()
