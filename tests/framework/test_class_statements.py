"""Interface and implementation class statements as each interpreter runs
them: annotated names, names defined later, and what the interpreter itself
puts in a class namespace.

This module has no ``from __future__ import annotations`` on purpose, so
that from 3.14 its class bodies keep their annotations as functions that
make them on demand, and before 3.14 as evaluated dicts.
"""

import dataclasses
import sys
import textwrap
from typing import Any

import pytest

from trel.interface import (
    Attribute,
    BrokenMethodImplementation,
    Interface,
    InterfaceClass,
    Method,
    implementedBy,
    implementer,
    verifyClass,
    verifyObject,
)

# From 3.14 an annotation is evaluated only when asked for, so it may name
# what the module defines later, unquoted.
LAZY_ANNOTATIONS = sys.version_info >= (3, 14)
LATER = "Later" if LAZY_ANNOTATIONS else "'Later'"


def run(source: str) -> dict[str, Any]:
    """Runs ``source`` as a module of its own, ``Later`` left undefined."""
    namespace: dict[str, Any] = {"__name__": "statements", "Interface": Interface, "Attribute": Attribute}
    exec(textwrap.dedent(source).replace("LATER", LATER), namespace)
    return namespace


class ICounter(Interface):
    """What the interpreter adds to this namespace (the cell of ``super()``
    and of the namespace itself, the first line, the attributes assigned
    through self) is never a member."""

    total: int
    label: str = Attribute("What it counts.")

    def add(self, amount: int) -> None:
        "Add ``amount``."
        self.last = amount
        super().add(amount)  # type: ignore[misc]  # a __classcell__ in the body


def test_annotated_names_are_attributes_and_nothing_of_the_interpreter_is():
    assert sorted(ICounter.names(all=True)) == ["add", "label", "total"]
    assert type(ICounter["total"]) is Attribute and ICounter["label"].getDoc() == "What it counts."
    assert isinstance(ICounter["add"], Method) and ICounter["add"].getSignatureString() == "(amount: int) -> None"


@pytest.mark.parametrize(
    "source",
    [
        """
        class IStore(Interface):
            parent: LATER
            children: list[LATER]
            def put(self, item: LATER) -> LATER: ...
        """,
        """
        from __future__ import annotations
        class IStore(Interface):
            parent: Later
            children: list[Later]
            def put(self, item: Later) -> Later: ...
        """,
    ],
    ids=["as-written", "future-import"],
)
def test_a_name_defined_later_is_no_error(source):
    module = run(source)
    store = module["IStore"]
    assert sorted(store.names()) == ["children", "parent", "put"]
    assert store["put"].getSignatureInfo()["positional"] == ["item"]
    assert "Later" in store["put"].getSignatureString()


def test_annotations_are_read_without_running_them():
    calls: list[str] = []
    module = run("""
        class IWatched(Interface):
            value: record("value")
    """.replace("record", "calls.append") if LAZY_ANNOTATIONS else """
        class IWatched(Interface):
            value: int
    """)
    assert list(module["IWatched"]) == ["value"] and calls == []


def test_an_implementation_annotated_with_a_later_name_verifies():
    module = run("""
        class IStore(Interface):
            def put(self, item: LATER) -> None: ...

        class Store:
            def put(self, item: LATER) -> None: pass

        class Wrong:
            def put(self, item: LATER, extra: LATER) -> None: pass
    """)
    store, good, wrong = module["IStore"], module["Store"], module["Wrong"]
    assert verifyClass(store, good, tentative=True) and verifyObject(store, good(), tentative=True)
    with pytest.raises(BrokenMethodImplementation, match="requires more positional arguments"):
        verifyObject(store, wrong(), tentative=True)


def test_a_dataclass_declares_and_verifies():
    @implementer(ICounter)
    @dataclasses.dataclass
    class Counter:
        total: int = 0
        label: str = "things"
        parent: "Counter | None" = None

        def add(self, amount: int) -> None:
            self.total += amount

    assert ICounter.implementedBy(Counter) and list(implementedBy(Counter)) == [ICounter]
    assert verifyObject(ICounter, Counter())
    assert [field.name for field in dataclasses.fields(Counter)] == ["total", "label", "parent"]


@pytest.mark.parametrize(
    "annotate",
    [lambda format: 1 / 0, lambda format: {"size": 1 / 0}],
    ids=["raises", "value-raises"],
)
def test_annotations_that_cannot_be_made_fail_the_statement(annotate):
    # Made on demand (a body's __annotate__ from 3.14), an expression that
    # fails on its own fails the interface, as it fails a class before 3.14.
    with pytest.raises(ZeroDivisionError):
        InterfaceClass("IBroken", attrs={"__annotate__": annotate, "__module__": __name__})
