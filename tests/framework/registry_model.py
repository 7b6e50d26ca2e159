"""Fresh registries to compare with: built again from what a registry holds.

``fresh(registry)`` makes a new ``AdapterRegistry`` (on fresh copies of its
bases) and registers in it, in the same order, what ``registry`` holds, so
the copy has no cache and no incremental table that the original's changes
went through. ``answers(registry, queries)`` collects what a registry
answers, to compare the two.
"""

from __future__ import annotations

from collections.abc import Iterator, Sequence
from typing import Any

from trel.interface import AdapterRegistry


def _leaves(by_order: list[dict[Any, Any]]) -> Iterator[tuple[tuple[Any, ...], Any, Any]]:
    """(required, provided, leaf) for every registration of ``by_order``."""
    for order, components in enumerate(by_order):
        stack: list[tuple[tuple[Any, ...], dict[Any, Any]]] = [((), components)]
        while stack:
            required, level = stack.pop()
            for key, nested in list(level.items()):
                if len(required) < order:
                    stack.append(((*required, key), nested))
                else:
                    yield required, key, nested


def fresh(registry: AdapterRegistry, made: dict[int, AdapterRegistry] | None = None) -> AdapterRegistry:
    """A registry with no history that holds what ``registry`` holds."""
    made = {} if made is None else made
    if id(registry) in made:
        return made[id(registry)]
    copy = AdapterRegistry([fresh(base, made) for base in registry.__bases__])
    made[id(registry)] = copy
    adapters = list(_leaves(registry._adapters))
    subscribers = list(_leaves(registry._subscribers))
    # The provided interfaces in the order they were first registered (the
    # order extendors are tried in), then handlers.
    for provided in [*registry._provided, None]:
        for required, key, by_name in adapters:
            if key is provided:
                for name, value in by_name.items():
                    copy.register(required, provided, name, value)
        for required, key, values in subscribers:
            if key is provided:
                for value in values:
                    copy.subscribe(required, provided, value)
    return copy


Query = tuple[Sequence[Any], Any, str]


def answers(registry: AdapterRegistry, queries: Sequence[Query]) -> list[object]:
    """What ``registry`` answers to each query: lookup, lookupAll and
    subscriptions (and handlers' subscriptions)."""
    found: list[object] = []
    for required, provided, name in queries:
        found.append(registry.lookup(required, provided, name))
        found.append(dict(registry.lookupAll(required, provided)))
        found.append(registry.subscriptions(required, provided))
    if queries:
        found.append(registry.subscriptions(queries[0][0], None))
    return found
