"""Process life around the module: fork (os.fork and multiprocessing), interpreter exit with
work in flight, first use of the asyncio form from many threads at once, and an Index whose
Client was freed. What can hang or crash runs in a child interpreter with a time limit."""
import asyncio.base_events
import gc
import os
import re
import subprocess
import sys
import textwrap

import larkspan
import pytest

from index_support import make_client

TESTS = os.path.dirname(__file__)
CHILD_LIMIT = 60
# Few workers: the sanitizer's exit-time leak scan of a child with many threads crashes, and it
# must stay on here (what a forked child abandons must not read as leaked).
CHILD_ENV = dict(os.environ, LARKSPAN_WORKER_THREADS="2")
# multiprocessing's own threads (queue feeders) still crash that scan now and then ("Tracer caught
# signal 11"): the parent of the multiprocessing workers runs without it; the os.fork tests keep it.
MULTIPROCESSING_ENV = dict(CHILD_ENV,
                           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")

# Children that fork while the parent's threads allocate.
NOT_UNDER_SANITIZER = pytest.mark.skipif(
    bool(os.environ.get("LARKSPAN_SANITIZED")),
    reason="the sanitizer's allocator of this toolchain takes no lock around fork(): children of "
           "a parent whose threads allocate inherit its locks held now and then")

FORKED_CLIENT = ("This Client was made before the process forked and cannot be used in the "
                 "child process; make a new Client after the fork")
FORKED_INDEX = ("This Index was opened before the process forked and cannot be used in the "
                "child process; make a new Client after the fork and open the Index from it")
CLIENT_FREED = ("The Client that opened this Index has been freed; keep a reference to the "
                "Client for as long as its Index objects are used")
# An asyncio upsert whose connection the freed Client's runtime dropped while being set up.
RUNTIME_GONE = ('status: Unavailable, message: "the channel\'s runtime has shut down", details: [], '
                "metadata: {}")

PRELUDE = """
import asyncio, os, sys, threading, time
sys.path.insert(0, {tests!r})
import larkspan
from index_support import make_client

def leave_forked_child():
    # Frees what the child inherited (the runtime's copies are abandoned, never stopped), then
    # exits normally. The sanitizer's exit-time leak scan cannot see the memory that the
    # parent's threads own in the child's copy (those threads do not exist there): a sanitized
    # child stops after the frees.
    import gc
    for name in ("index", "client"):
        globals().pop(name, None)
    gc.collect()
    if os.environ.get("LARKSPAN_SANITIZED"):
        os._exit(0)
    sys.exit(0)

def child_status(pid, limit=5):
    # A forked child's exit status; SIGKILL (9) when it had not ended within `limit` seconds.
    import signal
    deadline = time.monotonic() + limit
    while (ended := os.waitpid(pid, os.WNOHANG))[0] == 0:
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            return os.waitpid(pid, 0)[1]
        time.sleep(0.001)
    return ended[1]

def fork_repeatedly(most, seconds, in_child=None, pause=0.0):
    # Forks up to `most` children within `seconds`; each runs `in_child` (if any) and exits, with
    # 1 when it raised. Returns their exit statuses (see child_status).
    statuses = []
    deadline = time.monotonic() + seconds
    while len(statuses) < most and time.monotonic() < deadline:
        time.sleep(pause)
        pid = os.fork()
        if pid == 0:
            if in_child is not None:
                try:
                    in_child()
                except BaseException as error:
                    print(repr(error), file=sys.stderr)
                    os._exit(1)
            os._exit(0)
        statuses.append(child_status(pid))
    return statuses

def keep_upserting(indexes, loops_each=1, tolerated=()):
    # Asyncio upserts one after another, `loops_each` loops per index, on a thread of their own;
    # returns once they run, with a function that stops them and gives how many were upserted.
    stop, upserted = threading.Event(), [0]

    def run():
        async def calls(index):
            while not stop.is_set():
                try:
                    upserted[0] += (await index.upsert([("p", [1.0, 0.0, 0.0])],
                                                       async_req=True)).upserted_count
                except tolerated:
                    pass
        async def main():
            await asyncio.gather(*(calls(index) for index in indexes for _ in range(loops_each)))
        asyncio.run(main())

    thread = threading.Thread(target=run)
    thread.start()
    while upserted[0] < 8 and thread.is_alive():
        time.sleep(0.01)

    def finish():
        stop.set()
        thread.join()
        return upserted[0]
    return finish

def upsert_async(index, items):
    async def go():
        return (await index.upsert(items, async_req=True)).upserted_count
    return asyncio.run(go())
"""


# A completion that finds its loop closed (but the interpreter not yet finalising) reports the
# loop's refusal on standard error, as it should; any other report is a failure. Python writes a
# report in pieces (the head, the object, each traceback line), and pieces from two threads'
# reports interleave, even inside one line; one printed as the interpreter ends may be cut short.
# So the pieces that would fail the check below are taken out wherever they stand: the heads,
# the futures of upserts, the "Traceback" lines and the frames of the event loop's own file. A
# report of anything else still shows its object or its frames.
CLOSED_LOOP_REPORT_PIECES = re.compile("|".join((
    r"Exception ignored in: ",
    r"<Future [^\n<>]*upsert_done_callback[^\n<>]*>",
    r"Traceback \(most recent call last\):\n",
    re.escape(f'  File "{asyncio.base_events.__file__}", line ')
    + r"\d+, in (?:call_soon_threadsafe|_check_closed)\n")))


def without_closed_loop_reports(stderr):
    return CLOSED_LOOP_REPORT_PIECES.sub("", stderr)


def run_child(body, runs=1, env=CHILD_ENV, closed_loop_reports=False):
    """Runs `body` (after PRELUDE) in fresh interpreters; returns the last one's stdout."""
    source = PRELUDE.format(tests=TESTS) + textwrap.dedent(body)
    for _ in range(runs):
        child = subprocess.run([sys.executable, "-c", source], env=env, capture_output=True,
                               text=True, timeout=CHILD_LIMIT)
        assert child.returncode == 0, child.stderr
        stderr = without_closed_loop_reports(child.stderr) if closed_loop_reports else child.stderr
        assert not any(mark in stderr for mark in ("Traceback", '  File "', "Exception ignored")), \
            child.stderr
    return child.stdout


FORK_CHILD = """
def inherited_calls(client, index):
    texts = []
    for call in (lambda: index.query(1, values=[1.0, 0.0, 0.0]),
                 lambda: index.upsert([("c", [1.0, 0.0, 0.0])]),
                 lambda: index.fetch(["a"]),
                 lambda: client.list_indexes(),
                 lambda: client.Index("films")):
        try:
            call()
            texts.append("no error")
        except larkspan.LarkspanOpError as error:
            texts.append(str(error))
    return texts

def fresh_client_works():
    client = make_client()
    index = client.Index("films")
    assert index.upsert([("child", [0.0, 1.0, 0.0])]).upserted_count == 1
    assert upsert_async(index, [("child-async", [0.0, 0.0, 1.0])]) == 1
    return sorted(index.fetch(["a", "child", "child-async"]))
"""


def test_fork_inherited_objects_refuse_and_a_new_client_works(index_service_fake):
    index_service_fake("films")
    out = run_child(FORK_CHILD + """
import json
client = make_client()
index = client.Index("films")
index.upsert([("a", [1.0, 0.0, 0.0])])
assert upsert_async(index, [("b", [1.0, 1.0, 0.0])]) == 1   # the bridge runtime exists
read, write = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(read)
    report = {"inherited": inherited_calls(client, index), "fresh": fresh_client_works()}
    os.write(write, json.dumps(report).encode())
    os.close(write)
    leave_forked_child()
os.close(write)
data = b""
while chunk := os.read(read, 65536):
    data += chunk
_, status = os.waitpid(pid, 0)
print(json.dumps({"status": status, "child": json.loads(data or b"null"),
                  "parent": sorted(index.fetch(["a", "b"])),
                  "parent_async": upsert_async(index, [("d", [1.0, 0.0, 1.0])])}))
""")
    import json
    report = json.loads(out.splitlines()[-1])
    assert report["status"] == 0
    assert report["child"]["inherited"] == [FORKED_INDEX] * 3 + [FORKED_CLIENT] * 2
    assert report["child"]["fresh"] == ["a", "child", "child-async"]
    assert report["parent"] == ["a", "b"] and report["parent_async"] == 1


def test_fork_child_that_makes_no_call_exits_normally(index_service_fake):
    index_service_fake("films")
    run_child("""
client = make_client()
index = client.Index("films")
upsert_async(index, [("a", [1.0, 0.0, 0.0])])
for _ in range(3):
    pid = os.fork()
    if pid == 0:
        leave_forked_child()
    _, status = os.waitpid(pid, 0)
    assert status == 0, status
index.query(1, values=[1.0, 0.0, 0.0])
""")


def test_multiprocessing_fork_context(index_service_fake):
    index_service_fake("films")
    out = run_child(FORK_CHILD + """
import multiprocessing

def work(queue):
    queue.put((inherited_calls(client, index), fresh_client_works()))

client = make_client()
index = client.Index("films")
index.upsert([("a", [1.0, 0.0, 0.0])])
upsert_async(index, [("b", [1.0, 1.0, 0.0])])
context = multiprocessing.get_context("fork")
queue = context.Queue()
processes = [context.Process(target=work, args=(queue,)) for _ in range(2)]
for process in processes:
    process.start()
results = [queue.get(timeout=40) for _ in processes]
for process in processes:
    process.join(40)
    assert process.exitcode == 0, process.exitcode
assert sorted(index.fetch(["a", "b"])) == ["a", "b"]
print(repr(results))
""", env=MULTIPROCESSING_ENV)
    results = eval(out.splitlines()[-1])
    expected = ([FORKED_INDEX] * 3 + [FORKED_CLIENT] * 2, ["a", "child", "child-async"])
    assert results == [expected, expected]


def test_exit_with_asyncio_upserts_in_flight(index_service_fake):
    fake = index_service_fake("films")
    fake.script("Upsert", delay=0.05, times=10 ** 6)
    # The fake serves a few calls at a time, so the completions keep arriving for a while after
    # the loop has ended, many of them while the interpreter finalises (freeing a large heap).
    run_child("""
client = make_client()
index = client.Index("films")
heap = [{"n": n} for n in range(200000)]

async def main():
    for i in range(100):
        index.upsert([(f"v{i}", [1.0, 0.0, 0.0])], async_req=True)
    await asyncio.sleep(0.1)

asyncio.run(main())
""", runs=4, closed_loop_reports=True)


def test_exit_while_a_daemon_thread_converts_items(index_service_fake):
    index_service_fake("films")
    # The conversion runs Python code that lets the interpreter switch threads; at exit the
    # daemon thread is ended by CPython inside the Index call.
    run_child("""
client = make_client()
index = client.Index("films")

class Slow:
    def __float__(self):
        time.sleep(0.001)
        return 1.0

def convert_forever():
    while True:
        index.upsert([("a", [Slow(), Slow(), Slow()]) for _ in range(50)])

threading.Thread(target=convert_forever, daemon=True).start()
time.sleep(0.3)
""", runs=3)


def test_exit_while_a_daemon_loop_upserts_over_connections_being_set_up(index_service_fake,
                                                                          sandbox, tmp_path):
    # The service ends every connection after a few milliseconds, so the workers keep loading
    # trust anchors (a long bundle) and shaking hands for the asyncio upserts of a daemon thread's
    # loop while the main thread ends: the exit's own handlers (OpenSSL's frees what a handshake
    # reads) run after the interpreter has finalised, and no worker may still be at work then.
    index_service_fake("films", max_connection_age_ms=3)
    bundle = tmp_path / "bundle.pem"
    bundle.write_text(sandbox.ca_file.read_text() * 200)
    run_child("""
client = make_client()
indexes = [client.Index("films") for _ in range(3)]

def loop_forever():
    async def calls(index):
        while True:
            try:
                await index.upsert([("p", [1.0, 0.0, 0.0])], async_req=True)
            except larkspan.LarkspanOpError:
                pass
    async def main():
        await asyncio.gather(*(calls(index) for index in indexes for _ in range(4)))
    asyncio.run(main())

threading.Thread(target=loop_forever, daemon=True).start()
time.sleep(0.2)
print("ending", flush=True)
""", runs=10, env=dict(os.environ, SSL_CERT_FILE=str(bundle)))


def test_first_asyncio_upserts_from_many_threads_at_once(index_service_fake):
    index_service_fake("films")
    # An import hook that lets other threads run while an import is in progress, as profilers
    # and lazy importers do.
    out = run_child("""
import builtins
plain_import = builtins.__import__

def yielding_import(*args, **kwargs):
    time.sleep(0.001)
    return plain_import(*args, **kwargs)

builtins.__import__ = yielding_import
client = make_client()
indexes = [client.Index("films") for _ in range(8)]
barrier = threading.Barrier(8)
counts = []

def first(n):
    barrier.wait()
    counts.append(upsert_async(indexes[n], [(f"t{n}", [1.0, 0.0, 0.0])]))

threads = [threading.Thread(target=first, args=(n,)) for n in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(sum(counts))
""", runs=3)
    assert out.split() == ["8"]


def test_import_fails_when_asyncio_cannot_be_imported():
    child = subprocess.run(
        [sys.executable, "-c", "import sys\nsys.modules['asyncio'] = None\nimport larkspan"],
        env=CHILD_ENV, capture_output=True, text=True, timeout=CHILD_LIMIT)
    assert child.returncode == 1
    assert child.stderr.splitlines()[-1].startswith("ModuleNotFoundError: import of asyncio")


def test_index_of_a_freed_client_says_so(index_service_fake):
    fake = index_service_fake("films")
    client = make_client()
    index = client.Index("films")
    del client
    gc.collect()
    for call in (lambda: index.query(1, values=[1.0, 2.0, 3.0]),
                 lambda: index.upsert([("a", [1.0])]),
                 lambda: index.upsert([("a", [1.0])], async_req=True)):
        with pytest.raises(larkspan.LarkspanOpError) as info:
            call()
        assert str(info.value) == CLIENT_FREED
    assert fake.requests() == []


# The index's name leaves /etc/hosts after the first connection, so the reconnection of an
# asyncio upsert asks the sandbox's resolver, which holds its answer (each try of the lookup waits
# up to 30 s, see RES_OPTIONS below). From the end of this prelude on, a thread that waits for the
# lookup is reported with every thread's stack.
HELD_LOOKUP = """
import faulthandler, gc, json
from harness import LoopbackResolver

client = make_client()
index = client.Index("films")
index.upsert([("a", [1.0, 0.0, 0.0])])
with open("/etc/hosts") as hosts:
    kept = [line for line in hosts if {host!r} not in line.split()]
with open("/etc/hosts", "w") as hosts:  # in place (a bind mount); the sandbox fixture restores it
    hosts.writelines(kept)
time.sleep(0.5)  # past the age limit: the connection has ended
resolver = LoopbackResolver(hold=True)
upserted = []

def reconnect():
    try:
        upserted.append(upsert_async(index, [("b", [1.0, 0.0, 0.0])]))
    except larkspan.LarkspanOpError as error:
        upserted.append(str(error))

caller = threading.Thread(target=reconnect, daemon=True)
caller.start()
assert resolver.asked.wait(20), "the reconnection asked no resolver"
faulthandler.dump_traceback_later(20, exit=True)
"""

FREE_THE_CLIENT = """
del client
gc.collect()
faulthandler.cancel_dump_traceback_later()
resolver.release()  # the lookup ends after its runtime has gone
caller.join(20)
assert not caller.is_alive()
try:
    index.fetch(["a"])
except larkspan.LarkspanOpError as error:
    print(json.dumps({"upserted": upserted, "after": str(error)}))
"""


@pytest.mark.parametrize("ending", ["free the Client", "exit"])
def test_a_reconnection_looking_its_host_up_holds_back_neither_dealloc_nor_exit(
        index_service_fake, sandbox, ending):
    index_service_fake("films", max_connection_age_ms=200)
    body = HELD_LOOKUP.format(host=sandbox.index_host("films"))
    body += FREE_THE_CLIENT if ending == "free the Client" else 'print("exiting")\n'
    out = run_child(body, env=dict(CHILD_ENV, RES_OPTIONS="timeout:30 attempts:2"))
    if ending == "exit":
        assert out.split() == ["exiting"]
        return
    import json
    report = json.loads(out.splitlines()[-1])
    assert report["after"] == CLIENT_FREED
    assert report["upserted"] == [RUNTIME_GONE]


def test_many_threads_calling_while_the_service_rotates_connections(index_service_fake):
    # Callers hand their requests to the connection themselves and are woken by the thread that
    # reads the replies; GOAWAY after GOAWAY lands among them. Every call ends, and in success:
    # those already sent finish on the old connection, the others go to the next.
    fake = index_service_fake("films", max_connection_age_ms=40)
    out = run_child("""
import json
client = make_client()
index = client.Index("films")
threads, calls = 8, 40
errors, counts = [], [0] * threads

def work(slot):
    try:
        for n in range(calls):
            key = f"t{slot}-{n}"
            assert index.upsert([(key, [1.0, float(slot), float(n)])]).upserted_count == 1
            assert key in index.fetch([key])
            index.query(1, values=[1.0, 0.0, 0.0])
            counts[slot] += 1
    except Exception as error:
        errors.append(repr(error))

workers = [threading.Thread(target=work, args=(slot,)) for slot in range(threads)]
for worker in workers:
    worker.start()
assert upsert_async(index, [("async", [0.0, 1.0, 0.0])]) == 1   # alongside, on the bridge
for worker in workers:
    worker.join()
print(json.dumps({"errors": errors, "counts": counts}))
""")
    import json
    report = json.loads(out.splitlines()[-1])
    assert report["errors"] == []
    assert report["counts"] == [40] * 8
    assert len(fake.requests("Upsert")) == 8 * 40 + 1


def checked_fork_report(out, at_least):
    """The report that a forking child printed last: the exit status of each fork child it made
    ("statuses") and the upserts its own loops completed meanwhile ("upserted"). Every child
    exited normally, at least `at_least` were made, and the parent's upserts went on."""
    import json
    report = json.loads(out.splitlines()[-1])
    # A status of SIGKILL (9) is a child that hung.
    assert report["statuses"] == [0] * len(report["statuses"])
    assert len(report["statuses"]) >= at_least and report["upserted"] > 0
    return report


def check_forks_calling_on_new_clients(indexes, loops_each, forks, seconds, env=CHILD_ENV):
    """In a child interpreter, `indexes` Index objects of one Client keep asyncio upserts going
    (`loops_each` loops each) while the main thread forks up to `forks` times within `seconds`.
    Each fork child opens the index on a new Client (with the system's trust store) and makes one
    call: one that inherited a lock held by a worker of the parent would wait for ever, and is
    killed after a few seconds."""
    out = run_child(f"""
import json
client = make_client()
indexes = [client.Index("films") for _ in range({indexes})]
# An upsert that met only connections that ended before sending it fails; the next goes on.
finish = keep_upserting(indexes, loops_each={loops_each}, tolerated=larkspan.LarkspanOpError)

def call_on_a_new_client():
    os.environ.pop("SSL_CERT_FILE", None)
    own = make_client()
    own.Index("films").fetch(["p"])

statuses = fork_repeatedly({forks}, {seconds}, call_on_a_new_client)
print(json.dumps({{"statuses": statuses, "upserted": finish()}}))
""", env=env)
    checked_fork_report(out, at_least=20)


@NOT_UNDER_SANITIZER
def test_forks_while_workers_set_up_connections(index_service_fake, sandbox, tmp_path):
    # The parent's connections end every few milliseconds, so its workers keep building TLS
    # configurations and shaking hands (a long trust bundle, the test CA many times over, keeps
    # them loading anchors most of the time) while its main thread forks.
    index_service_fake("films", max_connection_age_ms=20)
    bundle = tmp_path / "bundle.pem"
    bundle.write_text(sandbox.ca_file.read_text() * 200)
    check_forks_calling_on_new_clients(indexes=4, loops_each=1, forks=100, seconds=10,
                                       env=dict(CHILD_ENV, SSL_CERT_FILE=str(bundle)))


@NOT_UNDER_SANITIZER
def test_forks_while_connections_take_session_tickets_under_load(index_service_fake):
    # The service ends every connection after a few milliseconds and sends TLS 1.3 session
    # tickets on each new one, which the reading worker's SSL_read takes in (making session
    # objects takes OpenSSL's process-wide locks), while many asyncio upserts keep every
    # connection reading and writing records. (No peer here sends a key update: neither grpcio
    # nor Python's ssl can.) Each new connection also looks its host name up, under the C
    # library's resolver locks.
    index_service_fake("films", max_connection_age_ms=10)
    check_forks_calling_on_new_clients(indexes=6, loops_each=8, forks=300, seconds=15)


@NOT_UNDER_SANITIZER
def test_forked_children_cancel_and_free_the_asyncio_upserts_they_inherited(index_service_fake):
    # The parent's loop keeps asyncio upserts in flight (each answered after a short delay) and
    # forks again and again. Each child cancels the tasks it inherited, which cancels the futures
    # they await, lets the done-callbacks run, frees the futures and exits: their races, calls and
    # runtime are the parent's, whose workers may have been inside their locks at the fork, so a
    # child that touched them could wait for ever (it is killed after a few seconds). The
    # parent's upserts all complete as if no child had been.
    fake = index_service_fake("films")
    fake.script("Upsert", delay=0.02, times=10 ** 6)
    out = run_child("""
import gc, json
client = make_client()
index = client.Index("films")

async def main():
    stop = False

    async def calls():
        count = 0
        while not stop:
            count += (await index.upsert([("p", [1.0, 0.0, 0.0])], async_req=True)).upserted_count
        return count

    tasks = [asyncio.create_task(calls()) for _ in range(32)]
    await asyncio.sleep(0.2)
    statuses = []
    deadline = time.monotonic() + 10
    while len(statuses) < 300 and time.monotonic() < deadline:
        await asyncio.sleep(0.005)
        pid = os.fork()
        if pid == 0:
            for task in tasks:
                task.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)
            tasks.clear()
            gc.collect()
            return None
        statuses.append(child_status(pid))
    stop = True
    return statuses, sum(await asyncio.gather(*tasks))

report = asyncio.run(main())
if report is None:
    leave_forked_child()
print(json.dumps({"statuses": report[0], "upserted": report[1]}))
""")
    report = checked_fork_report(out, at_least=20)
    calls = fake.requests("Upsert")
    assert len(calls) == report["upserted"]
    assert not any(call.get("cancelled") for call in calls)


@NOT_UNDER_SANITIZER
def test_forks_while_asyncio_upserts_complete(index_service_fake):
    # Each completion enters the interpreter from a worker of the module. This interpreter's fork
    # child takes the lock of its thread-state list before resetting it: a child forked while a
    # worker made or dropped a thread state without the interpreter lock would wait for ever
    # inside os.fork(). Children that do nothing but return from the fork show it.
    index_service_fake("films")
    out = run_child("""
import json
client = make_client()
finish = keep_upserting([client.Index("films")], loops_each=8)
statuses = fork_repeatedly(1500, 20, pause=0.002)
print(json.dumps({"statuses": statuses, "upserted": finish()}))
""")
    checked_fork_report(out, at_least=300)
