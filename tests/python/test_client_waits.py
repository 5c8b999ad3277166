"""The waits of create_index and delete_index against the fake controller: their requests,
their output, their limits, their failures, and Ctrl-C during the create wait.

A few tests must sleep through one 5-second poll interval (the index becomes ready, or gone,
at the second look, or the interrupt is noticed at the next check); each says so.
"""
import io
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import harness
import larkspan
from client_support import (CREATE_TIMED_OUT, DELETE_TIMED_OUT, INTERRUPTED, WAITING,
                            operation_failed)

# create_index ends by connecting to the new index: fakes serve "idx", "i" and "copy".
pytestmark = pytest.mark.usefixtures("created_index_fakes")


@pytest.fixture
def client(controller):
    made = larkspan.Client(harness.API_KEY)
    controller.clear_requests()
    return made


def calls(controller):
    return [(r.method, r.target) for r in controller.requests()]


@pytest.fixture
def main_print(monkeypatch):
    """A `print` in __main__ that records its calls; set `.error` to make it raise."""
    recorded = []

    def fake_print(*args, **kwargs):
        recorded.append((args, kwargs))
        if fake_print.error is not None:
            raise fake_print.error

    fake_print.error = None
    fake_print.calls = recorded
    monkeypatch.setattr(sys.modules["__main__"], "print", fake_print, raising=False)
    return fake_print


# create_index -------------------------------------------------------------------------------

def test_create_refuses_a_timeout_below_minus_one(client, controller, capfd):
    for timeout in (-2, -2 ** 31):
        with pytest.raises(ValueError) as info:
            client.create_index("idx", 8, timeout=timeout)
        assert str(info.value) == "`Timeout must be -1 or a positive integer`"
    assert controller.requests() == []
    assert capfd.readouterr() == ("", "")


def test_create_without_waiting(client, controller, capfd):
    controller.configure(ready_after=100)
    assert type(client.create_index("idx", 8, timeout=-1)).__name__ == "Index"
    assert calls(controller) == [("POST", "/databases")]
    assert capfd.readouterr() == ("", "")


def test_create_ready_at_the_first_description(client, controller, capsys):
    assert type(client.create_index("idx", 8)).__name__ == "Index"
    assert calls(controller) == [("POST", "/databases"), ("GET", "/databases/idx")]
    assert capsys.readouterr().out == WAITING + "\n"


def test_create_with_timeout_zero_gives_up_at_the_first_check(client, controller, capsys):
    controller.configure(ready_after=100)
    with pytest.raises(RuntimeError) as info:
        client.create_index("a b", 8, timeout=0)
    assert info.value.args == (CREATE_TIMED_OUT,)
    assert calls(controller) == [("POST", "/databases"), ("GET", "/databases/a+b")]
    assert capsys.readouterr().out == WAITING + "\n"
    assert controller.state()["indexes"]["a b"]["state"] == "Initializing"  # not undone


def test_create_ready_at_the_second_description(client, controller, capsys):
    # Sleeps once: the second description is looked at after the 5-second interval.
    controller.configure(ready_after=1)
    assert type(client.create_index("idx", 8, timeout=60)).__name__ == "Index"
    assert calls(controller) == [("POST", "/databases")] + [("GET", "/databases/idx")] * 2
    assert capsys.readouterr().out == WAITING + "\n"


def test_create_status_must_read_exactly_ready(client, controller):
    for state in ("ready", "Ready ", "READY"):
        controller.script("GET", "/databases/idx", 200,
                          {"database": {"name": "idx", "dimension": 8},
                           "status": {"ready": True, "state": state}}, times=1)
        with pytest.raises(RuntimeError) as info:
            client.create_index("idx", 8, timeout=0)
        assert info.value.args == (CREATE_TIMED_OUT,)
        controller.reset()
    controller.script("GET", "/databases/idx", 200,
                      {"database": {"name": "idx", "dimension": 8}, "status": {"ready": True}})
    with pytest.raises(RuntimeError):
        client.create_index("idx", 8, timeout=0)


