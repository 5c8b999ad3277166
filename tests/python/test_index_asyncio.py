"""The asyncio form of Index.upsert: a future of the running loop that completes, fails and
cancels; many in flight beside blocking calls."""
import asyncio
import gc
import threading
import time

import larkspan
import pytest

from index_support import make_client, status_prefix


def run(coroutine, limit=60):
    """Runs on a fresh loop that fails the test on any exception reported to the loop."""
    reported = []

    async def guarded():
        asyncio.get_running_loop().set_exception_handler(lambda loop, ctx: reported.append(ctx))
        return await asyncio.wait_for(coroutine, limit)

    result = asyncio.run(guarded())
    assert reported == []
    return result


def test_completes_with_the_response(served):
    fake, index = served

    async def go():
        future = index.upsert([("a", [1.0, 0.0, 0.0]), ("b", [0.0, 1.0, 0.0])], "ns",
                              async_req=True)
        assert isinstance(future, asyncio.Future) and not asyncio.iscoroutine(future)
        assert future.get_loop() is asyncio.get_running_loop()
        return await future

    response = run(go())
    assert type(response).__name__ == "UpsertResponse" and response.upserted_count == 2
    (call,) = fake.requests("Upsert")
    assert call["request"]["namespace"] == "ns"
    assert set(fake.state()["ns"]) == {"a", "b"}


def test_completion_arrives_on_the_loop_thread(served):
    _, index = served

    async def go():
        future = index.upsert([], async_req=True)
        threads = []
        future.add_done_callback(lambda f: threads.append(threading.get_ident()))
        response = await future
        return response, threads

    response, threads = run(go())
    assert response.upserted_count == 0
    assert threads == [threading.get_ident()]


def test_failures_reach_the_future(served, vector_service_pb2):
    fake, index = served
    fake.script("Upsert", code=3, message="bad vectors")
    fake.script("Upsert", reply=vector_service_pb2.UpsertResponse(upserted_count=7))

    async def go():
        first = index.upsert([("a", [1.0])], async_req=True)
        with pytest.raises(larkspan.LarkspanOpError) as info:
            await first
        assert str(info.value).startswith(status_prefix("InvalidArgument", "bad vectors"))
        second = index.upsert([("a", [1.0]), ("b", [2.0])], async_req=True)
        with pytest.raises(RuntimeError) as mismatch:
            await second
        assert str(mismatch.value) == (
            "`Failed to upsert all vectors. Upserted 7 out of 2 vectors`")

    run(go())


def test_refusals_before_anything_is_scheduled(served):
    fake, index = served
    # No running loop: asyncio's own error, nothing sent.
    with pytest.raises(RuntimeError, match="no running event loop"):
        index.upsert([("a", [1.0])], async_req=True)
    # Items are converted first: the item's error even without a loop.
    with pytest.raises(ValueError, match="^`Error in vector number 1: "):
        index.upsert([("a", [1.0]), ("b",)], async_req=True)
    assert fake.requests() == []


def test_cancelled_future_is_never_set(served):
    fake, index = served
    fake.script("Upsert", delay=1.0)

    async def go():
        future = index.upsert([("slow", [1.0, 0.0, 0.0])], async_req=True)
        await asyncio.sleep(0.2)
        assert future.cancel()
        with pytest.raises(asyncio.CancelledError):
            await future
        # Past the time the reply came: nothing was set, nothing reported to the loop.
        await asyncio.sleep(1.5)
        assert future.cancelled()
        # The Index goes on working.
        return await index.upsert([("next", [1.0, 0.0, 0.0])], async_req=True)

    assert run(go()).upserted_count == 1


async def until(condition, limit=10.0):
    deadline = asyncio.get_running_loop().time() + limit
    while not condition():
        assert asyncio.get_running_loop().time() < deadline, "not in time"
        await asyncio.sleep(0.02)


def upserted_ids(fake):
    return [call["request"]["vectors"][0]["id"] for call in fake.requests("Upsert")]


