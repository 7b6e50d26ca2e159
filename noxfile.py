"""The project's checks, each a nox session: `nox -l` lists them.

Each session has a virtual environment of its own under .nox/ and builds
the package into a CMake tree of its own under build/nox-<session>, so
rebuilds are incremental and sessions never share a cache. The tools each
session needs are the project's dependency groups (pyproject.toml). The
Makefile is the short front for the common ones: `make test`, `make lint`,
`make typecheck`, `make docs`, `make check-leaks`, `make check-asan`,
`make check-dist`, `make test-matrix`.

    nox -s tests             # the suite on every CPython 3.9 or newer here
    nox -s "tests-3.13"      # on one of them
    nox -s lint typecheck docs
"""

from __future__ import annotations

import os
import pathlib
import re
import shutil
import subprocess

import nox

ROOT = pathlib.Path(__file__).resolve().parent
PYPROJECT = nox.project.load_toml(ROOT / "pyproject.toml")

nox.options.default_venv_backend = "venv"
nox.options.reuse_existing_virtualenvs = True
# Interpreters are the machine's own: nothing is downloaded.
nox.options.download_python = "never"
nox.options.sessions = ["tests", "lint", "typecheck", "docs"]


def _pyenv_versions() -> list[str]:
    """The CPython 3.9 or newer versions pyenv has, as "3.N"; their bin
    folders go on PATH so that nox finds "python3.N" there."""
    root = pathlib.Path(os.environ.get("PYENV_ROOT", pathlib.Path.home() / ".pyenv")) / "versions"
    found: dict[str, pathlib.Path] = {}
    for folder in sorted(root.glob("3.*")) if root.is_dir() else []:
        match = re.fullmatch(r"3\.(\d+)\.\d+", folder.name)
        if match and int(match.group(1)) >= 9 and (folder / "bin" / "python3").exists():
            found[f"3.{match.group(1)}"] = folder / "bin"
    os.environ["PATH"] = os.pathsep.join([*(str(path) for path in found.values()), os.environ.get("PATH", "")])
    return sorted(found, key=lambda version: int(version.split(".")[1]))


VERSIONS = _pyenv_versions()
DEBIAN_PYTHON = "/usr/bin/python3"
DEBUG_PYTHON = "/usr/bin/python3-dbg"
INSTALL_FLAGS = ["--no-build-isolation", "--no-deps", "-q", "--config-settings=cmake.define.TREL_WERROR=ON"]


def _groups(*names: str) -> list[str]:
    return [item for name in names for item in nox.project.dependency_groups(PYPROJECT, name)]


def _apt(*packages: str) -> None:
    """Installs Debian packages the session needs, when a command is missing,
    saying so first (docs/contributing.md lists which sessions do)."""
    print(f"nox: installing Debian packages with apt-get (system-wide, as root): {' '.join(packages)}", flush=True)
    subprocess.run(["apt-get", "update", "-qq"], check=True)
    subprocess.run(
        ["apt-get", "install", "-y", "-qq", *packages],
        check=True,
        env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"},
    )


def _install(session: nox.Session, *groups: str, settings: tuple[str, ...] = ()) -> None:
    """The build tools and ``groups``, then the package, built in a tree of
    this session's own."""
    session.install("--upgrade", "pip")
    session.install(*_groups("build", *groups))
    build_dir = f"build/nox-{session.name}".replace("/", os.sep)
    session.install(*INSTALL_FLAGS, f"--config-settings=build-dir={build_dir}", *settings, ".")


def _tests(session: nox.Session, *pytest_args: str, env: dict[str, str] | None = None) -> None:
    session.run("bash", "tools/run-tests.sh", "python", *pytest_args, *session.posargs, env=env, external=True)


@nox.session(python=VERSIONS)
def tests(session: nox.Session) -> None:
    """The suite: the core's tests, the framework's on each core, then
    those that start interpreters of their own."""
    _install(session, "test")
    _tests(session, "-m", "not slow")


@nox.session(name="tests-debian", python=DEBIAN_PYTHON)
def tests_debian(session: nox.Session) -> None:
    """The suite on Debian's own interpreter."""
    if not pathlib.Path(DEBIAN_PYTHON).exists() or subprocess.run(
        [DEBIAN_PYTHON, "-c", "import ensurepip, sysconfig, os, sys;"
         " sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()['include'], 'Python.h')))"],
        check=False,
    ).returncode:
        _apt("python3-venv", "python3-dev")
    _install(session, "test")
    _tests(session, "-m", "not slow")


# The newest interpreters come from a Debian unstable root that
# tools/sid-root.sh builds once and keeps outside the checkout. Each of these
# sessions chroots one command into it (tools/sid-tests.sh), which builds the
# package in an environment kept inside the root and runs the suite there;
# nox itself runs on the host and makes no environment for them. Their names
# cannot collide with the "tests-3.N" sessions the pyenv versions give.
SID_VERSIONS = ["3.14", "3.15"]


def _sid(session: nox.Session, version: str, *command: str) -> None:
    session.run("bash", "tools/sid-root.sh", "run", "bash", "tools/sid-tests.sh", version, *command, external=True)


def _sid_tests(version: str) -> None:
    @nox.session(name=f"tests-sid-{version}", venv_backend="none")
    def tests_sid(session: nox.Session) -> None:
        _sid(session, version, "bash", "tools/run-tests.sh", "{python}", "-m", "not slow", *session.posargs)
        if not session.posargs:
            # The mypy plugin reads class statements too: its corpus, with
            # the pinned mypy running on this interpreter.
            mypy = next(item for item in _groups("typecheck") if item.startswith("mypy"))
            _sid(session, version, "bash", "-c", f"{{python}} -m pip install -q '{mypy}' && "
                 "{python} tools/typecheck_corpus.py")

    tests_sid.__doc__ = f"The suite on Debian unstable's CPython {version}, each core, and the mypy plugin's corpus."