def test_create_refused_by_the_controller_asks_for_no_description(client, controller, capsys):
    controller.add_index("idx", state="Ready")
    controller.clear_requests()
    with pytest.raises(larkspan.LarkspanOpError) as info:
        client.create_index("idx", 8)
    assert info.value.args == (operation_failed("409 Conflict", "Index 'idx' already exists"),)
    assert calls(controller) == [("POST", "/databases")]
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("body", ["", "not json", '"ok"', '{"x": 1}'])
def test_create_success_bodies_are_not_read(client, controller, body):
    controller.script("POST", "/databases", 201, body)
    controller.script("GET", "/databases/idx", 200,
                      {"database": {"name": "idx", "dimension": 8}, "status": {"state": "Ready"}})
    assert type(client.create_index("idx", 8)).__name__ == "Index"


def test_create_first_description_failure(client, controller, capsys):
    controller.script("GET", "/databases/idx", 404, "gone")
    with pytest.raises(larkspan.LarkspanOpError) as info:
        client.create_index("idx", 8)
    assert info.value.args == (operation_failed("404 Not Found", "gone"),)
    assert capsys.readouterr().out == ""


def test_create_description_failure_during_the_wait(client, controller, capsys):
    controller.configure(ready_after=100)
    controller.script("GET", "/databases/idx", 200,
                      {"database": {"name": "idx", "dimension": 8},
                       "status": {"state": "Initializing"}}, times=1)
    controller.script("GET", "/databases/idx", 200, "not json")
    with pytest.raises(larkspan.LarkspanOpError) as info:
        client.create_index("idx", 8)
    assert info.value.args == ("Failed to parse response contents",)
    assert calls(controller) == [("POST", "/databases")] + [("GET", "/databases/idx")] * 2
    assert capsys.readouterr().out == WAITING + "\n"


def test_create_prints_through_a_print_of_main(client, controller, main_print, capfd):
    assert type(client.create_index("idx", 8)).__name__ == "Index"
    assert main_print.calls == [((WAITING,), {"flush": True})]
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("error", [ValueError("no"), KeyboardInterrupt(), SystemExit(3)])
def test_create_fails_when_the_print_raises(client, controller, main_print, error):
    main_print.error = error
    with pytest.raises(RuntimeError) as info:
        client.create_index("idx", 8)
    assert info.value.args == ("`Failed to print to stdout`",)
    assert info.value.__context__ is None  # the print's exception was discarded
    assert calls(controller) == [("POST", "/databases"), ("GET", "/databases/idx")]
    assert "idx" in controller.state()["indexes"]  # created all the same


def test_create_progress_line_follows_sys_stdout(client, controller, monkeypatch):
    replaced = io.StringIO()
    monkeypatch.setattr(sys, "stdout", replaced)
    client.create_index("idx", 8)
    assert replaced.getvalue() == WAITING + "\n"


# The child replaces sys.stdout and prints the progress line through a print of its own to the
# real stdout, so the parent can tell where each line went.
CHILD = textwrap.dedent("""
    import io, sys
    import larkspan
    client = larkspan.Client(sys.argv[1])
    real = sys.stdout
    sys.stdout = io.StringIO()

    def print(*args, flush=False):
        real.write(" ".join(args) + "\\n")
        if flush:
            real.flush()

    try:
        client.create_index("slow", 8)
    except KeyboardInterrupt as error:
        real.write(f"raised: {error.args} captured: {sys.stdout.getvalue()!r}\\n")
        real.flush()
""")


