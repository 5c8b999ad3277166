#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the local services need.
# Idempotent; runs apt-get (as root) only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build clang clang-format libclang-rt-14-dev
  python3 python3.11-dev
  libasio-dev libnghttp2-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev googletest
  python3-pytest python3-pytest-asyncio python3-grpcio python3-protobuf protobuf-compiler
  python3-h2 python3-trustme python3-numpy
  iproute2 util-linux openssl ca-certificates
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
