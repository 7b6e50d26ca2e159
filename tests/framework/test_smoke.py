"""The framework on the core this run uses."""

import trel.interface


def test_core_is_the_one_asked_for(core: str) -> None:
    assert trel.interface.CORE == core
