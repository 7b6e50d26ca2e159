"""Explanations of queries, the hints of lookup errors, registrations as
rows, and hierarchies as DOT.

The randomised comparisons hold ``explain``'s result against the query's own
answer, on registries whose interfaces, declarations, registrations and
bases change at random between queries, and check that explaining leaves
every cache as it found it.
"""

from __future__ import annotations

import pickle
import random
from typing import Any

import pytest

import trel.component.explain
from trel.component import ComponentLookupError, Components, format_registrations, registrations
from trel.component.ordering import Order
from trel.interface import (
    AdapterRegistry,
    Interface,
    InterfaceClass,
    VerifyingAdapterRegistry,
    classImplements,
    directlyProvides,
    hierarchy_dot,
    implementedBy,
    implementer,
    providedBy,
)


class IA(Interface):
    pass


class IB(Interface):
    pass


class IC(Interface):
    pass


@implementer(IA)
class A:
    pass


def to_b(ob: object) -> str:
    return "to_b"


def named_b(ob: object) -> str:
    return "named_b"


@pytest.fixture
def issue_registry() -> Components:
    """An adapter to IB for IC, and one for IA under another name."""
    registry = Components("r")
    registry.registerAdapter(to_b, [IC], IB)
    registry.registerAdapter(named_b, [IA], IB, "named")
    return registry


# -- randomised comparison with the queries ---------------------------------


class World:
    """Random interfaces, classes and registries, changed by random steps."""

    def __init__(self, rng: random.Random, tag: str) -> None:
        self.rng = rng
        self.interfaces: list[InterfaceClass] = []
        for i in range(7):
            bases = rng.sample(self.interfaces, k=min(len(self.interfaces), rng.randint(0, 2)))
            self.interfaces.append(InterfaceClass(f"I{tag}_{i}", bases))
        self.classes: list[type] = []
        for i in range(5):
            class_bases = tuple(rng.sample(self.classes, k=min(len(self.classes), rng.randint(0, 1))))
            cls = type(f"C{tag}_{i}", class_bases or (object,), {})
            for interface in rng.sample(self.interfaces, k=rng.randint(0, 2)):
                classImplements(cls, interface)
            self.classes.append(cls)
        self.counter = 0

    def change_interface_bases(self) -> None:
        # Bases from earlier interfaces only, so no cycle can form.
        i = self.rng.randrange(1, len(self.interfaces))
        earlier = self.interfaces[:i]
        chosen = self.rng.sample(earlier, k=self.rng.randint(0, min(2, len(earlier))))
        self.interfaces[i].__bases__ = tuple(chosen)

    def obj(self) -> object:
        ob = self.rng.choice(self.classes)()
        if self.rng.random() < 0.3:
            directlyProvides(ob, self.rng.choice(self.interfaces))
        return ob

    def spec(self) -> Any:
        return self.rng.choice([*self.interfaces, *(implementedBy(c) for c in self.classes), None])


def _cache_state(registry: AdapterRegistry) -> tuple[object, ...]:
    return (registry._v_extendors, dict(registry._v_extendors), dict(registry._relist), registry._generation)


def test_adapter_registry_explain_agrees_with_queries() -> None:
    rng = random.Random(26)
    for round_no in range(12):
        world = World(rng, f"r{round_no}")
        site = AdapterRegistry(name="site")
        middle = VerifyingAdapterRegistry([site], "middle")
        other = AdapterRegistry([site], "other")
        top = AdapterRegistry([middle, other], "top")
        registries = [site, middle, other, top]
        for step in range(60):
            registry = rng.choice(registries)
            required = [world.spec() for _ in range(rng.randint(0, 2))]
            provided = rng.choice(world.interfaces)
            name = rng.choice(("", "n"))
            roll = rng.random()
            if roll < 0.35:
                registry.register(required, provided, name, f"a{step}")
            elif roll < 0.45:
                registry.unregister(required, provided, name)
            elif roll < 0.65:
                registry.subscribe(required, rng.choice([provided, None]), f"s{step}")
            elif roll < 0.7:
                registry.unsubscribe(required, rng.choice([provided, None]))
            elif roll < 0.8:
                world.change_interface_bases()
            elif roll < 0.85:
                classImplements(rng.choice(world.classes), rng.choice(world.interfaces))
            elif roll < 0.88:
                top.__bases__ = rng.choice([[middle, other], [other, middle], [site]])
            # Explain before querying: a query's miss brings the registry's
            # tables up to date, and the explanation must not need it to.
            for _ in range(6):
                registry = rng.choice(registries)
                required = [world.spec() for _ in range(rng.randint(0, 2))]
                provided = rng.choice(world.interfaces)
                name = rng.choice(("", "n"))
                before = [_cache_state(r) for r in registries]
                adapter = registry.explain(required, provided, name)
                subscribers = registry.explain(required, provided, kind="subscribers")
                handlers = registry.explain(required, None, kind="handlers")
                assert [_cache_state(r) for r in registries] == before
                assert adapter.result == registry.lookup(required, provided, name)
                assert subscribers.result == list(registry.subscriptions(required, provided))
                assert handlers.result == list(registry.subscriptions(required, None))
                if not required:
                    utility = registry.explain((), provided, name, kind="utility")
                    assert utility.result == registry.lookup((), provided, name)
                # What the steps found is what the query found.
                found = [s.candidate for s in adapter.steps if s.candidate is not None]
                assert found == ([adapter.result] if adapter.result is not None else [])
                assert [v for s in subscribers.steps for v in s.candidate] == subscribers.result


