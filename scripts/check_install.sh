#!/usr/bin/env bash
# Installs larkspan the way the README tells (pip, offline, Debian's setuptools, into a new venv
# that sees the system's packages) and checks the result from outside the source tree: the module
# imports from the venv and works, carries no setting of an earlier install, the installed
# extension is stripped and small, and Debian's mypy, run by the venv's interpreter, finds the
# installed stubs and passes over them, over tests/typing/ (programs that use every method, numpy
# rows, requests held in variables) and over examples/; and over tests/typing/ again where only
# the stubs are installed, without numpy. An editable install is refused.
# Usage: scripts/check_install.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# A stripped optimised build is about 1.3 MB; a debug-info build is tens of MB.
max_bytes=2000000

work=$(mktemp -d "${TMPDIR:-/tmp}/larkspan-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
venv=$work/venv
python=$venv/bin/python

# A setting given to one install stays out of the next: an install with another service domain
# into a venv of its own first, then the one checked here, with none.
/usr/bin/python3 -m venv --system-site-packages "$work/other"
LARKSPAN_CMAKE_ARGS=-DLARKSPAN_SERVICE_DOMAIN=other-install.invalid \
  "$work/other/bin/python" -m pip install --quiet --no-build-isolation --no-index "$root"
/usr/bin/python3 -m venv --system-site-packages "$venv"
# An editable install is refused before anything is built, and leaves no module in the tree.
if "$python" -m pip install --quiet --no-build-isolation --no-index -e "$root" \
    > "$work/editable.log" 2>&1; then
  echo "an editable install was not refused" >&2
  exit 1
fi
if ! grep -q "larkspan does not support an editable install" "$work/editable.log" ||
    compgen -G "$root/larkspan*.so" > /dev/null; then
  cat "$work/editable.log" >&2
  echo "an editable install was not refused as it should be" >&2
  exit 1
fi
"$python" -m pip install --quiet --no-build-isolation --no-index "$root"

cd "$work"
module=$(env -u PYTHONPATH "$python" -c '
import larkspan
assert larkspan.Vector("a", [1.0]).values == [1.0]
print(larkspan.__file__)')
case $module in
  "$venv"/lib/python3.11/site-packages/larkspan.*.so) ;;
  *) echo "larkspan imported from $module, not from the venv" >&2; exit 1 ;;
esac

if grep -q other-install.invalid "$module"; then
  echo "$module keeps the service domain of an earlier install's settings" >&2
  exit 1
fi

bytes=$(stat -c %s "$module")
if readelf -S --wide "$module" | grep -qE ' \.(symtab|debug_[a-z]+) '; then
  echo "$module is not stripped" >&2
  exit 1
fi
if ((bytes >= max_bytes)); then
  echo "$module has $bytes bytes, more than $max_bytes" >&2
  exit 1
fi

# The stubs themselves (an error in an installed package is otherwise not shown), a program that
# uses them all, and the examples; the examples' runner imports the test harness.
mypy=("$python" -m mypy --cache-dir "$work/mypy-cache" --no-error-summary)
"${mypy[@]}" --strict "$(dirname "$module")/larkspan-stubs/__init__.pyi"
"${mypy[@]}" --config-file "$root/tests/typing/mypy.ini" "$root/tests/typing"
# Type checking needs no numpy: a venv that sees nothing of the system's, holding the stubs alone.
bare=$work/bare
/usr/bin/python3 -m venv --without-pip "$bare"
cp -r "$(dirname "$module")/larkspan-stubs" "$bare"/lib/python3.11/site-packages/
if "$bare/bin/python" -c 'import numpy' 2>/dev/null; then
  echo "$bare sees numpy" >&2
  exit 1
fi
"${mypy[@]}" --cache-dir "$work/mypy-cache-bare" --python-executable "$bare/bin/python" \
  --config-file "$root/tests/typing/mypy.ini" "$root/tests/typing"
MYPYPATH=$root/tests/python "${mypy[@]}" --check-untyped-defs --follow-imports=silent \
  "$root/examples"

echo "installed $(basename "$module") ($bytes bytes, stripped) into a new venv;" \
  "mypy passes over its stubs, tests/typing/ (with numpy and without) and examples/"
