"""Randomised comparison of registries with fresh ones, alone and with threads.

Random steps register and unregister adapters and subscribers, change the
bases of interfaces, of declarations and of registries, declare classes (new
ones among them) and objects, and make and drop registries, while queries
and adaptations fill every cache (the registries' answer tables, and the
memo of what instances of a class provide, included). Each
registry's answers are then compared with those of a fresh registry that
holds the same registrations (``registry_model.fresh``).

Two component registries, one built on the other, take part too: changed
through their methods (announced or not, an unset utility among them) and
through their parts directly, their answers are compared with those of
fresh component registries whose parts hold the same registrations, their
records with what the parts hold, and their deep copies' answers with
theirs.

Each run is bounded in time: ``TREL_DIFFERENTIAL_SECONDS`` (default 2)
for each test; ``make fuzz`` runs them longer.
"""

from __future__ import annotations

import contextlib
import copy
import os
import random
import threading
import time
from collections.abc import Callable, Iterator
from typing import Any

import pytest
from registry_model import Factory, Query, adaptations, answers, component_answers, fresh, fresh_components

from trel.component import Components
from trel.component.ordering import Order
from trel.interface import (
    AdapterRegistry,
    InterfaceClass,
    VerifyingAdapterRegistry,
    alsoProvides,
    classImplements,
    implementedBy,
    noLongerProvides,
)

SECONDS = float(os.environ.get("TREL_DIFFERENTIAL_SECONDS", "2"))
ORDERS: list[Order] = [None, "first", "last"]


