"""Adapter registries: cached answers of registries built on others are
never stale, what registries accept, unsubscribing, and their reprs.

An ``AdapterRegistry`` drops the answers of every registry built on it when
it changes (bases know them through weak references), so its queries check
nothing; a ``VerifyingAdapterRegistry`` checks the generations behind it
before every query instead, for registries their bases do not know about.
"""

from __future__ import annotations

import gc
from collections.abc import Callable
from typing import Any

import pytest

from trel.interface import AdapterRegistry, Interface, VerifyingAdapterRegistry, implementedBy, implementer


class IRequired(Interface):
    pass


class IProvided(Interface):
    pass


@implementer(IRequired)
class Thing:
    pass


OB = Thing()

KINDS = [AdapterRegistry, VerifyingAdapterRegistry]


@pytest.fixture(params=KINDS, ids=[kind.__name__ for kind in KINDS])
def stack(request: Any) -> list[AdapterRegistry]:
    """site, mid, app and leaf, each built on the one before."""
    registry = request.param
    site = registry(name="site")
    mid = registry([site], name="mid")
    app = registry([mid], name="app")
    leaf = registry([app], name="leaf")
    assert leaf.queryAdapter(OB, IProvided) is None  # cached: nothing
    return [site, mid, app, leaf]


def test_changes_below_reach_every_registry_built_on_them(stack):
    site, mid, _, leaf = stack
    site.register([IRequired], IProvided, "", lambda ob: "site")
    assert leaf.queryAdapter(OB, IProvided) == "site"  # three levels down
    mid.register([IRequired], IProvided, "", lambda ob: "mid")
    assert leaf.queryAdapter(OB, IProvided) == "mid"
    mid.unregister([IRequired], IProvided, "")
    assert leaf.queryAdapter(OB, IProvided) == "site"


def test_removing_and_restoring_a_base_reaches_the_registries_built_on_it(stack):
    site, mid, app, leaf = stack
    site.register([IRequired], IProvided, "", lambda ob: "site")
    app.__bases__ = ()
    assert leaf.queryAdapter(OB, IProvided) is None and leaf.ro == (leaf, app)
    app.__bases__ = (mid,)
    assert leaf.queryAdapter(OB, IProvided) == "site"


def test_an_answer_cached_while_a_factory_changes_a_base_is_dropped(stack):
    site, _, _, leaf = stack

    def changing(ob: object) -> str:
        site.register([IRequired], IProvided, "", lambda ob: "changed")
        return "during"

    site.register([IRequired], IProvided, "", changing)
    assert leaf.queryAdapter(OB, IProvided) == "during"
    assert leaf.queryAdapter(OB, IProvided) == "changed"


def test_a_collected_registry_leaves_its_base_s_reach(stack):
    site, _, _, leaf = stack
    extra = type(site)([site])
    extra.queryAdapter(OB, IProvided)
    del extra
    gc.collect()
    assert len(site._v_subregistries) == 1
    site.register([IRequired], IProvided, "", lambda ob: "after")
    assert leaf.queryAdapter(OB, IProvided) == "after"


class Counted(AdapterRegistry):
    """Counts the reads of its generation."""

    reads = 0

    @property
    def _generation(self) -> int:
        Counted.reads += 1
        return self.__dict__["generation"]  # type: ignore[no-any-return]

    @_generation.setter
    def _generation(self, value: int) -> None:
        self.__dict__["generation"] = value


@pytest.fixture
def counted() -> tuple[Counted, AdapterRegistry, VerifyingAdapterRegistry]:
    base = Counted()
    base.register([IRequired], IProvided, "", lambda ob: "adapted")
    plain = AdapterRegistry([base])
    verifying = VerifyingAdapterRegistry([base])
    for registry in (plain, verifying):
        registry.queryAdapter(OB, IProvided)
    return base, plain, verifying


def test_only_the_verifying_variant_reads_generations(counted):
    _, plain, verifying = counted
    Counted.reads = 0
    assert plain.queryAdapter(OB, IProvided) == "adapted" and Counted.reads == 0
    assert verifying.queryAdapter(OB, IProvided) == "adapted" and Counted.reads == 1


def test_a_registry_its_base_does_not_know_is_kept_right_only_by_checking(counted):
    # As when the two are restored separately.
    base, plain, verifying = counted
    for registry in (plain, verifying):
        base._v_subregistries.discard(registry)
    base.register([IRequired], IProvided, "", lambda ob: "new")
    assert verifying.queryAdapter(OB, IProvided) == "new"
    assert plain.queryAdapter(OB, IProvided) == "adapted"


@pytest.mark.parametrize("through", ["itself", "the-registry-built-on-it"])
def test_registries_cannot_form_a_cycle(through):
    first = AdapterRegistry()
    second = AdapterRegistry([first])
    with pytest.raises(ValueError, match="cycle"):
        first.__bases__ = (first if through == "itself" else second,)
    assert first.__bases__ == () and first.ro == (first,)


class IA(Interface):
    pass


class IB(Interface):
    pass


class IC(IB):
    pass


@implementer(IA)
class A:
    pass


def factory(*obs: object) -> tuple[object, ...]:
    return obs


