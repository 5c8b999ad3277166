#!/usr/bin/env bash
# The run command: installs what is missing, builds the extension module, starts the local
# emulation of the service (controller and data plane on loopback, inside a private network
# namespace) and runs a Python program against it: examples/quickstart.py when none is given.
# Usage: scripts/run_example.sh [PROGRAM.py [ARG...]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if (($# > 0)) && [[ ! -f $1 ]]; then
  echo "$0: no such program: $1" >&2
  exit 2
fi

"$root/scripts/setup.sh"
echo "Building the extension module (build/python/)" >&2
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# The release build's settings (scripts/build.sh release), but only the module's target.
if ! {
  cmake -S "$root" -B "$root/build" -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DLARKSPAN_WERROR="${LARKSPAN_WERROR:-ON}" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$root/build" --parallel "$(nproc)" --target larkspan
} >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

# The program runs from the caller's directory, so its own relative paths hold.
status=0
"$root/tests/sandbox/run.sh" env PYTHONPATH="$root/build/python" LARKSPAN_BUILD_DIR="$root/build" \
  /usr/bin/python3 "$root/examples/local_services.py" "$@" || status=$?
exit $status
