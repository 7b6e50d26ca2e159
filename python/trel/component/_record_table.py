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
from collections.abc import ItemsView, Iterator, ValuesView
from typing import Generic, TypeVar

from trel.interface._graph import graph_lock

__all__ = ["RecordTable"]

_K = TypeVar("_K")
_V = TypeVar("_V")

class RecordTable(Generic[_K, _V]):
    """An insertion-ordered mapping whose ``records()`` iterators see it as
    it was when they were made.

    A change is made on the dict ``own()`` returns, a copy when anything
    else still holds the current one, with the registries' lock held from
    that call to the change, so that no iterator is made in between. Only
    ``own()`` can fail; the change itself is a plain dict operation, so a
    caller that takes the dict before changing anything else cannot be
    stopped half way by a failed allocation.
    """

    __slots__ = ("_table",)

    def __init__(self) -> None:
        self._table: dict[_K, _V] = {}

    def __len__(self) -> int:
        return len(self._table)

    def __contains__(self, key: object) -> bool:
        return key in self._table

    def get(self, key: _K, default: _V | None = None) -> _V | None:
        return self._table.get(key, default)

    def values(self) -> ValuesView[_V]:
        """A live view, for reading under the registry's lock."""
        return self._table.values()

    def items(self) -> ItemsView[_K, _V]:
        """A live view, for reading under the registry's lock."""
        return self._table.items()

    def records(self) -> Iterator[_V]:
        """The values as they are now, in insertion order, whatever changes
        come later."""
        with graph_lock:
            if _UNSHARED is None:
                return iter(list(self._table.values()))
            return iter(self._table.values())

    def _holders(self) -> int:
        return sys.getrefcount(self._table)

    def own(self) -> dict[_K, _V]:
        """The dict to change, the table's alone: a copy when an iterator
        (or anyone else) still holds the current one. Call it, and make the
        change, with the registries' lock held."""
        if _UNSHARED is not None and self._holders() > _UNSHARED:
            self._table = dict(self._table)
        return self._table


# What _holders reports while only the table holds its dict, as this
# interpreter counts the references of a call's argument; None where there
# is no count to read, and every iterator reads a copy.
_UNSHARED: int | None = RecordTable()._holders() if hasattr(sys, "getrefcount") else None
