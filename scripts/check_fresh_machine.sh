#!/usr/bin/env bash
# Would the build, the tests and the run command work on a fresh Debian 12 that has only what
# scripts/setup.sh installs? Traces them with strace, maps every system file they opened or
# executed to its Debian package, and fails when a package is neither in setup's list, nor
# brought by the Depends/Pre-Depends of one there, nor on every system (priority required), nor
# one that a tool reads only because it is installed (USED_WHERE_PRESENT in
# scripts/unlisted_packages.py: python3-typeshed, whose stubs mypy reads when it is there).
# Usage: scripts/check_fresh_machine.sh [COMMAND [ARG...]]
#   Without a command it traces the run command, a cut of the Python suite that starts every
#   fake, the C++ tests and the installation check (scripts/check_install.sh, which the test
#   command runs only here), and it reads the headers that every compile in build*/ read from
#   ninja's dependency log (so an incremental build, which compiles nothing, still counts).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

work=$(mktemp -d "${TMPDIR:-/tmp}/fresh-machine.XXXXXX")
trap 'rm -rf "$work"' EXIT

# What a fresh machine has after setup: the listed packages, every system's packages, and what
# both depend on.
mapfile -t listed < <(scripts/setup.sh --list)
mapfile -t base < <(dpkg-query -W -f='${Package} ${Priority} ${Essential}\n' |
                    awk '$2 == "required" || $3 == "yes" {print $1}')
{
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${listed[@]}" "${base[@]}" | grep -v '^ ' | tr -d '<>' |
    sed 's/:.*//'
  printf '%s\n' "${listed[@]}" "${base[@]}"
} | sort -u > "$work/allowed"

status=0
: > "$work/used"

trace() {  # [-s] LABEL COMMAND...: runs the command under strace; -s shows its last line.
  local summary=false
  if [[ $1 == -s ]]; then summary=true; shift; fi
  local label=$1; shift
  local started=$SECONDS
  # seccomp-bpf stops the tracee only at the traced calls, so compiles and tests keep their pace.
  if strace -f -qq --seccomp-bpf -e trace=openat,open,execve -e signal=none \
      -o "$work/trace" -- "$@" > "$work/log" 2>&1; then
    local shown=""
    if $summary; then shown=": $(tail -1 "$work/log")"; fi
    echo "traced $label: ok ($((SECONDS - started)) s)$shown"
  else
    echo "traced $label: FAILED ($((SECONDS - started)) s); its last lines:" >&2
    tail -40 "$work/log" >&2
    status=1
  fi
  # Successful opens and executions of absolute paths; the rest are the project's own files.
  grep -v ' = -1 ' "$work/trace" | grep -oE '(openat\(AT_FDCWD, |open\(|execve\()"/[^"]+"' |
    sed -E 's/^[^"]*"(.*)"$/\1/' | awk -v root="$root/" -v label="$label" '
      index($0, root) != 1 && !/^\/(tmp|proc|sys|dev|run)\// {print label "\t" $0}' |
    sort -u >> "$work/used" || true
}

python_run=(tests/sandbox/run.sh env PYTHONPATH="$root/build/python"
            LARKSPAN_BUILD_DIR="$root/build" /usr/bin/python3 -m pytest -q -p no:cacheprovider)
if (($# > 0)); then
  trace "$(basename "$1")" "$@"
else
  trace "run command" scripts/run_example.sh
  # Every test module is imported by the collection; these files start every kind of fake.
  trace -s "Python tests" "${python_run[@]}" tests/python/test_harness.py \
    tests/python/test_index_open.py tests/python/test_client_proxy.py \
    tests/python/test_proto_codec.py tests/python/test_index_asyncio.py
  trace "Python test collection" "${python_run[@]}" --collect-only tests/python
  trace -s "C++ tests" build/tests/larkspan_cpp_tests --gtest_brief=1
  trace -s "installation" scripts/check_install.sh
fi

# Headers of every compile and the libraries of every link, in each build tree there is.
for dir in build build-asan build-tsan build-fuzz; do
  [[ -f $dir/build.ninja ]] || continue
  {
    ninja -C "$dir" -t deps | awk '/^ +\// {print $1}'
    grep -oE '(LINK_LIBRARIES|LINK_FLAGS) = .*' "$dir/build.ninja" | tr ' ' '\n' | grep '^/' || true
  } | sort -u | sed "s|^|compiles in $dir\t|" >> "$work/used"
done

if ! /usr/bin/python3 scripts/unlisted_packages.py "$work/allowed" < "$work/used"; then
  echo "fresh machine: add the packages above to scripts/setup.sh" >&2
  status=1
elif ((status == 0)); then
  echo "fresh machine: every system file used comes from setup's packages" \
    "($(cut -f2 "$work/used" | sort -u | wc -l) files checked)"
fi
exit $status
