#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the local emulation of the service
# (controller and data plane on loopback, inside the private network namespace) and runs
# examples/quickstart.py against it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh release
tests/sandbox/run.sh env PYTHONPATH="$PWD/build/python" LARKSPAN_BUILD_DIR="$PWD/build" \
  /usr/bin/python3 examples/local_services.py
