"""The deepest nesting the module accepts, read, written and printed on a thread with a 64 KiB
stack: metadata and filters in, .metadata, to_dict() and repr() out, and replies whose metadata
nests as deep as their decoding allows. A child interpreter with a time limit runs it, so a stack
overflow fails the test instead of ending the run."""
import inspect
import os
import subprocess
import sys
import textwrap

import larkspan
import pytest

TESTS = os.path.dirname(__file__)
CHILD_LIMIT = 60
# Frames under the sanitizers are several times larger.
STACK = 1024 * 1024 if os.environ.get("LARKSPAN_SANITIZED") else 64 * 1024
TOO_DEEP = "metadata is nested too deeply: more than 256 levels of lists and dicts"
KINDS = ("l", "d", "ld")
# The most levels inside the entry "a" that a reply's decoding budget allows for a query match
# and for a fetched vector, by kinds (see tests/cpp/proto/nesting_test.cpp).
DEEPEST_IN_MATCH = {"l": 48, "d": 32, "ld": 38}
DEEPEST_IN_VECTOR = {"l": 47, "d": 31, "ld": 38}


def nested(depth, leaf, kinds):
    """`depth` lists and dicts of the one key k around `leaf`: from the inside out, level by
    level, `kinds` (repeated) says which."""
    value = leaf
    for level in range(depth):
        value = [value] if kinds[level % len(kinds)] == "l" else {"k": value}
    return value


# Run first in every child: what the child bodies share, and the tables above.
PRELUDE = """
import sys, threading
sys.path.insert(0, sys.argv[1])
import larkspan
from index_support import make_client

STACK = int(sys.argv[2])
TOO_DEEP = sys.argv[3]

def on_small_thread(work):
    # What work() returns or raises, run on a thread with STACK bytes of stack.
    outcome = []
    def run():
        try:
            outcome.append(work())
        except BaseException as error:
            outcome.append(error)
    threading.stack_size(STACK)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    threading.stack_size(0)
    return outcome[0]

def error_text(call):
    try:
        call()
    except (ValueError, larkspan.LarkspanOpError) as error:
        return str(error)
    return "no error"
""" + inspect.getsource(nested) + f"""
KINDS = {KINDS!r}
DEEPEST_IN_MATCH = {DEEPEST_IN_MATCH!r}
DEEPEST_IN_VECTOR = {DEEPEST_IN_VECTOR!r}
"""


def run_child(body):
    child = subprocess.run(
        [sys.executable, "-c", PRELUDE + textwrap.dedent(body), TESTS, str(STACK), TOO_DEEP],
        env=dict(os.environ, LARKSPAN_WORKER_THREADS="2"), capture_output=True, text=True,
        timeout=CHILD_LIMIT)
    assert child.returncode == 0, child.stderr
    assert "Traceback" not in child.stderr, child.stderr
    return child.stdout


def test_the_deepest_metadata_is_read_written_and_printed_on_a_small_thread():
    out = run_child("""
        for kinds in KINDS:
            deepest = {"a": nested(255, 1.0, kinds)}
            def work():
                vector = larkspan.Vector("v", [1.0], metadata=deepest)
                return (vector.metadata, vector.to_dict()["metadata"], repr(vector),
                        error_text(lambda: larkspan.Vector(
                            "v", [1.0], metadata={"a": nested(256, 1.0, kinds)})))
            metadata, as_dict, text, beyond = on_small_thread(work)
            assert metadata == deepest and as_dict == deepest, kinds
            assert text.startswith("Vector:\\n  id: v\\n") and "  metadata:\\n" in text, text
            assert beyond == TOO_DEEP, beyond
            print(kinds, "ok")
    """)
    assert out.split() == ["l", "ok", "d", "ok", "ld", "ok"]


def test_the_deepest_filters_and_replies_on_a_small_thread(index_service_fake,
                                                           vector_service_pb2):
    fake = index_service_fake("films")
    matches = vector_service_pb2.QueryResponse()
    fetched = vector_service_pb2.FetchResponse()
    for kinds in KINDS:
        matches.matches.add(id=kinds).metadata.update(
            {"a": nested(DEEPEST_IN_MATCH[kinds], 1.0, kinds)})
        fetched.vectors[kinds].id = kinds
        fetched.vectors[kinds].metadata.update({"a": nested(DEEPEST_IN_VECTOR[kinds], 1.0, kinds)})
    too_deep = vector_service_pb2.QueryResponse()
    too_deep.matches.add(id="x").metadata.update({"a": nested(255, 1.0, "ld")})
    too_deep_vector = vector_service_pb2.FetchResponse()
    too_deep_vector.vectors["x"].metadata.update({"a": nested(255, 1.0, "ld")})
    # The fake cannot decode the deepest filters: its protobuf library stops at 100 levels.
    fake.script("Query", reply=matches, times=len(KINDS))
    fake.script("Query", reply=too_deep)
    fake.script("Fetch", reply=fetched)
    fake.script("Fetch", reply=too_deep_vector)
    out = run_child("""
        client = make_client()
        index = client.Index("films")
        query = lambda **options: index.query(3, values=[1.0, 0.0, 0.0], include_metadata=True,
                                              **options)
        for kinds in KINDS:
            def work():
                results = query(filter={"a": nested(255, 1.0, kinds)})
                beyond = error_text(lambda: query(filter={"a": nested(256, 1.0, kinds)}))
                return [(r.id, r.metadata) for r in results], beyond
            results, beyond = on_small_thread(work)
            assert beyond == TOO_DEEP, beyond
            print(kinds, [name for name, _ in results], flush=True)
            for name, metadata in results:
                assert metadata == {"a": nested(DEEPEST_IN_MATCH[name], 1.0, name)}
        def rest():
            return (error_text(query), index.fetch(list(KINDS)),
                    error_text(lambda: index.fetch(["x"])))
        deep_reply, vectors, deep_vector = on_small_thread(rest)
        for text in (deep_reply, deep_vector):
            assert text.startswith("status: Internal, ") and "recursion limit reached" in text, text
        for name, vector in vectors.items():
            assert vector.metadata == {"a": nested(DEEPEST_IN_VECTOR[name], 1.0, name)}
        print(sorted(vectors))
    """)
    assert out.splitlines() == ["l ['l', 'd', 'ld']", "d ['l', 'd', 'ld']",
                                "ld ['l', 'd', 'ld']", "['d', 'l', 'ld']"]
    # The filters went out whole; the ones beyond the bound were never sent.
    calls = fake.requests("Query")
    assert len(calls) == len(KINDS) + 1
    for kinds, call in zip(KINDS, calls):
        assert call["request"] is None
        expected = vector_service_pb2.QueryRequest()
        expected.filter.update({"a": nested(255, 1.0, kinds)})
        assert expected.SerializeToString(deterministic=True) in bytes.fromhex(call["raw_hex"])
