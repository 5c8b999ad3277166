"""Runs a Python program, or any command, against a local emulation of the service, inside the
network sandbox.

The emulation is the test harness's (tests/python/emulation.py): a controller (HTTPS, in memory)
on the region's real controller host name, and a data plane that serves every index created
through it (gRPC over TLS, brute-force search in memory) under the index's real host name, all
on loopback and trusted through the sandbox's private CA. The program finds the emulation's API
key and region in LARKSPAN_API_KEY and LARKSPAN_REGION.

Usage (scripts/run_example.sh does this):
  tests/sandbox/run.sh python3 examples/local_services.py [--python PYTHON] [PROGRAM.py [ARG...]]
  tests/sandbox/run.sh python3 examples/local_services.py [--python PYTHON] --command COMMAND...
Without a program it runs examples/quickstart.py. PYTHON (default: this interpreter) runs the
program, and its larkspan tells the service's domain, which the module is built with.
"""
import importlib
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
# The test harness is a folder of plain modules, not an installed package.
sys.path.insert(0, str(ROOT / "tests" / "python"))
harness = importlib.import_module("harness")
emulation = importlib.import_module("emulation")

QUICKSTART = ROOT / "examples" / "quickstart.py"

# Nothing answers inside the sandbox before the emulation starts, so the Client fails at once,
# naming the controller's URL.
DOMAIN_PROBE = """
import larkspan
try:
    larkspan.Client(api_key="probe", region={region!r})
except ConnectionError as error:
    print(error)
"""


def module_domain(python, region):
    """The service domain of the larkspan that `python` imports, else the build's."""
    probe = subprocess.run([python, "-c", DOMAIN_PROBE.format(region=region)],
                           capture_output=True, text=True)
    found = re.search(rf"https://controller\.{re.escape(region)}\.([^/:\s)]+)", probe.stdout)
    return found.group(1) if found else harness.service_domain()


def main(argv: list[str]) -> int:
    python = sys.executable
    if argv[:1] == ["--python"]:
        python, argv = argv[1], argv[2:]
    if argv[:1] == ["--command"]:
        command, shown = argv[1:], shlex.join(argv[1:])
    else:
        program, arguments = (argv[0], argv[1:]) if argv else (str(QUICKSTART), [])
        command, shown = [python, program, *arguments], program
    problem = harness.sandbox_problem()
    if problem:
        sys.exit(problem)
    sandbox = harness.Sandbox(os.environ["LARKSPAN_SANDBOX"])
    sandbox.domain = module_domain(python, harness.DEFAULT_REGION)
    print(f"Starting the local services of region {harness.DEFAULT_REGION} "
          "(controller and data plane)", file=sys.stderr, flush=True)
    with emulation.LocalEmulation(sandbox) as services:
        print(f"Running {shown}", file=sys.stderr, flush=True)
        environment = dict(os.environ, **services.environment())
        try:
            return subprocess.run(command, env=environment).returncode
        except FileNotFoundError:
            print(f"{command[0]}: command not found", file=sys.stderr)
            return 127
        except KeyboardInterrupt:
            return 130


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