class Made:
    """What a registered factory made: which factory, for which objects."""

    def __init__(self, tag: str, objects: tuple[object, ...]) -> None:
        self.tag = tag
        self.objects = objects


def _factory(tag: str) -> Any:
    def factory(*objects: object) -> Made:
        return Made(tag, objects)

    factory.tag = tag  # type: ignore[attr-defined]
    return factory


def test_components_explain_agrees_with_queries() -> None:
    rng = random.Random(2026)
    for round_no in range(10):
        world = World(rng, f"c{round_no}")
        site = Components("site")
        middle = Components("middle", bases=[site])
        other = Components("other", bases=[site])
        top = Components("top", bases=[middle, other])
        registries = [site, middle, other, top]
        called: list[str] = []
        for step in range(50):
            registry = rng.choice(registries)
            required = [world.spec() for _ in range(rng.randint(0, 2))]
            provided = rng.choice(world.interfaces)
            name = rng.choice(("", "n"))
            roll = rng.random()
            if roll < 0.3:
                registry.registerAdapter(_factory(f"a{step}"), required, provided, name)
            elif roll < 0.45:
                registry.registerUtility(object(), provided, name)
            elif roll < 0.6:
                registry.registerSubscriptionAdapter(_factory(f"s{step}"), required, provided)
            elif roll < 0.7:

                def handler(*objects: object, tag: str = f"h{step}", log: list[str] = called) -> None:
                    log.append(tag)

                registry.registerHandler(handler, required)
            elif roll < 0.8:
                world.change_interface_bases()
            elif roll < 0.85:
                classImplements(rng.choice(world.classes), rng.choice(world.interfaces))
            for _ in range(5):
                registry = rng.choice(registries)
                objects = tuple(world.obj() for _ in range(rng.randint(0, 2)))
                provided = rng.choice(world.interfaces)
                name = rng.choice(("", "n"))
                adapter = registry.explain(objects, provided, name)
                utility = registry.explain((), provided, name, kind="utility")
                subscribers = registry.explain(objects, provided, kind="subscribers")
                handlers = registry.explain(objects, None, kind="handlers")
                made = registry.queryMultiAdapter(objects, provided, name)
                assert (made.tag if made is not None else None) == getattr(adapter.result, "tag", None)
                assert registry.queryUtility(provided, name) is utility.result
                assert [m.tag for m in registry.subscribers(objects, provided)] == [f.tag for f in subscribers.result]
                called.clear()
                registry.handle(*objects)
                assert called == [h.__kwdefaults__["tag"] for h in handlers.result]
                # Steps name the Components, not their inner registries.
                assert {s.registry for s in adapter.steps} <= set(registries)


# -- explanations -----------------------------------------------------------


def test_explanation_lists_steps_in_lookup_order_and_ends_with_winner() -> None:
    class IA2(IA):
        pass

    @implementer(IA2)
    class A2:
        pass

    site = Components("site")
    local = Components("local", bases=[site])
    site.registerAdapter(to_b, [IA2], IB)  # most specific, but in the base
    local.registerAdapter(named_b, [IA], IB, "other")  # looked at, no match
    local.registerAdapter(named_b, [Interface], IB)  # the winner: local comes first
    explanation = local.explain([A2()], IB)
    assert explanation.result is named_b
    assert [(s.registry, s.required, s.candidate) for s in explanation.steps] == [
        (local, (IA,), None),
        (local, (Interface,), named_b),
    ]
    text = str(explanation)
    assert text.splitlines()[-1] == "winner: named_b"
    assert "<Components 'local'>" in text


def test_multi_adapter_steps_go_left_to_right() -> None:
    registry = AdapterRegistry()
    registry.register([IA, IC], IB, "", "second")
    registry.register([IA, Interface], IB, "", "first-general")
    registry.register([Interface, IC], IB, "", "general-first")
    both = InterfaceClass("IBoth", [IA, IC])
    explanation = registry.explain([IA, both], IB)
    # The first object's most specific match is walked through first.
    assert [s.required for s in explanation.steps] == [(IA, IC)]
    assert explanation.result == "second" == registry.lookup([IA, both], IB)
    assert [s.required for s in registry.explain([IA, IA], IB).steps] == [(IA, Interface)]


