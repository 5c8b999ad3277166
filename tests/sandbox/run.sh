#!/usr/bin/env bash
# Runs a command inside the test sandbox: private network, mount and pid namespaces (see inside.sh).
# Usage: tests/sandbox/run.sh COMMAND [ARG...]   Works as root and as a plain user.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

here="$(cd "$(dirname "$0")" && pwd)"
if ! unshare --map-root-user --net --mount true 2>/dev/null; then
  echo "$0: cannot create user, network and mount namespaces here" \
    "(unprivileged user namespaces disabled?)" >&2
  exit 2
fi
# An empty mount point; inside, a tmpfs covers it, so nothing written there outlives the run.
mount_point="$(mktemp -d "${TMPDIR:-/tmp}/larkspan-sandbox.XXXXXX")"
trap 'rmdir "$mount_point" 2>/dev/null || true' EXIT

# --kill-child: if this script is killed, the namespace's first process and so all others end too.
status=0
unshare --map-root-user --net --mount --pid --fork --mount-proc --kill-child \
  "$here/inside.sh" "$mount_point" "$@" || status=$?
exit $status