class World:
    """Interfaces, classes and registries that random steps change."""

    def __init__(self, seed: int) -> None:
        rng = random.Random(seed)
        self.interfaces: list[InterfaceClass] = []
        for i in range(8):
            bases = rng.sample(self.interfaces, k=min(len(self.interfaces), rng.randint(0, 2)))
            self.interfaces.append(InterfaceClass(f"I{seed}_{i}", bases))
        self.classes: list[type] = []
        for i in range(6):
            class_bases = tuple(rng.sample(self.classes, k=min(len(self.classes), rng.randint(0, 1))))
            self.classes.append(type(f"C{seed}_{i}", class_bases or (object,), {}))
        # Two instances of each class: one may come to provide interfaces of
        # its own while the other still provides what the class implements.
        self.objects: list[object] = [cls() for cls in self.classes for _ in range(2)]
        self.site = AdapterRegistry(name="site")
        self.a = AdapterRegistry([self.site], "a")
        self.b = VerifyingAdapterRegistry([self.site], "b")
        self.c = AdapterRegistry([self.a, self.b], "c")
        self.top = Components("top")
        self.sub = Components("sub", [self.top])
        self.components = [self.top, self.sub]
        # The component registries' parts are changed directly as well.
        self.registries: list[AdapterRegistry] = [self.site, self.a, self.b, self.c]
        for components in self.components:
            self.registries += [components.utilities, components.adapters]
        self.counter = 0
        self.lock = threading.Lock()
        self.steps = 0

    def specs(self) -> list[Any]:
        return [*self.interfaces, *(implementedBy(c) for c in self.classes), None]

    def queries(self) -> list[Query]:
        specs = self.specs()
        found: list[Query] = []
        for provided in self.interfaces:
            for spec in specs:
                found.append(([spec], provided, ""))
                found.append(([spec], provided, "n"))
            found.append(([specs[0], specs[-2]], provided, ""))
            found.append(((), provided, ""))  # a named service: the registry's own table of them
            found.append(((), provided, "n"))
        return found

    def value(self) -> Factory:
        with self.lock:
            self.counter += 1
            return Factory(f"v{self.counter}", declines=self.counter % 7 == 0)

    def component_step(self, rng: random.Random) -> None:
        """One random change through a component registry's methods, or a
        few of its queries."""
        components = rng.choice(self.components)
        required = rng.sample(self.specs(), k=rng.randint(1, 2))
        provided = rng.choice(self.interfaces)
        name = rng.choice(("", "n"))
        event = rng.random() < 0.5
        kind = rng.randrange(10)
        if kind == 0:
            components.registerUtility(self.value(), provided, name, event=event)
        elif kind == 1:
            components.registerUtility(None, provided, name, event=event)
        elif kind == 2:
            components.unregisterUtility(provided=provided, name=name, event=event)
        elif kind == 3:
            components.registerAdapter(self.value(), required, provided, name, event=event)
        elif kind == 4:
            components.unregisterAdapter(required=required, provided=provided, name=name, event=event)
        elif kind == 5:
            order = rng.choice(ORDERS)
            components.registerSubscriptionAdapter(self.value(), required, provided, event=event, order=order)
        elif kind == 6:
            components.registerHandler(self.value(), required, event=event, order=rng.choice(ORDERS))
        elif kind == 7:
            components.unregisterSubscriptionAdapter(required=required, provided=provided, event=event)
        elif kind == 8:
            components.unregisterHandler(required=required, event=event)
        else:
            objects = rng.sample(self.objects, k=rng.randint(1, 2))
            components.queryUtility(provided, name)
            components.queryAdapter(objects[0], provided, name)
            components.queryMultiAdapter(objects, provided, name)
            components.subscribers(objects, provided)
            components.subscribers(objects, None)

    def step(self, rng: random.Random) -> None:
        """One random change, or a few queries."""
        if rng.random() < 0.2:
            self.component_step(rng)
            self.steps += 1
            return
        kind = rng.random()
        registry = rng.choice(self.registries)
        specs = self.specs()
        required = rng.sample(specs, k=rng.randint(0, 2))
        provided = rng.choice(self.interfaces)
        name = rng.choice(("", "n"))
        if kind < 0.25:
            registry.register(required, provided, name, self.value())
        elif kind < 0.35:
            registry.unregister(required, provided, name)
        elif kind < 0.45:
            registry.subscribe(required, rng.choice([provided, None]), self.value())
        elif kind < 0.5:
            registry.unsubscribe(required, rng.choice([provided, None]))
        elif kind < 0.56:
            # Bases from earlier interfaces only, so no cycle can form.
            i = rng.randrange(1, len(self.interfaces))
            earlier = self.interfaces[:i]
            self.interfaces[i].__bases__ = tuple(rng.sample(earlier, k=rng.randint(0, min(2, len(earlier)))))
        elif kind < 0.62:
            classImplements(rng.choice(self.classes), rng.choice(self.interfaces))
        elif kind < 0.63:
            ob = rng.choice(self.objects)
            interface = rng.choice(self.interfaces)
            if rng.random() < 0.5:
                alsoProvides(ob, interface)
            else:
                with contextlib.suppress(ValueError):  # provided through its class all the same
                    noLongerProvides(ob, interface)
        elif kind < 0.65:
            self.c.__bases__ = rng.choice([[self.a, self.b], [self.b], [self.site], [self.b, self.a]])
        elif kind < 0.67:
            # A new class declared below one of the world's: its declaration
            # is built on the base's, so later changes below must reach it,
            # while those dropped leave nothing behind that answers.
            made_class = type(f"D{self.steps}", (rng.choice(self.classes),), {})
            classImplements(made_class, provided)
            registry.lookup([implementedBy(made_class)], provided, name)
            if len(self.classes) < 12:
                self.classes.append(made_class)
        elif kind < 0.7:
            made = AdapterRegistry([rng.choice(self.registries)])
            made.register(required, provided, name, self.value())
            made.lookup(required, provided, name)
            del made
        else:
            for _ in range(3):
                registry.lookup(required, provided, name)
                registry.lookupAll(required, provided)
                registry.subscriptions(required, rng.choice([provided, None]))
                objects = rng.sample(self.objects, k=rng.randint(1, 3))
                registry.queryAdapter(objects[0], provided, name)
                registry.queryMultiAdapter(objects, provided, name)
                registry.subscribers(objects, provided)
        self.steps += 1

    def check(self) -> int:
        """Compares every registry with a fresh one; returns the answers checked."""
        queries = self.queries()
        checked = 0
        for registry in self.registries:
            mine = answers(registry, queries)
            copy = fresh(registry)
            assert mine == answers(copy, queries), registry
            adapted = adaptations(registry, self.objects, self.interfaces)
            assert adapted == adaptations(copy, self.objects, self.interfaces, reference=True), registry
            checked += len(mine) + len(adapted)
        for components in self.components:
            checked += self.check_components(components)
        return checked

    def check_components(self, components: Components) -> int:
        """Compares a component registry with a fresh one whose parts hold
        the same, its records with what its parts hold, and a deep copy of
        it with it; returns the answers checked."""
        objects, interfaces = self.objects[::3], self.interfaces
        mine = component_answers(components, objects, interfaces)
        assert mine == component_answers(fresh_components(components), objects, interfaces), components
        for utility in components.registeredUtilities():
            assert components.utilities.registered([], utility.provided, utility.name) is utility.component
        for adapter in components.registeredAdapters():
            assert components.adapters.registered(adapter.required, adapter.provided, adapter.name) is adapter.factory
        for record in [*components.registeredSubscriptionAdapters(), *components.registeredHandlers()]:
            held = components.adapters._subscribers[len(record.required)]
            for spec in record.required:
                held = held[spec]
            assert any(
                value is record.value or getattr(value, "value", None) is record.value
                for value in held[record.provided]
            )
        assert component_answers(copy.deepcopy(components), objects, interfaces) == mine, components
        return len(mine) * 2


