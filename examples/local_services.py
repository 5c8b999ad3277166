"""Runs an example against a local emulation of the service, inside the network sandbox.

The emulation is the test harness's: a controller (HTTPS, in memory) on the region's real
controller host name and a data-plane server (gRPC over TLS, brute-force search in memory) on
the example index's host name, both on loopback and trusted through the sandbox's private CA.

Usage (scripts/run_example.sh does this): tests/sandbox/run.sh python3 examples/local_services.py
"""
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

import harness  # noqa: E402

EXAMPLE_INDEX = "quickstart"


def main(example=ROOT / "examples" / "quickstart.py"):
    problem = harness.sandbox_problem()
    if problem:
        sys.exit(problem)
    sandbox = harness.Sandbox(os.environ["LARKSPAN_SANDBOX"])
    controller = harness.ControllerFake(sandbox)
    data_plane = harness.VectorServiceFake(sandbox, EXAMPLE_INDEX, dimension=4)
    try:
        environment = dict(os.environ, LARKSPAN_API_KEY=harness.API_KEY,
                           LARKSPAN_REGION=harness.DEFAULT_REGION)
        return subprocess.run([sys.executable, str(example)], env=environment).returncode
    finally:
        data_plane.stop()
        controller.stop()


if __name__ == "__main__":
    sys.exit(main())
