#!/usr/bin/env bash
# The whole suite with one interpreter: the core's tests (with their
# stand-in declarations module), then the framework's tests on the C++ core
# and again on the plain-Python core, then the tests that start interpreters
# of their own (each chooses its core). Each is its own pytest run, since the
# core is chosen once per process; a header names the suite and the core of
# each, and the runs that failed are named again at the end. Extra arguments
# go to every run.
#   tools/run-tests.sh PYTHON [PYTEST ARGS...]
set -euo pipefail
python=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
failed=()

# run TITLE PURE DIRECTORY: one pytest run, TREL_INTERFACE_PURE set to PURE.
run() {
    local title=$1 pure=$2 directory=$3
    shift 3
    printf '\n=== %s (%s) ===\n' "$title" "tests/$directory"
    TREL_INTERFACE_PURE=$pure "$python" -m pytest -q "$@" "$here/tests/$directory" || failed+=("$title")
}

run "core tests: the C++ core, and the plain-Python core too for the dual-core files" "" core "$@"
run "framework tests on the C++ core" "" framework "$@"
run "framework tests on the plain-Python core" 1 framework "$@"
run "tests in fresh interpreters, each on both cores" "" isolated "$@"

if ((${#failed[@]})); then
    printf '\nFailed runs:\n'
    printf '  %s\n' "${failed[@]}"
    exit 1
fi
