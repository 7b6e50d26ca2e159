"""The leak check, shared by the core's tests (tests/core), the framework's
(tests/framework) and those that start interpreters of their own
(tests/isolated)."""

import gc
import os
import sys

import pytest

# The leak check: under a debug interpreter, `--check-refleaks` runs each
# test body again and again and fails it when the interpreter's total
# reference count grows in every measured round. Tests that start another
# interpreter (marked `isolated`) run once, and so do the plain-Python
# core's: it counts no references of its own, and repeating them would
# only double the run.

WARMUP_ROUNDS = 3
MEASURED_ROUNDS = 4


def pytest_addoption(parser):
    parser.addoption(
        "--check-refleaks",
        action="store_true",
        help="repeat each test and fail it when the total reference count keeps growing",
    )


def pytest_configure(config):
    config.addinivalue_line("markers", "isolated: runs a fresh interpreter; not repeated by the leak check")
    config.addinivalue_line("markers", "cpp_only: a detail of the C++ core that the plain-Python core does not mirror")
    config.addinivalue_line("markers", "slow: a long randomised run; left out by -m 'not slow'")
    if config.getoption("--check-refleaks") and not hasattr(sys, "gettotalrefcount"):
        raise pytest.UsageError("--check-refleaks needs a debug interpreter (sys.gettotalrefcount)")


def pytest_collection_finish(session):
    # Every test's leak check runs full collections; the collected test tree
    # and the imported modules live all session, so they are set aside once
    # and the collections walk only what the tests create.
    if session.config.getoption("--check-refleaks"):
        gc.collect()
        gc.freeze()


def _plain_core(item):
    """Whether the test runs on the plain-Python core: the core's tests say
    so on their module node, the framework's through the environment."""
    for node in item.listchain():
        core = getattr(node, "core", None)
        if core is not None:
            return core != "cpp"
    return os.environ.get("TREL_INTERFACE_PURE", "") not in ("", "0")


# From 3.14 the interpreter's own caches (of type attributes, and of what
# its specialised instructions found) hold references that a test's first
# few hundred calls keep adding to, so each count is taken with them empty.
# They hold nothing of ours: the extensions' caches are not touched.
_clear_interpreter_caches = getattr(sys, "_clear_internal_caches", lambda: None)


def refcount_deltas(fn):
    for _ in range(WARMUP_ROUNDS):
        fn()
    deltas = [0] * MEASURED_ROUNDS  # made beforehand: growing it would count
    for i in range(MEASURED_ROUNDS):
        _clear_interpreter_caches()
        gc.collect()
        before = sys.gettotalrefcount()
        fn()
        _clear_interpreter_caches()
        gc.collect()
        after = sys.gettotalrefcount()  # read into a local first: the subtraction's operand would count
        deltas[i] = after - before
    return deltas


@pytest.hookimpl(tryfirst=True)
def pytest_pyfunc_call(pyfuncitem):
    if not pyfuncitem.config.getoption("--check-refleaks"):
        return None
    if pyfuncitem.get_closest_marker("isolated"):
        return None
    if _plain_core(pyfuncitem):
        return None
    test = pyfuncitem.obj
    args = {name: pyfuncitem.funcargs[name] for name in pyfuncitem._fixtureinfo.argnames}
    deltas = refcount_deltas(lambda: test(**args))
    if all(delta > 0 for delta in deltas):
        pytest.fail(f"reference leak: total reference count grew by {deltas} in successive rounds")
    return True