def test_an_upsert_cancelled_while_it_waits_for_a_stream_is_never_sent(index_service_fake):
    fake = index_service_fake("films", max_concurrent_streams=1)
    fake.script("Upsert", delay=1.0)
    client = make_client()
    index = client.Index("films")

    async def go():
        first = index.upsert([("first", [1.0, 0.0, 0.0])], async_req=True)
        await until(lambda: upserted_ids(fake) == ["first"])
        # The one stream is taken: this one waits in the connection's queue.
        waiting = index.upsert([("cancelled", [0.0, 1.0, 0.0])], async_req=True)
        await asyncio.sleep(0.3)
        assert upserted_ids(fake) == ["first"]
        assert waiting.cancel()
        assert (await first).upserted_count == 1
        return (await index.upsert([("after", [0.0, 0.0, 1.0])], async_req=True)).upserted_count

    assert run(go()) == 1
    assert upserted_ids(fake) == ["first", "after"]
    assert set(fake.state()[""]) == {"first", "after"}


UNANSWERED_CHILD = """
import asyncio, sys
sys.path.insert(0, sys.argv[1])
from index_support import make_client

client = make_client()
index = client.Index("films")

async def main():
    try:
        await asyncio.wait_for(index.upsert([("a", [1.0, 0.0, 0.0])], async_req=True), 0.5)
    except asyncio.TimeoutError:
        print("timed out", flush=True)

asyncio.run(main())
# The connection allows one stream: this waits for ever behind one that is never given back.
print(len(index.query(1, values=[1.0, 0.0, 0.0])), flush=True)
"""


