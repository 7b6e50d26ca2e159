"""Fresh registries to compare with: built again from what a registry holds.

``fresh(registry)`` makes a new ``AdapterRegistry`` (on fresh copies of its
bases) and registers in it, in the same order, what ``registry`` holds, so
the copy has no cache and no incremental table that the original's changes
went through. ``answers(registry, queries)`` collects what a registry
answers, to compare the two; ``adaptations(registry, objects, interfaces)``
what its adaptations of objects give (the registered values must then be
callables, such as ``Factory``).
"""

from __future__ import annotations

from collections.abc import Iterator, Sequence
from typing import Any

from trel.component import Components
from trel.interface import AdapterRegistry, providedBy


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


def _copy_into(part: AdapterRegistry, into: AdapterRegistry) -> None:
    for provided in [*part._provided, None]:
        for required, key, by_name in _leaves(part._adapters):
            if key is provided:
                for name, value in by_name.items():
                    AdapterRegistry.register(into, required, provided, name, value)
        for required, key, values in _leaves(part._subscribers):
            if key is provided:
                for value in values:
                    AdapterRegistry.subscribe(into, required, provided, value)


def fresh_components(components: Components, made: dict[int, Components] | None = None) -> Components:
    """A ``Components`` with no history whose parts (``utilities`` and
    ``adapters``) hold what those of ``components`` hold, on fresh copies
    of its bases; it has no records."""
    made = {} if made is None else made
    if id(components) in made:
        return made[id(components)]
    copy = Components(components.__name__, [fresh_components(base, made) for base in components.__bases__])
    made[id(components)] = copy
    _copy_into(components.utilities, copy.utilities)
    _copy_into(components.adapters, copy.adapters)
    return copy


def component_answers(components: Components, objects: Sequence[object], interfaces: Sequence[Any]) -> list[object]:
    """What the queries of ``components`` answer for each interface, under
    the names "" and "n": utilities (every way of asking), adaptations of
    each object, and subscribers; handlers are not called."""
    found: list[object] = []
    for provided in interfaces:
        found.append(sorted(map(repr, components.getAllUtilitiesRegisteredFor(provided))))
        found.append(sorted((name, repr(utility)) for name, utility in components.getUtilitiesFor(provided)))
        for name in ("", "n"):
            found.append(repr(components.queryUtility(provided, name, MISSING)))
            try:
                found.append(repr(components.getUtility(provided, name)))
            except LookupError:
                found.append(MISSING)
            for ob in objects:
                found.append(components.queryAdapter(ob, provided, name, MISSING))
                found.append(components.queryMultiAdapter((ob, objects[0]), provided, name, MISSING))
        for ob in objects:
            found.append(components.subscribers((ob,), provided))
    return found


Query = tuple[Sequence[Any], Any, str]


class Factory:
    """A registered value that adaptations can call: it answers its tag and
    what it was called with, or None (no adapter) when ``declines``."""

    def __init__(self, tag: str, declines: bool = False) -> None:
        self.tag, self.declines = tag, declines

    def __call__(self, *objects: object) -> tuple[str, tuple[int, ...]] | None:
        return None if self.declines else (self.tag, tuple(id(ob) for ob in objects))

    def __repr__(self) -> str:
        return f"Factory({self.tag!r})"


MISSING = object()


def _adapt(factory: Any, objects: Sequence[object], default: object) -> object:
    result = factory(*objects) if factory is not None else None
    return default if result is None else result


def adaptations(
    registry: AdapterRegistry, objects: Sequence[object], interfaces: Sequence[Any], reference: bool = False
) -> list[object]:
    """What ``registry`` gives when adapting each object, each pair and a
    triple of them, and what its subscribers give, for each interface.

    With ``reference``, each answer is worked out instead from
    ``providedBy`` and the registry's lookups by specification, which share
    nothing with the adaptations' own paths (their tables, and what they
    remember of classes)."""
    found: list[object] = []
    triple = tuple(objects[:3])

    def multi(objs: Sequence[object], provided: Any, name: str) -> object:
        if reference:
            factory = registry.lookup([providedBy(ob) for ob in objs], provided, name)
            return _adapt(factory, objs, MISSING)
        return registry.queryMultiAdapter(objs, provided, name, MISSING)

    for provided in interfaces:
        for name in ("", "n"):
            for ob in objects:
                if reference:
                    one = _adapt(registry.lookup1(providedBy(ob), provided, name), (ob,), MISSING)
                    found += [one, one]
                else:
                    found.append(registry.queryAdapter(ob, provided, name, MISSING))
                    found.append(registry.adapter_hook(provided, ob, name, MISSING))
                found.append(multi((ob, objects[0]), provided, name))
            found.append(multi(triple, provided, name))
        for ob in objects:
            if reference:
                results = [subscriber(ob) for subscriber in registry.subscriptions([providedBy(ob)], provided)]
                found.append([result for result in results if result is not None])
            else:
                found.append(registry.subscribers((ob,), provided))
    return found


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


def provided_counts(registry: AdapterRegistry) -> dict[Any, int]:
    """For each provided interface, how many registrations (adapters and
    subscribers) provide it, counted from the registrations themselves."""
    counts: dict[Any, int] = {}
    for _, provided, leaf in [*_leaves(registry._adapters), *_leaves(registry._subscribers)]:
        if provided is not None and leaf:
            counts[provided] = counts.get(provided, 0) + len(leaf)
    return counts


def release_left_lock(failed: bool) -> None:
    """Release the graph lock if an allocation failure left it held.

    The interpreter itself can leave a ``with`` statement's lock held when
    the allocation that fails is one of its own around the statement (seen
    on 3.11, rarely, for the one a sweep of ``_testcapi.set_nomemory``
    fails): the registry's code has no way to release it. A sweep releases
    it, so that the tests after it do not wait for it for ever; only after a
    change that failed, since nothing else may leave it held."""
    from trel.interface._graph import graph_lock

    while graph_lock._is_owned():  # type: ignore[attr-defined]  # private, but what tells the holder
        assert failed, "the graph lock is held after a change that did not fail"
        graph_lock.release()