def _report(label: str, world: World, checked: int) -> None:
    print(f"\n{label}: {world.steps} steps, {checked} answers checked")


@pytest.fixture(params=["few extendors", "every query a crowd"])
def walk(request: pytest.FixtureRequest) -> Iterator[str]:
    """Which walk a miss takes over the interfaces extending the one asked
    about: the walk along them in order (these worlds have a few), or, with
    the limit at nothing, the walk over the fewer of those and the
    registrations reached, whenever any extends it."""
    import trel.interface.registry as registry_module

    few = registry_module._FEW
    if request.param == "every query a crowd":
        registry_module._FEW = 0
    try:
        yield request.param
    finally:
        registry_module._FEW = few


def test_alone_checked_after_every_few_steps(core: str, walk: str) -> None:
    world = World(seed=1)
    rng = random.Random(1)
    deadline = time.monotonic() + SECONDS
    checked = 0
    while time.monotonic() < deadline:
        for _ in range(5):
            world.step(rng)
        checked += world.check()
    _report(f"alone ({core}, {walk})", world, checked)


@pytest.mark.parametrize("threads", [4])
def test_with_threads(core: str, threads: int, walk: str) -> None:
    world = World(seed=2)
    errors: list[BaseException] = []
    checked = 0
    deadline = time.monotonic() + SECONDS
    # Rounds of threads running at once, each followed by a full comparison.
    round_no = 0
    while time.monotonic() < deadline:
        round_no += 1
        stop_at = min(deadline, time.monotonic() + 0.3)

        def work(seed: int, stop_at: float = stop_at) -> Callable[[], None]:
            def run() -> None:
                rng = random.Random(seed)
                try:
                    while time.monotonic() < stop_at:
                        world.step(rng)
                except BaseException as error:  # reported below
                    errors.append(error)

            return run

        pool = [threading.Thread(target=work(round_no * 100 + k)) for k in range(threads)]
        for thread in pool:
            thread.start()
        for thread in pool:
            thread.join()
        if errors:
            raise errors[0]
        checked += world.check()
    _report(f"{threads} threads ({core}, {walk})", world, checked)