def test_explanation_of_nothing_ends_with_hints(issue_registry: Components) -> None:
    text = str(issue_registry.explain([A()], IB))
    lines = text.splitlines()
    assert "nothing matched" in lines
    hints = "\n".join(lines[lines.index("nothing matched") :])
    assert "'named'" in hints and "IC" in hints


@pytest.mark.parametrize(
    "objects, provided, kind, error",
    [
        ([A()], IB, "adapters", ValueError),
        ([A()], IB, "utility", ValueError),
        ([A()], IB, "handlers", ValueError),
        ([A()], None, "subscribers", ValueError),
        ([A()], None, "adapter", TypeError),
        (A(), IB, "adapter", TypeError),
    ],
    ids=[
        "unknown-kind",
        "utility-with-objects",
        "handlers-with-provided",
        "subscribers-without",
        "no-interface",
        "objects-not-sequence",
    ],
)
def test_explain_rejects_bad_arguments(
    issue_registry: Components, objects: Any, provided: Any, kind: Any, error: type
) -> None:
    with pytest.raises(error):
        issue_registry.explain(objects, provided, kind=kind)
    with pytest.raises(error):
        issue_registry.adapters.explain(
            [providedBy(ob) for ob in objects] if isinstance(objects, list) else objects, provided, kind=kind
        )


def test_explain_after_an_interface_changes_its_bases() -> None:
    # The registry enters a provided interface under its new order only at
    # the next query's miss; the explanation must see the new order already.
    IX = InterfaceClass("IX", [])
    IY = InterfaceClass("IY", [])
    registry = AdapterRegistry()
    registry.register([IA], IY, "", "y")
    assert registry.lookup([IA], IX) is None
    IY.__bases__ = (IX,)
    assert registry._relist  # not entered again yet
    assert registry.explain([IA], IX).result == "y"
    assert registry._relist
    assert registry.lookup([IA], IX) == "y"


# -- hints of lookup errors ------------------------------------------------


def test_issue_example_error_names_the_other_name_and_requirement(issue_registry: Components) -> None:
    with pytest.raises(ComponentLookupError) as caught:
        issue_registry.getAdapter(A(), IB)
    message = str(caught.value)
    assert "'named'" in message and "IC" in message
    # What A provides, in order, is said too.
    assert "implementedBy(A), IA" in message


def test_error_hints_are_built_when_first_read(issue_registry: Components, monkeypatch: pytest.MonkeyPatch) -> None:
    calls: list[object] = []
    real = trel.component.explain.error_hints

    def counting(*args: Any) -> list[str]:
        calls.append(args)
        return real(*args)

    # A patch undone within the test, so the leak check's repetitions add none.
    with monkeypatch.context() as patch:
        patch.setattr(trel.component.explain, "error_hints", counting)
        for query in (
            lambda: issue_registry.getAdapter(A(), IB),
            lambda: issue_registry.getMultiAdapter([A()], IB),
            lambda: issue_registry.getUtility(IB),
        ):
            with pytest.raises(ComponentLookupError) as caught:
                query()
            assert calls == []
            first = str(caught.value)
            assert str(caught.value) is first
            assert len(calls) == 1
            calls.clear()


def test_error_without_a_registry_and_after_pickling(issue_registry: Components) -> None:
    with pytest.raises(ComponentLookupError) as caught:
        issue_registry.getUtility(IB)
    # Utilities are hinted at from the utilities alone: the adapters to IB are not.
    assert str(caught.value).splitlines()[1:] == ["  nothing provides IB, under any name"]
    copy = pickle.loads(pickle.dumps(caught.value))
    assert str(copy) == "no utility provides IB under the name ''"
    assert (copy.provided, copy.name, copy.objects) == (IB, "", ())


def test_error_hints_are_short() -> None:
    registry = Components("many")
    for i in range(10):
        registry.registerUtility(object(), IB, f"n{i}")
    chain = [InterfaceClass("I0", [])]
    for i in range(1, 12):
        chain.append(InterfaceClass(f"I{i}", [chain[-1]]))
    deep = chain[-1]
    ob = A()
    directlyProvides(ob, deep)
    for i in range(8):
        registry.registerAdapter(to_b, [InterfaceClass(f"IR{i}", [])], IB)
    with pytest.raises(ComponentLookupError) as caught:
        registry.getUtility(IB)
    assert "'n0'" in str(caught.value) and "and 7 more" in str(caught.value)
    assert "'n5'" not in str(caught.value)
    with pytest.raises(ComponentLookupError) as caught:
        registry.getAdapter(ob, IB)
    message = str(caught.value)
    assert "I11, I10" in message and "I2," not in message and "more" in message
    assert "and 5 more" in message  # of the eight adapters for other objects


