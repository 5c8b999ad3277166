#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time; any finding fails the run.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET [BUILD_DIR]]   (20 s; build-fuzz/)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
dir=${2:-build-fuzz}
status=0
shopt -s nullglob
targets=("$dir"/tests/fuzz/fuzz_*)
for target in "${targets[@]}"; do
  [[ -x $target && ! -d $target ]] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  seeds=tests/fuzz/corpus/${name#fuzz_}
  corpus=("$work")
  [[ -d $seeds ]] && corpus+=("$seeds")
  if UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$target" -max_total_time="$seconds" \
      -artifact_prefix="$work/" -print_final_stats=0 "${corpus[@]}" >"$work/log" 2>&1; then
    echo "$name: $(grep -E '^(#[0-9]+|Done)' "$work/log" | tail -1)"
  else
    echo "$name: FAILED" >&2
    tail -60 "$work/log" >&2
    status=1
  fi
  rm -rf "$work"
done
exit $status
