"""Every example runs as a program, on each core."""

from __future__ import annotations

import pathlib

import pytest

pytestmark = pytest.mark.isolated

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent.parent / "examples"


@pytest.mark.parametrize("example", sorted(p.name for p in EXAMPLES.glob("*.py")))
def test_example_runs(python, example):
    python([str(EXAMPLES / example)])
