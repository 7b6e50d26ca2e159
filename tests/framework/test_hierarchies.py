"""Resolution orders, and hierarchies deeper than the interpreter's recursion limit.

Orders are merged from the orders bases already have; they must equal
those of the plain recursive definition (C3, else the depth-first order that
keeps last places) on every shape, stay right after a base changes, and
nothing that walks bases or registries may recurse per level.
"""

from __future__ import annotations

import gc
import sys
from collections.abc import Iterator
from typing import Any

import pytest

from trel.interface import AdapterRegistry, Declaration, Interface, implementer, providedBy
from trel.interface.interface import InterfaceClass


def reference(ob: Any) -> list[Any]:
    """The order by the recursive definition."""
    if not ob.__bases__:
        return [ob]
    sequences = [reference(base) for base in ob.__bases__] + [list(ob.__bases__)]
    result: list[Any] = []
    while True:
        sequences = [s for s in sequences if s]
        if not sequences:
            return [ob, *result]
        for s in sequences:
            head = s[0]
            if not any(head in other[1:] for other in sequences):
                break
        else:
            return depth_first(ob)
        result.append(head)
        for s in sequences:
            if s[0] is head:
                del s[0]


def depth_first(ob: Any) -> list[Any]:
    order = []

    def walk(node: Any) -> None:
        order.append(node)
        for base in node.__bases__:
            walk(base)

    walk(ob)
    kept: list[Any] = []
    for node in reversed(order):
        if node not in kept:
            kept.append(node)
    return kept[::-1]


def build(shape: list[tuple[str, list[str]]]) -> dict[str, Any]:
    made: dict[str, Any] = {"Interface": Interface}
    for name, bases in shape:
        made[name] = InterfaceClass(name, [made[b] for b in bases], __module__="shapes")
    return made


def check(made: dict[str, Any]) -> None:
    for name, iface in made.items():
        assert list(iface.__sro__) == reference(iface), name
        assert set(iface._implied) == set(iface.__sro__), name


SHAPES = {
    "diamond": [("A", []), ("B", ["A"]), ("C", ["A"]), ("D", ["B", "C"])],
    "crossing": [("A", []), ("B", []), ("C", []), ("D", []), ("E", []),
                 ("K1", ["A", "B", "C"]), ("K2", ["D", "B", "E"]), ("K3", ["D", "A"]),
                 ("Z", ["K1", "K2", "K3"])],
    "base-before-its-extension-fallback": [("A", []), ("B", ["A"]), ("C", ["A", "B"]), ("D", ["C", "B"])],
    "opposite-orders-fallback": [("A", []), ("B", []), ("X", ["A", "B"]), ("Y", ["B", "A"]), ("Z", ["X", "Y"])],
    "fan": [*((f"F{i}", []) for i in range(30)), ("All", [f"F{i}" for i in range(30)])],
}  # fmt: skip


@pytest.mark.parametrize("shape", SHAPES)
def test_orders_match_the_recursive_definition(shape):
    check(build(SHAPES[shape]))


@pytest.mark.parametrize("shape", SHAPES)
def test_a_change_at_the_bottom_reaches_every_order_built_on_it(shape):
    made = build(SHAPES[shape])
    first = made[SHAPES[shape][0][0]]
    extra = InterfaceClass("Extra", __module__="shapes")
    first.__bases__ = (extra,)
    made["Extra"] = extra
    check(made)


DEPTH = 1000


@pytest.fixture
def low_recursion_limit() -> Iterator[None]:
    """A recursion limit far below the depth of the hierarchies (a little
    above the stack the test already runs on): anything that recursed per
    level would fail."""
    frame: Any = sys._getframe()
    depth = 0
    while frame is not None:
        frame, depth = frame.f_back, depth + 1
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(depth + 80)
    yield
    sys.setrecursionlimit(limit)


def make_chain() -> list[Any]:
    chain: list[Any] = [Interface]
    for i in range(DEPTH):
        chain.append(InterfaceClass(f"I{i}", [chain[-1]], __module__="deep"))
    return chain


def test_a_deep_chain_resolves_and_changes_without_recursion(low_recursion_limit):
    chain = make_chain()
    assert chain[-1].extends(chain[1]) and len(chain[-1].__iro__) == DEPTH + 1
    chain[1].__bases__ = (InterfaceClass("Below", __module__="deep"),)
    assert chain[-1].__sro__[-2].__name__ == "Below"


def test_a_deep_ladder_resolves_without_recursion(low_recursion_limit):
    # Each level's two interfaces extend both of the level below.
    level: list[Any] = [Interface]
    for i in range(200):
        level = [InterfaceClass(f"L{i}{side}", level, __module__="deep") for side in "ab"]
    assert len(level[0].__sro__) == 2 * 200


@pytest.mark.parametrize("declared", [3, DEPTH], ids=["near-the-top", "the-deepest"])
def test_deep_classes_provide_without_recursion(low_recursion_limit, declared):
    # Declaring the deepest class first makes every class above it get its
    # declaration on the way.
    chain = make_chain()
    classes: list[type] = [object]
    for i in range(DEPTH):
        classes.append(type(f"C{i}", (classes[-1],), {}))
    implementer(chain[5])(classes[declared])
    deepest = classes[-1]()
    assert chain[5].providedBy(deepest) and chain[4] in providedBy(deepest)
    assert not chain[5].providedBy(classes[declared - 1]())


def test_deep_registries_answer_and_change_without_recursion(low_recursion_limit):
    chain = make_chain()
    registries = [AdapterRegistry()]
    for _ in range(DEPTH):
        registries.append(AdapterRegistry([registries[-1]]))
    deepest = type("Deepest", (), {})()
    implementer(chain[5])(type(deepest))
    registries[0].register([chain[5]], chain[2], "", lambda ob: ("adapted", ob))
    assert registries[-1].queryAdapter(deepest, chain[2]) == ("adapted", deepest)
    registries[1].__bases__ = ()
    assert registries[-1].queryAdapter(deepest, chain[2]) is None


CYCLES = {"itself": ("I", ("I",)), "through-two": ("I", ("K",)), "among-bases": ("J", ("Interface", "K"))}


@pytest.mark.parametrize("case", CYCLES)
def test_specifications_cannot_form_a_cycle(case):
    made: dict[str, Any] = {"Interface": Interface}
    made["I"] = InterfaceClass("I", __module__="cycle")
    made["J"] = InterfaceClass("J", (made["I"],), __module__="cycle")
    made["K"] = InterfaceClass("K", (made["J"],), __module__="cycle")
    name, bases = CYCLES[case]
    target = made[name]
    before = (target.__bases__, target.__sro__)
    with pytest.raises(ValueError, match="cycle"):
        target.__bases__ = tuple(made[b] for b in bases)
    assert (target.__bases__, target.__sro__) == before  # nothing half-done
    assert [spec.__name__ for spec in made["K"].__sro__] == ["K", "J", "I", "Interface"]


def test_a_base_keeps_the_specifications_built_on_it_weakly_and_within_bounds():
    # Many declarations come and go on one interface; the interface must
    # keep none of them alive, nor a record of each for ever, and a change
    # to it must still reach those that stay.
    base = InterfaceClass("Base", __module__="dependents")
    kept = [Declaration(base) for _ in range(5)]
    for i in range(2000):
        Declaration(base)
        if i % 100 == 0:
            gc.collect()
    gc.collect()
    Declaration(base)
    assert base._dependents is not None and len(base._dependents) < 200
    below = InterfaceClass("Below", __module__="dependents")
    base.__bases__ = (below,)
    assert all(below in spec.__iro__ for spec in kept)