def test_error_hint_from_a_base_names_the_base() -> None:
    site = Components("site")
    site.registerUtility(object(), IB, "there")
    local = Components("local", bases=[site])
    with pytest.raises(ComponentLookupError) as caught:
        local.getUtility(IB)
    assert "'there'" in str(caught.value) and "<Components 'site'>" in str(caught.value)


def test_error_message_survives_a_failing_hint(monkeypatch: pytest.MonkeyPatch, issue_registry: Components) -> None:
    def broken(*args: object) -> list[str]:
        raise RuntimeError("no hints")

    with monkeypatch.context() as patch:
        patch.setattr(trel.component.explain, "error_hints", broken)
        with pytest.raises(ComponentLookupError) as caught:
            issue_registry.getUtility(IB)
        assert str(caught.value) == "no utility provides IB under the name ''"


# -- registrations and pictures --------------------------------------------


def test_registrations_list_every_kind_nearest_first_with_overrides() -> None:
    def handler(event: object) -> None:
        pass

    site = Components("site")
    local = Components("local", bases=[site])
    site.registerUtility("site-b", IB)
    site.registerAdapter(to_b, [IA], IB)
    site.registerHandler(handler, [IA])
    local.registerUtility("local-b", IB)
    local.registerSubscriptionAdapter(named_b, [IA], IB)
    rows = registrations(local)
    assert [(r.registry, r.kind, r.value, r.overridden) for r in rows] == [
        (local, "utility", "local-b", False),
        (local, "subscriber", named_b, False),
        (site, "utility", "site-b", True),
        (site, "adapter", to_b, False),
        (site, "handler", handler, False),
    ]
    assert (rows[3].required, rows[3].provided, rows[3].name, rows[3].order) == ((IA,), IB, "", None)
    table = format_registrations(local).splitlines()
    assert table[0].split() == ["registry", "kind", "required", "provided", "name", "value"]
    assert table[4].split() == ["'site'", "utility*", "-", "IB", "''", "'site-b'"]
    assert table[-1].startswith("* overridden")


def test_hierarchy_dot_draws_interfaces_and_classes() -> None:
    class ISub(IA, IC):
        pass

    twin = InterfaceClass("IA", [], __module__="elsewhere")

    @implementer(ISub, twin)
    class Impl:
        pass

    class Child(Impl):
        pass

    dot = hierarchy_dot(ISub, implementations=[Impl, Child])
    assert dot.startswith("digraph") and dot.endswith("}\n")
    for edge in ('"ISub" -> "IA";', '"ISub" -> "IC";', '"IA" -> "Interface";', '"Impl" -> "ISub" [style=bold];'):
        assert edge in dot
    # The two interfaces named IA are two nodes; Child links to its base class.
    assert '"Impl" -> "IA (2)" [style=bold];' in dot
    assert '"Child" -> "Impl" [style=dashed];' in dot
    with pytest.raises(TypeError):
        hierarchy_dot(A)  # type: ignore[arg-type]


def test_a_registration_order_shows_in_rows_steps_and_table(issue_registry: Components) -> None:
    # Records that carry an ``order`` show it; set one by hand here.
    record = next(r for r in issue_registry.registeredAdapters() if r.name == "named")
    record.order = 5  # type: ignore[assignment]  # any value shows
    assert [row.order for row in registrations(issue_registry)] == [None, 5]
    step = issue_registry.explain([A()], IB, "named").steps[-1]
    assert (step.candidate, step.order) == (named_b, 5)
    assert "(order 5)" in str(step)
    table = format_registrations(issue_registry).splitlines()
    assert table[0].split()[-1] == "order" and table[3].split()[-1] == "5"


@pytest.mark.parametrize("kind", ["handlers", "subscribers"])
def test_explain_gives_the_order_a_call_runs_them_in(kind: str) -> None:
    comp = Components("ordered")
    ran: list[str] = []

    def made(label: str) -> Any:
        def call(ob: object) -> str:
            ran.append(label)
            return label

        return call

    middle, last, first = made("middle"), made("last"), made("first")
    orders: list[tuple[Any, Order]] = [(middle, None), (last, "last"), (first, "first")]
    for value, order in orders:
        if kind == "handlers":
            comp.registerHandler(value, [IA], order=order)
        else:
            comp.registerSubscriptionAdapter(value, [IA], IB, order=order)
    if kind == "handlers":
        comp.handle(A())
        explanation = comp.explain([A()], None, kind="handlers")
    else:
        comp.subscribers([A()], IB)
        explanation = comp.explain([A()], IB, kind="subscribers")
    assert ran == ["first", "middle", "last"]
    assert list(explanation.result) == [first, middle, last]
