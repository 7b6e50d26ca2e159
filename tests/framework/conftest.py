"""The framework's tests: ordinary pytest modules that import ``trel.interface``
and ``trel.component`` as users do.

The core is chosen once per process (``TREL_INTERFACE_PURE``), so the suite
runs once per core: ``tools/run-tests.sh`` makes both runs. ``core`` names
the core of this run; tests that concern one core only skip on the other.
"""

from __future__ import annotations

import pytest

import trel.interface


def pytest_report_header() -> str:
    return f"trel.interface core: {trel.interface.CORE}"


@pytest.fixture(scope="session")
def core() -> str:
    """The core this run uses: "c++" or "python"."""
    return trel.interface.CORE
