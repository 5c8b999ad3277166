#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the installation and the local
# services need. Idempotent; runs apt-get (as root) only when something is missing.
# Usage: scripts/setup.sh          install what is missing
#        scripts/setup.sh --list   print the package list, one a line
# With LARKSPAN_NO_INSTALL=1 (the test command's steps after its own setup) it installs nothing
# and fails when a package is missing.
# scripts/check_fresh_machine.sh keeps this list complete: it fails when the build, the tests or
# the run command use a file of a package that neither this list nor its dependencies bring.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build clang clang-format libclang-rt-14-dev
  python3 python3.11-dev
  libasio-dev libnghttp2-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest
  python3-pytest python3-pytest-asyncio python3-grpcio python3-protobuf
  protobuf-compiler libprotobuf-dev
  python3-h2 python3-trustme
  python3-numpy
  python3-pip python3-setuptools python3-venv python3-mypy
  iproute2 util-linux openssl ca-certificates strace
)

if [[ ${1:-} == --list ]]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ ${LARKSPAN_NO_INSTALL:-} == 1 ]]; then
  echo "setup: missing ${missing[*]} (run scripts/setup.sh first)" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
