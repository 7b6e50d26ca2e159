"""The native uncached lookup agrees with the framework's Python walk."""

from __future__ import annotations

import random
from typing import Any

import _trel_interface_fastpaths as fastpaths
from trel.interface import AdapterRegistry, Interface
from trel.interface.interface import InterfaceClass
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
