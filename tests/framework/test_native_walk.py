"""The native uncached lookup and specification orders agree with the
framework's Python code."""

from __future__ import annotations

import random
from typing import Any

import pytest

import _trel_interface_fastpaths as fastpaths
from trel.interface import AdapterRegistry, Declaration, Interface
from trel.interface.interface import InterfaceClass, _specification_orders
from trel.interface.registry import _most_specific_in_python


def test_uncached_lookup_agrees_with_the_python_walk():
    # Random hierarchies and registries; every query is answered by both
    # walks, which must agree.
    rng = random.Random(11)
    interfaces: list[Any] = [Interface]
    for i in range(25):
        bases = rng.sample(interfaces, k=min(len(interfaces), rng.choice((1, 1, 2))))
        interfaces.append(InterfaceClass(f"I{i}", bases, __module__="walk"))
    site = AdapterRegistry()
    registries = [site, AdapterRegistry([site]), AdapterRegistry([site])]
    registries.append(AdapterRegistry(registries[1:]))
    for i in range(300):
        registry = rng.choice(registries)
        required = rng.sample(interfaces, k=rng.choice((0, 1, 1, 2, 3)))
        registry.register(required, rng.choice(interfaces), rng.choice(("", "", "n")), f"adapter {i}")
    answered = 0
    for _ in range(2000):
        registry = rng.choice(registries)
        asked = tuple(rng.sample(interfaces, k=rng.choice((0, 1, 2, 3))))
        provided, name = rng.choice(interfaces), rng.choice(("", "n"))
        expected = _most_specific_in_python(registry.ro, asked, provided, name)
        assert fastpaths.uncached_lookup(registry.ro, asked, provided, name) == expected
        answered += expected is not None
    assert answered > 300, answered


def _identities(orders: Any) -> Any:
    """The orders as the identities of what they hold, to compare exactly."""
    if orders is None:
        return None
    sro, iro, implied = orders
    return [id(x) for x in sro], [id(x) for x in iro], [(id(k), v) for k, v in implied.items()]


def test_specification_orders_agree_with_the_python_computation():
    # Random bases over random hierarchies of interfaces and declarations,
    # many of them in no C3 order; each root brought by the bases or not.
    rng = random.Random(5)
    interfaces: list[Any] = [Interface]
    for i in range(20):
        bases = rng.sample(interfaces, k=min(len(interfaces), rng.choice((1, 1, 2, 3))))
        interfaces.append(InterfaceClass(f"I{i}", bases, __module__="orders"))
    specs = interfaces + [Declaration(*rng.sample(interfaces[1:], k=rng.randint(0, 3))) for _ in range(10)]
    outcomes = set()
    for _ in range(2000):
        spec = Declaration()
        chosen = tuple(rng.sample(specs, k=rng.randint(0, 4)))
        root = rng.choice((None, Interface, rng.choice(specs)))
        expected = _specification_orders(spec, chosen, root, InterfaceClass)
        assert _identities(fastpaths.specification_orders(spec, chosen, root, InterfaceClass)) == _identities(expected)
        outcomes.add(expected is None)
    assert outcomes == {True, False}


@pytest.mark.parametrize("orders", [fastpaths.specification_orders, _specification_orders], ids=["c++", "python"])
def test_specification_orders_read_each_bases_order(orders: Any):
    with pytest.raises(AttributeError, match="__sro__"):
        orders(Declaration(), (Interface, object()), None, InterfaceClass)
