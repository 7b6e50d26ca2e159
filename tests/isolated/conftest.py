"""Tests that need a fresh interpreter: what happens at start-up and on
import, and the examples run as programs.

Each runs its program in a child interpreter, once per core where the core
matters (the ``python`` fixture).
"""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from collections.abc import Callable

import pytest

# The environment that selects each core.
CORE_ENV: dict[str, str | None] = {"c++": None, "python": "1"}


def run_python(args: list[str], pure: str | None) -> str:
    """Runs the interpreter with ``args``, ``TREL_INTERFACE_PURE`` set to
    ``pure`` (None: unset); returns its output, failing on a non-zero exit."""
    environment = dict(os.environ)
    environment.pop("TREL_INTERFACE_PURE", None)
    if pure is not None:
        environment["TREL_INTERFACE_PURE"] = pure
    done = subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=120, env=environment)
    assert done.returncode == 0, f"exit {done.returncode}\n{done.stdout}\n{done.stderr}"
    return done.stdout


@pytest.fixture(params=sorted(CORE_ENV))
def python(request: pytest.FixtureRequest) -> Callable[[list[str]], str]:
    """Runs the interpreter on one core, after checking that core is the one chosen."""
    core: str = request.param

    def run(args: list[str]) -> str:
        check = f"import trel.interface; assert trel.interface.CORE == {core!r}, trel.interface.CORE"
        run_python(["-c", check], CORE_ENV[core])
        return run_python(args, CORE_ENV[core])

    return run


def script(code: str) -> list[str]:
    """The arguments that run ``code``."""
    return ["-c", textwrap.dedent(code)]
