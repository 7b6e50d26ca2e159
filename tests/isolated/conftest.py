"""Tests that need a fresh interpreter: what happens at start-up and on
import, and the examples run as programs.

Each runs its program in a child interpreter: ``fresh`` on the core the
environment selects, ``python`` once per core.
"""

from __future__ import annotations

import os
import subprocess
import sys
from collections.abc import Callable

import pytest

# The value of TREL_INTERFACE_PURE that selects each core (None: unset).
CORE_ENV: dict[str, str | None] = {"c++": None, "python": "1"}


def run_python(args: list[str], pure: str | None = None) -> str:
    """Runs the interpreter with ``args``, ``TREL_INTERFACE_PURE`` set to
    ``pure`` (None: unset); returns its output, failing on a non-zero exit."""
    environment = dict(os.environ)
    environment.pop("TREL_INTERFACE_PURE", None)
    if pure is not None:
        environment["TREL_INTERFACE_PURE"] = pure
    done = subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=120, env=environment)
    assert done.returncode == 0, f"exit {done.returncode}\n{done.stdout}\n{done.stderr}"
    return done.stdout


@pytest.fixture
def fresh() -> Callable[[list[str]], str]:
    """Runs the interpreter with the arguments given, on the default core."""
    return run_python


# The cores this run has seen chosen by their environment.
_checked: set[str] = set()


@pytest.fixture(params=sorted(CORE_ENV))
def python(request: pytest.FixtureRequest) -> Callable[[list[str]], str]:
    """Runs the interpreter with the arguments given on one core, after
    checking that core is the one chosen."""
    core: str = request.param
    if core not in _checked:
        check = f"import trel.interface; assert trel.interface.CORE == {core!r}, trel.interface.CORE"
        run_python(["-c", check], CORE_ENV[core])
        _checked.add(core)

    def run(args: list[str]) -> str:
        return run_python(args, CORE_ENV[core])

    return run
