#!/usr/bin/env bash
# The run command: starts the local emulation of the service (controller and data plane on
# loopback, inside a private network namespace) and runs a Python program against it
# (examples/quickstart.py when none is given), or with --command any command (pytest, a shell).
# The program runs with $PYTHON, else the active venv's python ($VIRTUAL_ENV), else
# /usr/bin/python3. When that interpreter imports an installed larkspan, it is used as it is;
# otherwise the extension module is built (build/python/) and put first on PYTHONPATH.
# Usage: scripts/run_example.sh [PROGRAM.py [ARG...]]
#        scripts/run_example.sh --command COMMAND [ARG...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [[ ${1:-} == --command ]]; then
  if (($# < 2)); then
    echo "usage: $0 --command COMMAND [ARG...]" >&2
    exit 2
  fi
elif (($# > 0)) && [[ ! -f $1 ]]; then
  echo "$0: no such program: $1" >&2
  exit 2
fi

python=${PYTHON:-${VIRTUAL_ENV:+$VIRTUAL_ENV/bin/python}}
python=${python:-/usr/bin/python3}
if ! resolved=$(command -v "$python"); then
  echo "$0: no such interpreter: $python" >&2
  exit 2
fi
python=$resolved

"$root/scripts/setup.sh"
# From the caller's directory, as the program will import it. A module of this tree's own build
# is built again, so that it is never older than the sources.
installed=$("$python" -c 'import larkspan; print(larkspan.__file__)' 2>/dev/null) || installed=""
case $installed in
  "$root"/build/python/*) installed="" ;;
esac

sandbox_env=()
if [[ -n $installed ]]; then
  echo "Using the installed larkspan of $python: $installed" >&2
else
  tag=$("$python" -c 'import sys; print(sys.implementation.cache_tag)')
  if [[ $tag != cpython-311 ]]; then
    echo "$0: $python is $tag, but the module is built for CPython 3.11 (/usr/bin/python3):" \
      "set PYTHON to a Python 3.11, e.g. that of a venv made by /usr/bin/python3 -m venv" >&2
    exit 2
  fi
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
  sandbox_env=(PYTHONPATH="$root/build/python${PYTHONPATH:+:$PYTHONPATH}")
fi

# The program runs from the caller's directory, so its own relative paths hold.
status=0
"$root/tests/sandbox/run.sh" env "${sandbox_env[@]}" \
  /usr/bin/python3 "$root/examples/local_services.py" --python "$python" "$@" || status=$?
exit $status
