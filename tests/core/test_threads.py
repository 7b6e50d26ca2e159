"""Threads sharing the module's objects while others change them.

The module has no lock of its own: every entry point runs under the
interpreter's lock, which a thread gives up whenever Python code runs. The
stress run switches threads as often as the interpreter allows and checks
every answer; it runs in a child interpreter, so a crash fails the test.
"""

import pytest

from conftest import run_scenario


@pytest.mark.isolated
def test_threads_query_while_others_change_the_shared_objects():
    counts, errors = run_scenario("threads_query_while_others_change_the_shared_objects").splitlines()
    total, finished = map(int, counts.split())
    assert errors == "[]"
    assert finished == 7
    assert total > 1000
