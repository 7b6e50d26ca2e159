#!/usr/bin/env bash
# Inside the sid root (tools/sid-root.sh run): the package built for one of
# the root's interpreters, in a virtual environment kept in the root, then a
# command of the checkout's run with it (by default the whole suite,
# tools/run-tests.sh).
#   tools/sid-tests.sh VERSION [--dbg] [COMMAND ARG...]
# VERSION is 3.14 or 3.15; --dbg takes Debian's debug build of it. The
# command's arguments may name the environment's interpreter as {python}.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$1
shift
python=python$version
label=$version
if [ "${1:-}" = --dbg ]; then
    python=python$version-dbg
    label=$version-dbg
    shift
fi
venv=/opt/trel-venvs/$label
if [ ! -x "$venv/bin/python" ]; then
    "$python" -m venv "$venv"
fi
"$venv/bin/python" -m pip install -q --upgrade pip
# The build tools and the test group: pip 25.1 or newer reads the groups.
"$venv/bin/python" -m pip install -q --group build --group test
"$venv/bin/python" -m pip install -q --no-build-isolation --no-deps \
    --config-settings=cmake.define.TREL_WERROR=ON \
    --config-settings=build-dir=build/sid-$label .
if [ $# -eq 0 ]; then
    set -- bash tools/run-tests.sh {python} -m "not slow"
fi
args=()
for arg in "$@"; do
    args+=("${arg//\{python\}/$venv/bin/python}")
done
echo "== CPython $("$venv/bin/python" -c 'import sys; print(sys.version.split()[0])') ($label) in the sid root: ${args[*]}"
exec "${args[@]}"
