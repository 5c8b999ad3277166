#!/usr/bin/env bash
# Runs the benchmark (bench/main.py) in the test sandbox against the larkspan module of a build.
# Usage: bench/run.sh [BUILD_DIR] [--rounds N] [--trace-calls N] [--no-instructions]
#        bench/run.sh [BUILD_DIR] --count-only [WORKLOAD...]   (larkspan's instructions per call)
# BUILD_DIR defaults to this tree's build/, made with `scripts/build.sh release` when missing.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build"
if (($# > 0)) && [[ $1 != -* ]]; then
  build="$(realpath -m "$1")"
  shift
fi

"$repo/scripts/setup.sh"
if ! compgen -G "$build/python/larkspan*.so" >/dev/null; then
  if [[ $build != "$repo/build" ]]; then
    echo "$0: no larkspan module in $build/python (build it with scripts/build.sh release)" >&2
    exit 2
  fi
  LARKSPAN_WERROR=ON "$repo/scripts/build.sh" release
fi

exec "$repo/tests/sandbox/run.sh" env LARKSPAN_BUILD_DIR="$build" \
  /usr/bin/python3 "$repo/bench/main.py" --build-dir "$build" "$@"
