#!/usr/bin/env bash
# Configures and builds one flavour of the project: `release` (default) or `asan`.
# Usage: scripts/build.sh [release|asan]   -> build/ or build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-release}
case "$flavour" in
  release) dir=build; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; extra=(-DCMAKE_BUILD_TYPE=Debug -DLARKSPAN_SANITIZE=ON) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja \
  -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DLARKSPAN_WERROR="${LARKSPAN_WERROR:-ON}" \
  "${extra[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
