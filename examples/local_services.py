"""Runs a Python program against a local emulation of the service, inside the network sandbox.

The emulation is the test harness's (tests/python/emulation.py): a controller (HTTPS, in memory)
on the region's real controller host name, and a data plane that serves every index created
through it (gRPC over TLS, brute-force search in memory) under the index's real host name, all
on loopback and trusted through the sandbox's private CA. The program finds the emulation's API
key and region in LARKSPAN_API_KEY and LARKSPAN_REGION.

Usage (scripts/run_example.sh does this):
  tests/sandbox/run.sh python3 examples/local_services.py [PROGRAM.py [ARG...]]
Without a program it runs examples/quickstart.py.
"""
import importlib
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# The test harness is a folder of plain modules, not an installed package.
sys.path.insert(0, str(ROOT / "tests" / "python"))
harness = importlib.import_module("harness")
emulation = importlib.import_module("emulation")

QUICKSTART = ROOT / "examples" / "quickstart.py"


def main(argv: list[str]) -> int:
    program, arguments = (argv[0], argv[1:]) if argv else (str(QUICKSTART), [])
    problem = harness.sandbox_problem()
    if problem:
        sys.exit(problem)
    sandbox = harness.Sandbox(os.environ["LARKSPAN_SANDBOX"])
    print(f"Starting the local services of region {harness.DEFAULT_REGION} "
          "(controller and data plane)", file=sys.stderr, flush=True)
    with emulation.LocalEmulation(sandbox) as services:
        print(f"Running {program}", file=sys.stderr, flush=True)
        environment = dict(os.environ, **services.environment())
        try:
            return subprocess.run([sys.executable, program, *arguments],
                                  env=environment).returncode
        except KeyboardInterrupt:
            return 130


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