BAD_INPUT: list[tuple[Callable[[AdapterRegistry], object], str]] = [
    (lambda r: r.register(IA, IB, "", factory), "sequence (list or tuple)"),  # type: ignore[arg-type]  # the common slip
    (lambda r: r.register({IA}, IB, "", factory), "sequence (list or tuple)"),  # type: ignore[arg-type]
    (lambda r: r.register([IA, 3], IB, "", factory), "required[1]"),  # type: ignore[list-item]
    (lambda r: r.register([IA], None, "", factory), "provided must be a specification"),
    (lambda r: r.register([IA], A, "", factory), "provided must be a specification"),
    (lambda r: r.register([IA], IB, None, factory), "name must be a str"),  # type: ignore[arg-type]
    (lambda r: r.register([IA], IB, b"x", factory), "name must be a str"),  # type: ignore[arg-type]
    (lambda r: r.registered(IA, IB), "sequence"),  # type: ignore[arg-type]
    (lambda r: r.unregister(IA, IB, ""), "sequence"),  # type: ignore[arg-type]
    (lambda r: r.unregister([IA], IB, 3), "name must be a str"),  # type: ignore[arg-type]
    (lambda r: r.subscribe(IA, IB, factory), "sequence"),  # type: ignore[arg-type]
    (lambda r: r.subscribe([IA], "IB", factory), "provided must be a specification or None"),
    (lambda r: r.unsubscribe(IA, IB), "sequence"),  # type: ignore[arg-type]
    (lambda r: r.lookup(IA, IB), "sequence"),  # type: ignore[arg-type]
    (lambda r: r.lookup([IA], IB, 1), "name must be a str"),  # type: ignore[arg-type]
    (lambda r: r.lookup1(3, IB), "required[0]"),  # type: ignore[arg-type]
    (lambda r: r.lookup1(IA, None), "provided must be a specification"),
    (lambda r: r.queryMultiAdapter(A(), IB), "objects must be a sequence"),  # type: ignore[call-overload]
    (lambda r: r.queryMultiAdapter([A()], IB, None), "name must be a str"),  # type: ignore[call-overload]
    (lambda r: r.subscribers(A(), IB), "objects must be a sequence"),  # type: ignore[call-overload]
    (lambda r: AdapterRegistry([42]), "bases[0]"),  # type: ignore[list-item]
    (lambda r: AdapterRegistry(r), "bases must be a sequence"),  # type: ignore[arg-type]
]
BAD_INPUT_IDS = [
    "register-required-one",
    "register-required-set",
    "register-required-item",
    "register-provided-None",
    "register-provided-class",
    "register-name-None",
    "register-name-bytes",
    "registered-required",
    "unregister-required",
    "unregister-name",
    "subscribe-required",
    "subscribe-provided",
    "unsubscribe-required",
    "lookup-required",
    "lookup-name",
    "lookup1-required",
    "lookup1-provided",
    "queryMultiAdapter-objects",
    "queryMultiAdapter-name",
    "subscribers-objects",
    "bases-item",
    "bases-not-a-sequence",
]


@pytest.mark.parametrize(("call", "words"), BAD_INPUT, ids=BAD_INPUT_IDS)
def test_bad_input_is_refused_and_changes_nothing(call, words):
    registry = AdapterRegistry()
    registry.register([IA], IB, "", factory)
    generation = registry._generation
    with pytest.raises(TypeError) as caught:
        call(registry)
    assert words in str(caught.value)
    assert registry._generation == generation and registry.registered([IA], IB) is factory


def test_classes_none_and_tuples_are_accepted_as_required():
    # A class stands for what it implements, None for any object.
    registry = AdapterRegistry()
    registry.register((A, None), IB, "pair", factory)
    assert registry.registered([implementedBy(A), Interface], IB, "pair") is factory
    assert registry.lookup([A, IB], IB, "pair") is factory and registry.lookup([IA, IB], IB, "pair") is None
    registry.register([IA], IB, "", factory)
    assert registry.lookup1(A, IB) is factory
    adapted: Any = registry.queryMultiAdapter((A(), 1), IB, "pair")
    assert adapted[1] == 1


def test_unsubscribing():
    base = AdapterRegistry(name="base")
    local = AdapterRegistry([base])
    seen: list[object] = []

    def first(ob: object) -> str:
        return "first"

    def second(ob: object) -> str:
        return "second"

    base.subscribe([IA], IB, first)
    local.subscribe([IA], IB, second)
    local.subscribe([IA], IC, second)
    local.subscribe([IA], None, seen.append)
    assert local.subscribers([A()], IB) == ["first", "second", "second"]

    assert local.unsubscribe([IA], IB, second) is True
    assert local.subscribers([A()], IB) == ["first", "second"]  # the derived registry's cache was dropped
    assert local.unsubscribe([IA], IB, second) is False and local.unsubscribe([IB], IB) is False
    assert base.unsubscribe([IA], IB) is True and local.subscribers([A()], IB) == ["second"]  # a base's change shows
    assert local.unsubscribe([IA], None, seen.append) is True  # an equal bound method
    local.subscribers([A()], None)
    assert seen == []
    assert local.unsubscribe([IA], IC) is True and local.subscribers([A()], IB) == []
    assert local._provided == {} and base._provided == {}  # nothing is remembered for what is gone


def test_reprs():
    base = AdapterRegistry(name="base")
    local = AdapterRegistry([base])
    assert repr(base) == "<AdapterRegistry 'base' bases=[]>"
    assert repr(local).startswith("<AdapterRegistry at 0x") and repr(local).endswith("bases=[AdapterRegistry 'base']>")
