"""The quickstart example, run as a user runs it, against the local emulation of the service;
and the run command, with the user's own interpreter and commands."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

import harness

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "quickstart.py"
RUN_COMMAND = ROOT / "scripts" / "run_example.sh"


def test_quickstart_walks_the_whole_road(controller, index_service_fake):
    data_plane = index_service_fake("quickstart", dimension=4)
    environment = dict(os.environ, LARKSPAN_API_KEY=harness.API_KEY,
                       LARKSPAN_REGION=harness.DEFAULT_REGION)
    # Under the sanitizer, the exit-time leak scan cannot stop the runtime threads that live
    # until the process ends (it aborts); the parent test process keeps the scan.
    environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    result = subprocess.run([sys.executable, str(EXAMPLE)], env=environment, capture_output=True,
                            text=True, timeout=110)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    lines = out.splitlines()

    assert lines[:4] == ["Client:", f"  API key: ****************-{harness.API_KEY.split('-')[-1]}",
                         f"  region: {harness.DEFAULT_REGION}",
                         f"  project_id: {harness.PROJECT}"]
    assert "Waiting for index to be ready..." in lines
    assert 'Index: "quickstart"' in lines
    assert "indexes: ['quickstart']" in lines
    assert out.count("UpsertResponse:\n  upserted_count: ") == 2
    assert "  upserted_count: 3" in lines and "  upserted_count: 1" in lines
    # The nearest neighbour of (1, 0, 0, 0) comes first, with its metadata.
    first_match = lines.index("QueryResult:")
    assert lines[first_match + 1] == "  id: film-1"
    assert "{'genre': 'comedy', 'year': 2005.0}" in lines
    assert "      vector_count: 4" in lines
    assert "  name: quickstart-snapshot" in lines
    assert "collections: ['quickstart-snapshot']" in lines
    assert lines[-2:] == ["Verifying delete...", "indexes: []"]

    # What reached the services: the upserts carried the key, and everything was cleaned up.
    upserts = data_plane.requests("Upsert")
    assert len(upserts) == 2
    assert all(("api-key", harness.API_KEY) in [tuple(p) for p in r["metadata"]] for r in upserts)
    assert controller.state()["indexes"] == {} and controller.state()["collections"] == {}


def child_environment(**changes):
    """The test's environment for a child that runs the module on its own (no PYTHONPATH)."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("PYTHONPATH", "PYTHON", "VIRTUAL_ENV")}
    # Under the sanitizer, the exit-time leak scan cannot stop the runtime threads that live
    # until the process ends, nor is it meant for the shell and tools of the run command.
    environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    environment.update(changes)
    return environment


@pytest.fixture
def venv(tmp_path):
    """A venv as a user makes one: it sees the system's packages, larkspan is installed into it
    (this build's module, linked), and so is a module found nowhere else."""
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages",
                    str(venv)], env=child_environment(), check=True, timeout=60)
    site = next((venv / "lib").glob("python3*/site-packages"))
    build = Path(os.environ.get("LARKSPAN_BUILD_DIR", ROOT / "build")) / "python"
    module = next(build.glob("larkspan.*.so"))
    (site / module.name).symlink_to(module.resolve())
    (site / "only_in_venv.py").write_text('GREETING = "hello from the venv"\n')
    return venv


def run_in_venv(venv, arguments, cwd):
    """The run command as it runs once the venv is activated."""
    environment = child_environment(VIRTUAL_ENV=str(venv),
                                    PATH=f"{venv / 'bin'}:{os.environ['PATH']}",
                                    LARKSPAN_NO_INSTALL="1")
    return subprocess.run([str(RUN_COMMAND), *arguments], cwd=cwd, env=environment,
                          capture_output=True, text=True, timeout=100)


def assert_used_the_venvs_larkspan(venv, stderr):
    site = next((venv / "lib").glob("python3*/site-packages"))
    module = next(site.glob("larkspan.*.so"))
    lines = stderr.splitlines()
    assert lines[0] == f"Using the installed larkspan of {venv / 'bin' / 'python'}: {module}"
    assert "Building the extension module (build/python/)" not in lines


def test_run_command_runs_a_program_with_the_active_venvs_python(venv, tmp_path):
    (tmp_path / "app.py").write_text(
        "import sys\n"
        "import larkspan\n"
        "import only_in_venv\n"
        "client = larkspan.Client()\n"
        "index = client.create_index('films', 2, timeout=-1)\n"
        "index.upsert([('a', [1.0, 0.0]), ('b', [0.0, 1.0])])\n"
        "print(only_in_venv.GREETING, sys.argv[1:], sys.executable)\n"
        "print([match.id for match in index.query(1, values=[0.9, 0.1])])\n")
    result = run_in_venv(venv, ["app.py", "--flag", "42"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        f"hello from the venv ['--flag', '42'] {venv / 'bin' / 'python'}", "['a']"]
    assert_used_the_venvs_larkspan(venv, result.stderr)
    assert result.stderr.splitlines()[1:] == [
        "Starting the local services of region us-west1-gcp (controller and data plane)",
        "Running app.py"]


def test_run_command_runs_any_command_against_the_emulation(venv, tmp_path):
    (tmp_path / "test_app.py").write_text(
        "import larkspan\n"
        "import only_in_venv\n"
        "def test_the_emulation_answers():\n"
        "    assert larkspan.Client().list_indexes() == []\n")
    result = run_in_venv(venv, ["--command", "python", "-m", "pytest", "-q", "-p",
                                "no:cacheprovider", "test_app.py"], cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "1 passed" in result.stdout
    assert_used_the_venvs_larkspan(venv, result.stderr)
    assert result.stderr.splitlines()[-1] == (
        "Running python -m pytest -q -p no:cacheprovider test_app.py")

    shell = run_in_venv(venv, ["--command", "sh", "-c",
                               'echo "$LARKSPAN_API_KEY $LARKSPAN_REGION"; exit 3'], cwd=tmp_path)
    assert shell.returncode == 3, shell.stderr
    assert shell.stdout == f"{harness.API_KEY} {harness.DEFAULT_REGION}\n"
