"""A thousand calls of each Index method leave reference counts, Python allocations, the C heap
and the process's resident size flat (measured in a child process: index_leak_child.py)."""
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import harness
from index_leak_child import DIMENSION, RUNS

CHILD = Path(__file__).with_name("index_leak_child.py")
# A leak of one object per call is 1000 blocks; of one copy of the values 4 MB.
BLOCK_TOLERANCE = 300
TRACED_TOLERANCE = 200_000
HEAP_TOLERANCE = 1024 * 1024
RSS_TOLERANCE = 3 * 1024 * 1024

SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "") or os.environ.get(
    "PYTHONMALLOC") == "malloc"


@pytest.fixture(scope="module")
def leaks_fake(sandbox_session):
    fake = harness.VectorServiceFake(sandbox_session, "leaks", dimension=DIMENSION)
    yield fake
    fake.stop()


@pytest.mark.parametrize("method", list(RUNS))
def test_calls_do_not_leak(leaks_fake, method):
    leaks_fake.reset()
    if method == "status_error":
        leaks_fake.script("Fetch", code=9, message="nope", times=10 ** 6)
    env = dict(os.environ, MALLOC_ARENA_MAX="1")
    if SANITIZED:
        # The heap is the sanitizer's (no arena to read), and its exit-time leak scan of this
        # many-threaded child crashes; the leak scan of the main test process stays on.
        del env["MALLOC_ARENA_MAX"]
        env["LARKSPAN_LEAK_CHILD_SANITIZED"] = "1"
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    child = subprocess.run([sys.executable, str(CHILD), method], env=env, capture_output=True,
                           text=True, timeout=100)
    assert child.returncode == 0, child.stderr
    grown = json.loads(child.stdout.splitlines()[-1])
    assert grown["refcounts"] == [0] * len(grown["refcounts"])
    assert grown["traced"] < TRACED_TOLERANCE, grown
    assert grown["blocks"] < BLOCK_TOLERANCE, grown
    if not SANITIZED:  # the sanitizer owns the heap and quarantines freed memory
        assert grown["heap"] < HEAP_TOLERANCE, grown
        assert grown["rss"] < RSS_TOLERANCE, grown
    leaks_fake.clear_requests()
