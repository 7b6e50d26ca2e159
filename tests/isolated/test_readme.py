"""The README's examples run as shown, with the shipped framework package, on each core."""

from __future__ import annotations

import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parent.parent.parent / "README.md"

pytestmark = pytest.mark.isolated


def test_readme_examples_run(python):
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert blocks
    python(["-c", "\n".join(blocks)])
