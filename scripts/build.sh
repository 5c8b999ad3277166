#!/usr/bin/env bash
# Configures and builds one flavour of the project: `release` (default), `asan`, `tsan`
# (the threaded layers and their C++ tests only) or `fuzz`.
# Usage: scripts/build.sh [release|asan|tsan|fuzz]   -> build/ or build-<flavour>/
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-release}
case "$flavour" in
  release) dir=build; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; extra=(-DCMAKE_BUILD_TYPE=Debug -DLARKSPAN_SANITIZE=ON) ;;
  tsan) dir=build-tsan; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKSPAN_TSAN=ON) ;;
  fuzz)
    dir=build-fuzz
    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKSPAN_SANITIZE=ON -DLARKSPAN_FUZZ=ON
           -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
           -DLARKSPAN_FUZZ_SECONDS="${LARKSPAN_FUZZ_SECONDS:-20}")
    ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja \
  -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DLARKSPAN_WERROR="${LARKSPAN_WERROR:-ON}" \
  "${extra[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
