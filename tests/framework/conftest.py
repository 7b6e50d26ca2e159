"""The framework's tests: ordinary pytest modules that import ``trel.interface``
and ``trel.component`` as users do.

The core is chosen once per process (``TREL_INTERFACE_PURE``), so the suite
runs once per core: ``tools/run-tests.sh`` makes both runs. ``core`` names
the core of this run; tests that concern one core only skip on the other.
"""

from __future__ import annotations

from collections.abc import Iterator

import pytest

import trel.interface
from trel.interface._graph import graph_lock


def pytest_report_header() -> str:
    return f"trel.interface core: {trel.interface.CORE}"


@pytest.fixture(scope="session")
def core() -> str:
    """The core this run uses: "c++" or "python"."""
    return trel.interface.CORE


@pytest.fixture(autouse=True)
def _graph_lock_released() -> Iterator[None]:
    """No test may end holding the graph lock: every later change, and the
    tests that run threads, would wait for it for ever."""
    yield
    assert not graph_lock._is_owned(), "the graph lock is still held"  # type: ignore[attr-defined]
