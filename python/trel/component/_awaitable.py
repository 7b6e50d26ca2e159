"""Whether a handler's result is to be awaited, without importing inspect.

inspect costs a plugin host several milliseconds at start-up; the test it
offers needs only what ``types`` and ``collections.abc`` have loaded already.
"""

from __future__ import annotations

from collections.abc import Awaitable
from types import CoroutineType, GeneratorType

# A generator made awaitable by types.coroutine carries this code flag
# (inspect.CO_ITERABLE_COROUTINE).
_ITERABLE_COROUTINE = 0x100


def isawaitable(ob: object) -> bool:
    """True for what ``await`` accepts: a coroutine, a generator-based
    coroutine, or an object with ``__await__``; as inspect.isawaitable."""
    return (
        isinstance(ob, CoroutineType)
        or (isinstance(ob, GeneratorType) and bool(ob.gi_code.co_flags & _ITERABLE_COROUTINE))
        or isinstance(ob, Awaitable)
    )
