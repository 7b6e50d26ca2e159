"""A registry's records, in registration order, that its iterators read in
place.

``registeredAdapters()`` and its kind promise the records as they were when
they were asked for, however the registry changes while they are read. A
copy per call made every record's memory be read three times (copied,
read, released), at a cost per record that grew with the registry once its
records no longer fitted the CPU's caches. A ``RecordTable`` hands out
iterators over its dict itself instead, and a change made while one of them
is alive first gives the table a copy of its own: each iterator keeps the
records of its moment, and the copy is made only when an iterator and a
change overlap.
"""

from __future__ import annotations

import sys
from collections.abc import Iterator, ValuesView

from trel.interface._graph import graph_lock
from trel.interface._typing_names import Generic, TypeVar

__all__ = ["RecordTable"]

_K = TypeVar("_K")
_V = TypeVar("_V")


class RecordTable(Generic[_K, _V]):
    """An insertion-ordered mapping whose ``records()`` iterators see it as
    it was when they were made.

    A change is made inside ``with table as records:``, on the dict it
    gives, with the registries' lock held from before the ``with`` to after
    it: that dict is a copy when anything else still held the current one,
    and it stays the table's for the whole change. Code that runs inside a
    change (a finalizer, a key's ``__hash__``) may read the table, and
    change it too: its iterators read a copy, and its changes go into the
    same dict. Only entering can fail; the change itself is a plain dict
    operation, so a caller that enters before changing anything else
    cannot be stopped half way by a failed allocation.
    """

    __slots__ = ("_changing", "_table")

    def __init__(self) -> None:
        self._table: dict[_K, _V] = {}
        self._changing = 0

    def __len__(self) -> int:
        return len(self._table)

    def __contains__(self, key: object) -> bool:
        return key in self._table

    def get(self, key: _K, default: _V | None = None) -> _V | None:
        return self._table.get(key, default)

    def values(self) -> ValuesView[_V]:
        """A live view, for reading under the registry's lock."""
        return self._table.values()

    def records(self) -> Iterator[_V]:
        """The values as they are now, in insertion order, whatever changes
        come later."""
        with graph_lock:
            if _UNSHARED is None or self._changing:
                return iter(list(self._table.values()))
            return iter(self._table.values())

    def _holders(self) -> int:
        return sys.getrefcount(self._table)

    def __enter__(self) -> dict[_K, _V]:
        """The dict to change, the table's alone until ``__exit__``: a copy
        when an iterator (or anyone else) still holds the current one."""
        if not self._changing and _UNSHARED is not None and self._holders() > _UNSHARED:
            self._table = dict(self._table)
        self._changing += 1
        return self._table

    def __exit__(self, *exc_info: object) -> None:
        # Were this not reached, iterators would read copies from then on:
        # slower, never wrong.
        self._changing -= 1



def _unshared() -> int | None:
    """What ``_holders`` reports while only the table holds its dict, as this
    interpreter counts the references of a call's argument: the least of
    many calls, so that the count of the code the interpreter specialises
    after a few runs is the one taken (a count read higher than this one
    only makes a change copy). None where there is no count to read, and
    every iterator reads a copy."""
    if not hasattr(sys, "getrefcount"):
        return None
    probe: RecordTable[object, object] = RecordTable()
    return min(probe._holders() for _ in range(64))


_UNSHARED = _unshared()
