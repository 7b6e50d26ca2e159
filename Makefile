# The short front for the project's commands. `make test` and `make bench`
# work in .venv, built incrementally; the other checks are nox sessions
# (noxfile.py, `.venv/bin/nox -l` lists them), each in an environment of its
# own. Every target sets up what it needs.
PYTHON ?= python3

VENV := .venv
NOX := $(VENV)/bin/nox
# Warnings are errors in our own builds.
INSTALL_FLAGS := --no-build-isolation --no-deps -q --config-settings=cmake.define.TREL_WERROR=ON
SOURCES := $(shell find src python -name '*.[ch]pp' -o -name '*.py' -o -name '*.pyi' -o -name py.typed) \
	CMakeLists.txt pyproject.toml

.PHONY: all test bench bench-full bench-chart docs demo check-leaks check-asan fuzz typecheck lint test-matrix dist check-dist clean

all: test

# pip 25.1 or newer reads dependency groups (--group).
$(VENV)/.ready: pyproject.toml
	$(PYTHON) -m venv $(VENV)
	$(VENV)/bin/python -m pip install -q --upgrade pip
	$(VENV)/bin/python -m pip install -q --group build --group test --group nox
	touch $@

# scikit-build-core keeps its CMake tree under build/, so rebuilds are incremental.
$(VENV)/.installed: $(VENV)/.ready $(SOURCES)
	$(VENV)/bin/python -m pip install $(INSTALL_FLAGS) .
	touch $@

# The core's tests, then the framework's on the C++ core and on the
# plain-Python core, then those that start interpreters of their own
# (tools/run-tests.sh).
test: $(VENV)/.installed
	tools/run-tests.sh $(VENV)/bin/python

# clang-format and clang-tidy (against the compile commands of the .venv
# build), and ruff.
lint: $(VENV)/.installed
	$(NOX) -s lint

# The stubs, the package and examples under mypy --strict with the plugin,
# the tests under mypy, the plugin's corpus, and the four checkers' corpus.
typecheck: $(VENV)/.ready
	$(NOX) -s typecheck

# Every CPython 3.9 or newer pyenv has, Debian's, and Debian unstable's 3.14
# and 3.15 in a root of their own (tools/sid-root.sh builds it the first
# time: about 3 minutes and 1.3 GB, kept in /var/cache/trel outside the
# checkout; it needs root).
SID_VERSIONS := 3.14 3.15
test-matrix: $(VENV)/.ready
	$(NOX) -s tests tests-debian $(addprefix tests-sid-,$(SID_VERSIONS))

# The release's sdist and wheel, in dist/, and wheels for CPython 3.14 and
# 3.15 built in the sid root (tools/sid-root.sh: built once, about 3 minutes
# and 1.3 GB, outside the checkout); check-dist checks the sdist and the
# host's wheel, their contents and metadata, then installs each into a fresh
# environment and tests it there.
dist: $(VENV)/.ready
	$(VENV)/bin/python -m pip install -q --group dist
	rm -rf dist
	$(VENV)/bin/python -m build --outdir dist .
	for version in $(SID_VERSIONS); do \
		tools/sid-root.sh run bash tools/sid-tests.sh $$version \
			{python} -m pip wheel -q --no-deps --no-build-isolation --config-settings=build-dir=build/sid-$$version \
			-w dist . || exit 1; \
	done

check-dist: $(VENV)/.ready
	$(NOX) -s dist

# The debug interpreter counts every reference, so a growing total shows a
# leak: Debian's own, then Debian unstable's 3.14 in the sid root.
check-leaks: $(VENV)/.ready
	@test -x /usr/bin/python3-dbg || { echo "check-leaks: installing Debian's python3-dbg, python3-dev and python3-venv with apt-get (system-wide, as root)"; \
		apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
		apt-get install -y -qq python3-dbg python3-dev python3-venv; }
	$(NOX) -s leaks leaks-sid

# AddressSanitizer and UndefinedBehaviorSanitizer on the normal interpreter.
check-asan: $(VENV)/.ready
	$(NOX) -s asan

# The documentation site, with every warning an error: build/docs/html.
docs: $(VENV)/.ready
	$(NOX) -s docs

# The entry-point fuzzer, then the randomised comparison of registries with
# fresh ones (alone and with threads, on each core), each for as long as
# asked: make fuzz SECONDS=600.
SECONDS ?= 60
fuzz: $(VENV)/.installed
	$(VENV)/bin/python tests/core/fuzz_entry_points.py --seconds $(SECONDS)
	TREL_DIFFERENTIAL_SECONDS=$(SECONDS) $(VENV)/bin/python -m pytest -q -s tests/framework/test_differential.py
	TREL_INTERFACE_PURE=1 TREL_DIFFERENTIAL_SECONDS=$(SECONDS) $(VENV)/bin/python -m pytest -q -s tests/framework/test_differential.py

# The peers the benchmark compares with; one that cannot be installed is
# reported by the benchmark.
$(VENV)/.peers: $(VENV)/.ready pyproject.toml
	$(VENV)/bin/python -m pip install -q --group bench || echo "warning: not every peer could be installed" >&2
	touch $@

# `make bench` is the quick run, about two minutes on a quiet machine: the
# verdict against the peers, then every table, with progress on the way.
# `make bench-full` takes the published figures (several minutes; the goals
# are set for it). Either writes the report (report.txt), its figures as JSON
# and the chart to build/bench/, so a run leaves the checkout as it was;
# `make bench-chart` then copies the chart and the figures the docs and the
# README show into docs/_static/, to commit. BENCH_ARGS=--check makes a run
# fail when it misses a goal.
BENCH_OUT := build/bench
BENCH_ARGS ?=
bench: $(VENV)/.installed $(VENV)/.peers
	$(VENV)/bin/python bench/run.py --out $(BENCH_OUT) $(BENCH_ARGS)

bench-full: $(VENV)/.installed $(VENV)/.peers
	$(VENV)/bin/python bench/run.py --full --out $(BENCH_OUT) $(BENCH_ARGS)

bench-chart:
	$(VENV)/bin/python bench/publish.py $(BENCH_OUT) docs/_static

# Every example's output on the C++ core and on the plain-Python core; fails
# if the two differ.
demo: $(VENV)/.installed
	@tools/demo.sh $(VENV)/bin/python

clean:
	rm -rf build dist .nox $(VENV) .mypy_cache .ruff_cache
