#!/usr/bin/env bash
# The test command: installs what is missing, builds both flavours (plain, ASan+UBSan), the
# ThreadSanitizer build of the threaded layers and the fuzzers, and runs every test each build
# registers with CTest (C++ and Python suites; the runtime, h2 and grpc C++ tests under TSan; a
# short fuzz run, LARKSPAN_FUZZ_SECONDS per target). Exits non-zero when a test fails, a
# sanitizer reports, or nothing ran.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# From here on nothing installs packages: a missing one fails the step that needs it.
export LARKSPAN_NO_INSTALL=1

echo "== Formatting (clang-format)"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

export LARKSPAN_WERROR=ON
scripts/build.sh release
scripts/build.sh asan
scripts/build.sh tsan
scripts/build.sh fuzz

status=0
run_ctest() {  # $1: build dir; $2: what it is
  echo "== Tests ($2)"
  ctest --test-dir "$1" --output-on-failure --no-tests=error || status=1
}
run_ctest build "release: C++ and Python"
run_ctest build-asan "ASan+UBSan: C++ and Python"
run_ctest build-tsan "TSan: C++ tests of runtime, h2 and grpc"
run_ctest build-fuzz "libFuzzer, ASan+UBSan"

# The installation check (pip into a new venv) runs here, traced with the rest.
echo "== Installation, and a fresh machine: every system file used comes from setup's packages"
scripts/check_fresh_machine.sh || status=1

if [[ $status -ne 0 ]]; then
  echo "TESTS FAILED" >&2
fi
exit $status
