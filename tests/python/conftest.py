"""Shared set-up of the Python tests: a hard time limit for every test, and the fake services.

A blocking call keeps the interpreter lock, so a hang inside one cannot be interrupted from
Python; the limit is enforced from C by faulthandler, which ends the process with a traceback.

The fixtures below need the network sandbox (tests/sandbox/run.sh); outside it the tests that
use them are skipped. See tests/README.md.
"""
import faulthandler
import os

import pytest

import harness

TEST_TIME_LIMIT = float(os.environ.get("LARKSPAN_TEST_TIME_LIMIT", "120"))


@pytest.fixture(autouse=True)
def hard_time_limit():
    faulthandler.dump_traceback_later(TEST_TIME_LIMIT, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


@pytest.fixture(scope="session")
def sandbox_session():
    problem = harness.sandbox_problem()
    if problem:
        pytest.skip(problem)
    return harness.Sandbox(os.environ["LARKSPAN_SANDBOX"])


@pytest.fixture
def sandbox(sandbox_session):
    """The session's `harness.Sandbox`; host names a test adds are removed after it."""
    snapshot = dict(sandbox_session.hosts)
    yield sandbox_session
    sandbox_session.restore_hosts(snapshot)


@pytest.fixture(scope="session")
def controller_process(sandbox_session):
    fake = harness.ControllerFake(sandbox_session)
    yield fake
    fake.stop()


@pytest.fixture
def controller(controller_process):
    """The fake controller of the default region, reset to its start state for this test."""
    controller_process.reset()
    return controller_process


@pytest.fixture
def start_fake(sandbox):
    """Starts further fakes (see `harness.start_fake`); each is stopped after the test."""
    started = []

    def start(name, argv, **options):
        fake = harness.start_fake(sandbox, name, argv, **options)
        started.append(fake)
        return fake

    yield start
    for fake in started:
        fake.stop()


@pytest.fixture
def start_controller(sandbox):
    """Starts another controller fake (`harness.ControllerFake` arguments); stopped after the
    test."""
    started = []

    def start(region=harness.DEFAULT_REGION, **options):
        fake = harness.ControllerFake(sandbox, region, **options)
        started.append(fake)
        return fake

    yield start
    for fake in started:
        fake.stop()


@pytest.fixture
def larkspan_env(monkeypatch):
    """LARKSPAN_API_KEY and LARKSPAN_REGION set to the harness's key and default region."""
    monkeypatch.setenv("LARKSPAN_API_KEY", harness.API_KEY)
    monkeypatch.setenv("LARKSPAN_REGION", harness.DEFAULT_REGION)


@pytest.fixture(scope="session")
def vector_service_pb2(tmp_path_factory):
    """The Python protobuf classes of proto/vector_service.proto, generated for this run: an
    encoder and decoder independent of ours."""
    import importlib
    import subprocess
    import sys
    from pathlib import Path

    proto_dir = Path(__file__).resolve().parents[2] / "proto"
    out = tmp_path_factory.mktemp("vector_service_pb2")
    subprocess.run(["protoc", f"--python_out={out}", f"-I{proto_dir}", "vector_service.proto"],
                   check=True)
    if "vector_service_pb2" in sys.modules:
        return sys.modules["vector_service_pb2"]
    sys.path.insert(0, str(out))
    try:
        return importlib.import_module("vector_service_pb2")
    finally:
        sys.path.remove(str(out))


@pytest.fixture
def index_service_fake(sandbox):
    """Starts `harness.VectorServiceFake(sandbox, name, **options)`; stopped after the test."""
    started = []

    def start(name, **options):
        fake = harness.VectorServiceFake(sandbox, name, **options)
        started.append(fake)
        return fake

    yield start
    for fake in started:
        fake.stop()


@pytest.fixture(scope="session")
def created_index_fakes(sandbox_session):
    """Data-plane fakes for the index names that the create_index tests create ("idx", "i", "copy"):
    create_index ends by connecting to the new index."""
    names = ("idx", "i", "copy")
    fakes = [harness.VectorServiceFake(sandbox_session, name) for name in names]
    yield dict(zip(names, fakes))
    for fake in fakes:
        fake.stop()


@pytest.fixture
def served(index_service_fake):
    """(fake, index) on the index "films" of a VectorService fake; the Client lives as long as
    the test."""
    from index_support import make_client

    fake = index_service_fake("films")
    client = make_client()
    index = client.Index("films")
    yield fake, index
    del index, client
