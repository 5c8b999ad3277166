#!/usr/bin/env bash
# The test command: installs what is missing, builds both flavours (plain, ASan+UBSan) and runs
# every test in each. Exits non-zero when a test fails, a sanitizer reports, or nothing ran.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "== Formatting (clang-format)"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

export LARKSPAN_WERROR=ON
scripts/build.sh release
scripts/build.sh asan
scripts/build.sh fuzz

# libstdc++ is preloaded too, so the sanitizer finds the real __cxa_throw when it starts.
asan_preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)"
status=0

run_cpp() {  # $1: build dir
  local binary=$1/tests/larkspan_cpp_tests
  if [[ $("$binary" --gtest_list_tests | grep -c '^  ') -eq 0 ]]; then
    echo "no C++ tests found in $binary" >&2
    return 1
  fi
  "$binary" --gtest_brief=1
}

run_python() {  # $1: build dir; the rest: extra environment
  local dir=$1; shift
  # Inside the network sandbox (private loopback, hosts, resolver and CA store; see
  # tests/README.md); the extra environment is set inside it, for the interpreter alone.
  tests/sandbox/run.sh env PYTHONPATH="$PWD/$dir/python" LARKSPAN_BUILD_DIR="$PWD/$dir" "$@" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python
}

echo "== C++ tests (release)"
run_cpp build || status=1
echo "== Python tests (release)"
run_python build || status=1

echo "== C++ tests (ASan+UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_cpp build-asan || status=1
echo "== Python tests (ASan+UBSan)"
# The interpreter is not instrumented: preload the runtime and let malloc see every object.
# Leaks are checked for our own allocations; the interpreter's are suppressed by module name.
run_python build-asan LD_PRELOAD="$asan_preload" PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=1:malloc_context_size=5:abort_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan_python.supp" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 LARKSPAN_SANITIZED=1 || status=1

echo "== Fuzzing (libFuzzer, ASan+UBSan, ${LARKSPAN_FUZZ_SECONDS:-20} s per target)"
scripts/fuzz.sh "${LARKSPAN_FUZZ_SECONDS:-20}" || status=1

# The installation check (pip into a new venv) runs here, traced with the rest.
echo "== Installation, and a fresh machine: every system file used comes from setup's packages"
scripts/check_fresh_machine.sh || status=1

if [[ $status -ne 0 ]]; then
  echo "TESTS FAILED" >&2
fi
exit $status
