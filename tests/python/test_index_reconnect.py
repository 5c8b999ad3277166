"""An Index outlives its connection: after the service rotated, closed or lost it, the next call
connects again; a reconnection that fails is reported on that call and tried again by the next."""
import asyncio
import json
import time

import larkspan
import pytest

from index_support import make_client

RECONNECT_FAILED = 'status: Unavailable, message: "transport error", details: [], metadata: {}'


def upsert_one(index, vector_id):
    return index.upsert([(vector_id, [1.0, 0.0, 0.0])]).upserted_count


def test_connections_ended_at_their_age_limit_are_replaced(index_service_fake):
    fake = index_service_fake("films", max_connection_age_ms=200)
    client = make_client()
    index = client.Index("films")
    for n in range(3):
        time.sleep(0.6)  # past the age limit: the service has sent GOAWAY (NO_ERROR)
        assert upsert_one(index, f"v{n}") == 1
        assert index.describe_index_stats().total_vector_count == n + 1

    async def upsert_later():
        await asyncio.sleep(0.6)
        return await index.upsert([("async", [0.0, 1.0, 0.0])], async_req=True)

    assert asyncio.run(upsert_later()).upserted_count == 1
    assert len(fake.requests("Upsert")) == 4


def test_a_restarted_service_is_reached_again(index_service_fake):
    fake = index_service_fake("films")
    client = make_client()
    index = client.Index("films")
    assert upsert_one(index, "a") == 1
    fake.kill()
    restarted = index_service_fake("films", address=fake.address)
    assert index.fetch(["a"]) == {}  # a new service, empty
    assert upsert_one(index, "b") == 1
    assert [call["method"] for call in restarted.requests()] == [
        "/VectorService/Fetch", "/VectorService/Upsert"]


def test_a_service_down_at_the_call_fails_it_and_the_next_call_tries_again(index_service_fake):
    fake = index_service_fake("films")
    client = make_client()
    index = client.Index("films")
    fake.kill()
    # The client takes in the old connection's end before a request goes out on it: already the
    # first call tries a new connection.
    texts = []
    for call in (lambda: upsert_one(index, "a"), lambda: index.fetch(["a"]),
                 lambda: index.describe_index_stats()):
        with pytest.raises(larkspan.LarkspanOpError) as info:
            call()
        texts.append(str(info.value))
    assert texts == [RECONNECT_FAILED] * 3
    restarted = index_service_fake("films", address=fake.address)
    assert upsert_one(index, "a") == 1
    assert len(restarted.requests("Upsert")) == 1


def test_a_call_refused_by_a_rotating_service_goes_over_the_next_connection(start_fake, sandbox,
                                                                            tmp_path):
    # The service sends GOAWAY with a last stream below the call's: it never processed the call.
    record = tmp_path / "events.jsonl"
    start_fake("rotating", ["{python}", "{fakes}/h2_fake.py", "--host", "{address}", "--port",
                            "{port}", "--cert", "{cert}", "--key", "{key}", "--fault", "refuse",
                            "--record", str(record)],
               hosts=[sandbox.index_host("rotating")])
    client = make_client()
    index = client.Index("rotating")
    assert index.describe_index_stats().total_vector_count == 0
    events = [json.loads(line) for line in record.read_text().splitlines()]
    assert [(e["event"], e["connection"]) for e in events
            if e["event"] in ("connection", "request")] == [
        ("connection", 0), ("request", 0), ("connection", 1), ("request", 1)]