def test_ctrl_c_during_the_create_wait(controller):
    # Sleeps once: the interrupt is noticed at the check after the current 5-second interval.
    controller.configure(ready_after=1000)
    child = subprocess.Popen([sys.executable, "-c", CHILD, harness.API_KEY],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == WAITING + "\n"
        # The line is read before the child's print has returned; an interrupt inside print
        # would be the print's failure instead.
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode == 0, err
    # The interruption line bypasses the replaced sys.stdout and reaches the process's own.
    assert out == f"{INTERRUPTED}\nraised: ('`{INTERRUPTED}`',) captured: ''\n"
    methods = [method for method, _ in calls(controller)]
    assert methods[:3] == ["GET", "POST", "GET"] and set(methods[3:]) == {"GET"}
    assert "slow" in controller.state()["indexes"]


# delete_index -------------------------------------------------------------------------------

def test_delete_refuses_a_timeout_below_minus_one(client, controller, capfd):
    controller.add_index("idx", state="Ready")
    with pytest.raises(ValueError) as info:
        client.delete_index("idx", -2)
    assert str(info.value) == "`Timeout must be -1 or a positive integer`"
    assert controller.requests() == []
    assert capfd.readouterr() == ("", "")


def test_delete_without_waiting(client, controller, capfd):
    controller.add_index("idx", state="Ready")
    controller.configure(gone_after=5)
    assert client.delete_index("idx", timeout=-1) is None
    assert calls(controller) == [("DELETE", "/databases/idx")]
    assert capfd.readouterr() == ("", "")


def test_delete_gone_at_the_first_list(client, controller, capfd, monkeypatch):
    controller.add_index("idx", state="Ready")
    controller.add_index("IDX", state="Ready")  # another index: names compare exactly
    replaced = io.StringIO()
    monkeypatch.setattr(sys, "stdout", replaced)
    assert client.delete_index("idx") is None
    assert calls(controller) == [("DELETE", "/databases/idx"), ("GET", "/databases")]
    # Straight to the process's stdout, past the replaced sys.stdout.
    assert capfd.readouterr().out == "Verifying delete...\n"
    assert replaced.getvalue() == ""


def test_delete_with_timeout_zero_compares_unencoded_names(client, controller, capfd):
    controller.add_index("a b/c", state="Ready")
    controller.configure(gone_after=5)
    with pytest.raises(RuntimeError) as info:
        client.delete_index("a b/c", 0)
    assert info.value.args == (DELETE_TIMED_OUT,)
    assert calls(controller) == [("DELETE", "/databases/a+b%2Fc"), ("GET", "/databases")]
    assert capfd.readouterr().out == "Verifying delete...\n"


def test_delete_gone_at_the_second_list(client, controller, capfd):
    # Sleeps once: the second list follows the 5-second interval.
    controller.add_index("idx", state="Ready")
    controller.configure(gone_after=1)
    assert client.delete_index("idx", 60) is None
    assert calls(controller) == [("DELETE", "/databases/idx")] + [("GET", "/databases")] * 2
    assert capfd.readouterr().out == "Verifying delete...\n"


def test_delete_list_failure_during_the_wait(client, controller, capfd):
    controller.add_index("idx", state="Ready")
    controller.script("GET", "/databases", 500, "list broke")
    with pytest.raises(larkspan.LarkspanOpError) as info:
        client.delete_index("idx")
    assert info.value.args == (operation_failed("500 Internal Server Error", "list broke"),)
    assert calls(controller) == [("DELETE", "/databases/idx"), ("GET", "/databases")]
    assert "idx" not in controller.state()["indexes"]  # the delete stands


def test_delete_refused_asks_for_no_list(client, controller, capfd):
    with pytest.raises(larkspan.LarkspanOpError) as info:
        client.delete_index("missing")
    assert info.value.args == (operation_failed("404 Not Found", "Index 'missing' not found"),)
    assert calls(controller) == [("DELETE", "/databases/missing")]
    assert capfd.readouterr() == ("", "")


def test_delete_collection_never_waits(client, controller, capfd):
    controller.add_collection("snap", size=1, status="Ready")
    assert client.delete_collection("snap") is None
    assert calls(controller) == [("DELETE", "/collections/snap")]
    assert capfd.readouterr() == ("", "")


def test_whole_lifecycle(client, controller, capsys):
    controller.add_index("films", state="Ready")
    client.create_collection("snap", "films")
    assert client.list_collections() == ["snap"]
    client.create_index("copy", 8, source_collection="snap", metadata_config={"indexed": ["g"]})
    assert client.describe_index("copy").source_collection == "snap"
    client.scale_index("copy", replicas=3, pod_type="p2.x1")
    described = client.describe_index("copy")
    assert (described.replicas, described.pod_type, described.status) == (3, "p2.x1", "Ready")
    assert client.list_indexes() == ["films", "copy"]
    client.delete_index("copy")
    client.delete_collection("snap")
    assert client.list_indexes() == ["films"] and client.list_collections() == []