for _version in SID_VERSIONS:
    _sid_tests(_version)


@nox.session(name="leaks-sid", venv_backend="none")
def leaks_sid(session: nox.Session) -> None:
    """The reference-leak check on Debian unstable's debug CPython 3.14."""
    _sid(session, "3.14", "--dbg", "bash", "tools/run-tests.sh", "{python}", "--check-refleaks", "-m", "not slow",
         *session.posargs)


@nox.session(python="3.11")
def lint(session: nox.Session) -> None:
    """clang-format and clang-tidy over the C++ sources, ruff over the Python."""
    if not shutil.which("clang-format") or not shutil.which("run-clang-tidy"):
        _apt("clang-format", "clang-tidy")
    session.install(*_groups("lint"))
    sources = sorted(str(path) for path in ROOT.glob("src/**/*.[ch]pp"))
    session.run("clang-format", "--dry-run", "-Werror", *sources, external=True)
    tree = _compile_commands(session)
    units = [source for source in sources if source.endswith(".cpp")]
    session.run("run-clang-tidy", "-quiet", "-j", "2", "-p", tree, *units, external=True, silent=True)
    session.run("ruff", "check", ".")


def _compile_commands(session: nox.Session) -> str:
    """A build tree with compile commands: the one `make` builds in .venv."""
    trees = sorted(ROOT.glob("build/cp3*/compile_commands.json"))
    if not trees:
        session.error("no compile commands: build the package first (make .venv/.installed)")
    return str(trees[0].parent)


# The tests under mypy, with their helper modules on the path as pytest
# imports them. Their bodies are checked, but test functions need no
# annotations (pytest supplies their arguments), they compare typed query
# results with the plain values they registered, and they declare broken
# implementations on purpose to check what verification reports.
TEST_MYPY_FLAGS = [
    "--allow-untyped-defs",
    "--allow-incomplete-defs",
    "--allow-untyped-calls",
    "--check-untyped-defs",
    "--disable-error-code",
    "comparison-overlap",
    "--disable-error-code",
    "trel-implements",
]


@nox.session(python="3.11")
def typecheck(session: nox.Session) -> None:
    """The stubs under mypy --strict and against the modules (stubtest); the
    package and examples under mypy --strict with the plugin; the tests
    under mypy; the plugin's corpus; the four checkers' corpus."""
    _install(session, "typecheck", "test")
    session.run("mypy", "--strict", "python/_trel_interface_coptimizations.pyi", "python/_trel_interface_fastpaths.pyi")
    session.run(
        "python", "-m", "mypy.stubtest", "--allowlist", "stubtest-allowlist.txt",
        "_trel_interface_coptimizations", "_trel_interface_fastpaths",
    )
    session.run("mypy", "--strict", "python/trel", "examples")
    session.run("mypy", *TEST_MYPY_FLAGS, "tests/framework", "tests/isolated", env={"MYPYPATH": "tests/framework"})
    session.run("python", "tools/typecheck_corpus.py")
    session.run("python", "tools/typecheck_checkers.py")


@nox.session(python="3.11")
def docs(session: nox.Session) -> None:
    """The documentation site, every warning an error: build/docs/html.
    It needs no system package: its pictures are drawn by docs/_ext/pictures.py."""
    _install(session, "docs")
    session.run("sphinx-build", "-W", "--keep-going", "-q", "-b", "html", "docs", "build/docs/html")


@nox.session(python=DEBUG_PYTHON)
def leaks(session: nox.Session) -> None:
    """The suite under Debian's debug interpreter, each test repeated while
    the total reference count is watched."""
    _install(session, "test")
    _tests(session, "--check-refleaks", "-m", "not slow")


@nox.session(python="3.11")
def asan(session: nox.Session) -> None:
    """The suite with the extensions built with AddressSanitizer and
    UndefinedBehaviorSanitizer; the interpreter is not instrumented, so the
    runtimes are preloaded and its allocator is plain malloc."""
    _install(session, "test", settings=("--config-settings=cmake.define.TREL_SANITIZE=ON",))
    compiler = os.environ.get("CXX", "g++")
    runtimes = [
        subprocess.run([compiler, f"-print-file-name={name}"], capture_output=True, text=True, check=True)
        .stdout.strip()
        for name in ("libasan.so", "libubsan.so")
    ]
    _tests(
        session,
        "-m",
        "not slow",
        env={
            "LD_PRELOAD": " ".join(runtimes),
            "PYTHONMALLOC": "malloc",
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
            "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1",
        },
    )


@nox.session(python="3.11")
def dist(session: nox.Session) -> None:
    """The sdist and the wheel, their contents and metadata checked, each
    installed in a fresh environment and tested there."""
    session.install("--upgrade", "pip")
    session.install(*_groups("dist"))
    shutil.rmtree(ROOT / "dist", ignore_errors=True)
    session.run("python", "-m", "build", "--outdir", "dist", ".")
    wheels = [str(path) for path in (ROOT / "dist").glob("*.whl")]
    session.run("check-wheel-contents", *wheels)
    session.run("twine", "check", "--strict", *(str(path) for path in (ROOT / "dist").iterdir()))
    session.run("bash", "tools/check-dist.sh", "python", external=True)
