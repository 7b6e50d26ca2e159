#!/usr/bin/env bash
# The whole suite with one interpreter: the core's tests (with their
# stand-in declarations module), then the framework's tests on the C++ core
# and again on the plain-Python core, then the tests that start interpreters
# of their own (each chooses its core). Each is its own pytest run, since the
# core is chosen once per process. Extra arguments go to every run.
#   tools/run-tests.sh PYTHON [PYTEST ARGS...]
set -euo pipefail
python=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
status=0
"$python" -m pytest -q "$@" "$here/tests/core" || status=1
TREL_INTERFACE_PURE= "$python" -m pytest -q "$@" "$here/tests/framework" || status=1
TREL_INTERFACE_PURE=1 "$python" -m pytest -q "$@" "$here/tests/framework" || status=1
"$python" -m pytest -q "$@" "$here/tests/isolated" || status=1
exit $status