def test_an_upsert_cancelled_after_it_was_sent_gives_its_stream_back(index_service_fake):
    import os
    import subprocess
    import sys
    fake = index_service_fake("films", max_concurrent_streams=1)
    fake.script("Upsert", delay=3600)  # never answered
    try:
        child = subprocess.run([sys.executable, "-c", UNANSWERED_CHILD, os.path.dirname(__file__)],
                               capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired as expired:
        pytest.fail(f"the later call never completed: {expired.stdout!r}")
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == ["timed", "out", "0"]
    # Reset, not withdrawn: the service saw the request, then its cancellation.
    assert [call["method"] for call in fake.requests()] == [
        "/VectorService/Upsert", "/VectorService/Query"]
    deadline = time.monotonic() + 10
    while not fake.requests("Upsert")[0].get("cancelled") and time.monotonic() < deadline:
        time.sleep(0.02)
    assert fake.requests("Upsert")[0].get("cancelled") is True


def test_cancelled_before_the_task_ran(served):
    _, index = served

    async def go():
        futures = [index.upsert([(str(i), [1.0])], async_req=True) for i in range(20)]
        for future in futures[::2]:
            future.cancel()
        done = await asyncio.gather(*futures, return_exceptions=True)
        return done

    done = run(go())
    for i, outcome in enumerate(done):
        if i % 2 == 0:
            assert isinstance(outcome, asyncio.CancelledError)
        else:
            assert outcome.upserted_count == 1


def test_index_and_client_may_go_while_the_future_runs(index_service_fake):
    fake = index_service_fake("films")
    fake.script("Upsert", delay=0.3)
    client = make_client()

    async def go():
        index = client.Index("films")
        future = index.upsert([("a", [1.0])], async_req=True)
        del index
        gc.collect()
        return await future

    assert run(go()).upserted_count == 1


def test_many_in_flight_beside_blocking_calls(served):
    fake, index = served
    count = 200

    async def go():
        futures = []
        queried = 0
        for i in range(count):
            futures.append(index.upsert([(f"id{i}", [1.0, float(i), 0.0])], "s",
                                        async_req=True))
            if i % 10 == 0:
                index.query(3, values=[1.0, 0.0, 0.0], namespace="s")
                index.upsert([(f"sync{i}", [0.0, 0.0, 1.0])], "s")
                queried += 1
            if i % 50 == 0:
                await asyncio.sleep(0)
        responses = await asyncio.gather(*futures)
        return responses, queried

    responses, queried = run(go(), limit=90)
    assert [r.upserted_count for r in responses] == [1] * count
    stored = fake.state()["s"]
    assert {f"id{i}" for i in range(count)} <= set(stored)
    assert len(stored) == count + queried


def test_blocking_and_asyncio_calls_taking_turns_on_one_connection(served):
    # A blocking call alone reads its reply on its own thread, an asyncio call has a worker read
    # it: each turn hands the connection's reading over the other way.
    fake, index = served

    async def go():
        for i in range(30):
            assert index.upsert([(f"b{i}", [1.0, float(i), 0.0])], "t").upserted_count == 1
            response = await index.upsert([(f"a{i}", [0.0, 1.0, float(i)])], "t", async_req=True)
            assert response.upserted_count == 1
            assert len(index.query(2, values=[1.0, 0.0, 0.0], namespace="t")) == 2

    run(go())
    assert len(fake.state()["t"]) == 60


def test_many_in_flight_with_headers_too_large_for_the_header_table(index_service_fake):
    """A key too long for the HPACK table travels whole in every request's headers: together
    they outgrow one TLS record, and must still go out whole."""
    fake = index_service_fake("films")
    client = make_client(api_key="k" * 7000)
    index = client.Index("films")

    async def go():
        return await asyncio.gather(
            *[index.upsert([(f"id{i}", [1.0])], "s", async_req=True) for i in range(8)])

    assert [r.upserted_count for r in run(go())] == [1] * 8
    calls = fake.requests("Upsert")
    assert len(calls) == 8 and all(["api-key", "k" * 7000] in c["metadata"] for c in calls)


def test_loops_in_several_threads(served):
    fake, index = served
    outcomes = []

    def worker(n):
        async def go():
            return await asyncio.gather(*[
                index.upsert([(f"t{n}-{i}", [1.0])], async_req=True) for i in range(10)])
        try:
            outcomes.append(sum(r.upserted_count for r in asyncio.run(go())))
        except BaseException as error:  # reported below
            outcomes.append(error)

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert outcomes == [10] * 4
    assert len(fake.state()[""]) == 40


def test_the_loop_may_use_the_index_while_the_future_is_made(served):
    # The loop's own Python code runs after the items are read; there another thread may take
    # over and call the same Index. Here the loop calls it itself, deterministically.
    fake, index = served
    inner = []

    class Loop(asyncio.SelectorEventLoop):
        def create_future(self):
            inner.append(index.upsert([("inner", [2.0])]).upserted_count)
            return super().create_future()

    async def go():
        return (await index.upsert([("outer", [1.0])], async_req=True)).upserted_count

    with asyncio.Runner(loop_factory=Loop) as runner:
        assert runner.run(go()) == 1
    assert inner == [1]
    assert set(fake.state()[""]) == {"inner", "outer"}


def test_client_freed_while_an_upsert_is_in_flight(index_service_fake):
    fake = index_service_fake("films")
    fake.script("Upsert", delay=1.0)
    client = make_client()
    index = client.Index("films")

    async def go():
        future = index.upsert([("a", [1.0])], async_req=True)
        await asyncio.sleep(0.3)
        nonlocal client
        client = None
        gc.collect()
        # The channel's runtime is gone: the call ends with an error, never hangs.
        with pytest.raises(larkspan.LarkspanOpError) as info:
            await future
        return str(info.value)

    text = run(go(), limit=30)
    assert text.startswith(status_prefix("Unavailable", "the channel's runtime has shut down"))
    with pytest.raises(larkspan.LarkspanOpError):
        index.upsert([("b", [1.0])])


BRIDGE_CHILD = """
import os, sys
import larkspan
sys.path.insert(0, sys.argv[1])
from index_support import make_client

def threads():
    return len(os.listdir("/proc/self/task"))

client = make_client()
index = client.Index("films")
start = threads()
try:
    index.upsert([("a", [1.0]), ("b",)])
except ValueError:
    pass
try:
    index.upsert([("b",)], async_req=True)
except ValueError:
    pass
unconverted = threads()
index.upsert([("a", [1.0])])
first = threads()
index.upsert([("b", [1.0])])
print(start, unconverted, first, threads())
"""


def test_bridge_runtime_is_built_once_after_the_items_converted(index_service_fake):
    import os
    import subprocess
    import sys
    index_service_fake("films")
    env = dict(os.environ, LARKSPAN_WORKER_THREADS="3")
    child = subprocess.run([sys.executable, "-c", BRIDGE_CHILD, os.path.dirname(__file__)],
                           env=env, capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    start, unconverted, first, second = map(int, child.stdout.split())
    assert unconverted == start
    assert first == start + 3 and second == first
