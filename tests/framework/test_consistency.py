"""Registries never answer stale: after declarations change, after a change
that failed, and with several threads changing and querying at once.

Each answer is compared with that of a fresh registry holding the same
registrations (``registry_model.fresh``), which has no cache and no
incremental table.
"""

from __future__ import annotations

import copy
import functools
import gc
import pickle
import random
import sys
import threading
from collections.abc import Callable
from typing import Any

import pytest
from registry_model import answers, component_answers, fresh, fresh_components, provided_counts, release_left_lock

from trel.component import Components
from trel.interface import (
    AdapterRegistry,
    Interface,
    InterfaceClass,
    VerifyingAdapterRegistry,
    alsoProvides,
    classImplements,
    classImplementsOnly,
    directlyProvides,
    implementedBy,
    implementer,
    providedBy,
)
from trel.interface._graph import graph_lock
from trel.interface.interface import _note_user


class IA(Interface):
    pass


class IB(Interface):
    pass


class IOut(Interface):
    pass


def _declare(change: str, cls: type) -> None:
    if change == "classImplements":
        classImplements(cls, IA)
    elif change == "implementer":
        implementer(IA)(cls)
    elif change == "classImplementsOnly":
        classImplementsOnly(cls, IA)
    elif change == "declaration bases":
        spec = implementedBy(cls)
        spec.__bases__ = (IA, *spec.__bases__)


CHANGES = ["classImplements", "implementer", "classImplementsOnly", "declaration bases"]


@pytest.mark.parametrize("change", CHANGES)
@pytest.mark.parametrize("subclass", [False, True], ids=["class", "subclass"])
def test_a_declaration_after_a_query_reaches_every_query(change: str, subclass: bool) -> None:
    comp = Components()
    comp.registerAdapter(lambda ob: "adapted", [IA], IOut)
    comp.registerSubscriptionAdapter(lambda ob: "subscribed", [IA], IOut)
    seen: list[object] = []
    comp.registerHandler(seen.append, [IA])
    site = AdapterRegistry()
    site.register([IA], IOut, "", "factory")
    app = AdapterRegistry([site])
    verifying = VerifyingAdapterRegistry([site])

    class C:
        pass

    class D(C):
        pass

    ob = D() if subclass else C()
    spec = providedBy(ob)

    def ask() -> list[object]:
        comp.handle(ob)
        return [
            comp.queryAdapter(ob, IOut),
            comp.subscribers([ob], IOut),
            app.lookup([spec], IOut),
            app.lookup1(spec, IOut),
            verifying.lookup([spec], IOut),
            dict(app.lookupAll([spec], IOut)),
            app.subscriptions([spec], None),
        ]

    assert ask() == [None, [], None, None, None, {}, ()]
    _declare(change, C)
    assert ask() == ["adapted", ["subscribed"], "factory", "factory", "factory", {"": "factory"}, ()]
    assert seen == [ob]


@pytest.mark.parametrize("how", ["directlyProvides", "alsoProvides"])
def test_what_a_class_object_provides(how: str) -> None:
    comp = Components()
    comp.registerAdapter(lambda ob: "adapted", [IA], IOut)

    class C:
        pass

    assert comp.queryAdapter(C, IOut) is None
    (directlyProvides if how == "directlyProvides" else alsoProvides)(C, IA)
    assert comp.queryAdapter(C, IOut) == "adapted"


def test_interface_bases_change_the_extendors() -> None:
    class IX(Interface):
        pass

    class IY(Interface):
        pass

    class IZ(Interface):
        pass

    r = AdapterRegistry()
    app = AdapterRegistry([r])
    r.register([IA], IY, "", "for-IY")
    r.subscribe([IA], IY, "sub-IY")
    comp = Components()
    comp.registerUtility("utility-IY", IY)
    queries = [([IA], IX, ""), ([IA], IY, ""), ([IA], IZ, "")]

    def ask() -> list[object]:
        return [*answers(app, queries), comp.queryUtility(IX), comp.queryUtility(IZ)]

    before = ask()
    assert before[0] is None and before[-2:] == [None, None]
    IY.__bases__ = (IX,)
    after = ask()
    assert after[0] == "for-IY" and after[-2:] == ["utility-IY", None]
    assert after == [*answers(fresh(app), queries), comp.queryUtility(IX), None]
    # Through a base of a base, and back.
    IX.__bases__ = (IZ,)
    assert app.lookup([IA], IZ) == "for-IY" and comp.queryUtility(IZ) == "utility-IY"
    IY.__bases__ = (Interface,)
    assert ask() == before


def test_extendors_keep_registration_order_when_bases_change() -> None:
    class IP(Interface):
        pass

    class IFirst(Interface):
        pass

    class ISecond(IP):
        pass

    r = AdapterRegistry()
    r.register([IA], IFirst, "", "first")
    r.register([IA], ISecond, "", "second")
    assert r.lookup([IA], IP) == "second"
    IFirst.__bases__ = (IP,)  # registered first, so now tried first
    assert r.lookup([IA], IP) == "first" == fresh(r).lookup([IA], IP)
    assert list(r._extendors_of(IP)) == [IP, IFirst, ISecond]


def _equal_interface(*bases: Any) -> Any:
    """An interface with the same name and module at each call, as a module
    reloaded makes: equal to the others, and not them."""

    class IP(*bases):  # type: ignore[misc]
        pass

    return IP


def test_a_change_to_an_equal_interface_leaves_the_registered_one_alone() -> None:
    class IZ(Interface):
        pass

    class IX(Interface):
        pass

    registered, other = _equal_interface(IZ), _equal_interface(IZ)
    assert registered == other and registered is not other
    r = AdapterRegistry()
    r.register([IA], registered, "", "x")
    r.lookup([other], IX)  # the registry now hears of changes to the other
    other.__bases__ = (IX,)
    queries = [([IA], IZ, ""), ([IA], IX, "")]
    assert answers(r, queries) == answers(fresh(r), queries)
    assert r.lookup([IA], IZ) == "x" and r.lookup([IA], IX) is None


@pytest.mark.parametrize("extension_first", [False, True])
def test_an_interface_extending_an_equal_one_is_tried_once(extension_first: bool) -> None:
    base = _equal_interface(Interface)
    extension = _equal_interface(base)
    r = AdapterRegistry()
    r.subscribe([IA], extension, "s")
    if extension_first:
        r.subscriptions([IA], extension)
    assert r.subscriptions([IA], base) == ("s",) == fresh(r).subscriptions([IA], base)


@pytest.mark.parametrize("seed", range(6))
def test_many_interfaces_extending_one_answer_as_a_few_do(seed: int) -> None:
    # A query about an interface that many registered interfaces extend
    # walks over whichever is fewer, those or the registrations it reaches:
    # the answers must be those of the walk along the interfaces in order.
    import trel.interface.registry as registry_module

    rng = random.Random(seed)
    interfaces: list[Any] = []
    for i in range(12):
        bases = rng.sample(interfaces, k=min(len(interfaces), rng.randint(0, 2)))
        interfaces.append(InterfaceClass(f"ICrowd{seed}_{i}", bases or [Interface]))
    requireds: list[list[Any]] = [[], [IA], [IB], [IA, IB], [interfaces[0]], [IA, interfaces[1]]]
    steps = [
        (rng.choice(("register", "subscribe")), rng.choice(requireds), rng.choice(interfaces), rng.choice(("", "n")))
        for _ in range(60)
    ]

    def build() -> AdapterRegistry:
        site = AdapterRegistry(name="site")
        local = AdapterRegistry([site], "local")
        for i, (kind, required, provided, name) in enumerate(steps):
            target = site if i % 3 == 0 else local
            if kind == "register":
                target.register(required, provided, name, f"{kind}{i}")
            else:
                target.subscribe(required, provided, f"{kind}{i}")
        return local

    queries = [(required, provided, name) for required in requireds for provided in interfaces for name in ("", "n")]
    few = registry_module._FEW
    try:
        registry_module._FEW = 10**9
        expected = answers(build(), queries)
        registry_module._FEW = 0
        assert answers(build(), queries) == expected
    finally:
        registry_module._FEW = few


# -- cache shapes ------------------------------------------------------------


@pytest.mark.parametrize(
    "query",
    [
        lambda r: r.lookup(("y",), IA, "x"),
        lambda r: r.lookup1("x", IA),
        lambda r: r.lookup1((IA, IB), IOut),
        lambda r: r.lookupAll(("x",), IA),
        lambda r: r.subscriptions([IA, 1], IA),
        lambda r: r.queryMultiAdapter([1], "x"),
    ],
)
def test_required_items_that_are_not_specifications(query: Callable[[AdapterRegistry], object]) -> None:
    r = AdapterRegistry()
    r.register([IA, IB], IOut, "", "two")
    with pytest.raises(TypeError):
        query(r)
    assert r.lookup([IA, IB], IOut) == "two"


def test_a_name_that_meets_a_cached_answer_in_the_lookup() -> None:
    # The lookup object's cache layout is shared by names and single
    # required keys; the collision is refused, never answered from.
    r = AdapterRegistry()
    r._v_lookup.lookup(("x",), IA)
    with pytest.raises(TypeError, match="both as a name and as a required key"):
        r._v_lookup.lookup(("y",), IA, "x")


# -- copies ------------------------------------------------------------------


@pytest.mark.parametrize("kind", [AdapterRegistry, VerifyingAdapterRegistry])
@pytest.mark.parametrize("how", ["pickle", "deepcopy"])
def test_copies_are_live_and_independent(kind: type[AdapterRegistry], how: str) -> None:
    base = kind(name="base")
    base.register([IA], IOut, "", "base")
    r = kind([base], "r")
    r.register([IA], IOut, "named", "named")
    r.subscribe([IA], IOut, "sub")
    assert r.lookup([IA], IOut) == "base"
    made = pickle.loads(pickle.dumps(r)) if how == "pickle" else copy.deepcopy(r)
    assert type(made) is kind and made.__name__ == "r" and made.__bases__[0].__name__ == "base"
    queries = [([IA], IOut, ""), ([IA], IOut, "named")]
    assert answers(made, queries) == answers(r, queries)
    made.__bases__[0].register([IA], IOut, "", "copy's base")
    made.register([IA], IOut, "named", "copy")
    assert made.lookup([IA], IOut) == "copy's base" and made.lookup([IA], IOut, "named") == "copy"
    assert r.lookup([IA], IOut) == "base" and r.lookup([IA], IOut, "named") == "named"
    base.register([IA], IOut, "", "base again")
    assert r.lookup([IA], IOut) == "base again" and made.lookup([IA], IOut) == "copy's base"


@pytest.mark.parametrize("kind", ["utility", "adapter", "handler"])
def test_a_registration_that_cannot_be_pickled_is_named(kind: str) -> None:
    site = Components("site")
    if kind == "utility":
        site.registerUtility(lambda: None, IOut, "lock")
    elif kind == "adapter":
        site.registerAdapter(lambda ob: ob, [IA], IOut, "lock")
    else:
        site.registerHandler(lambda ob: None, [IA])
    app = Components("app", [site])
    app.registerUtility(app, IA)  # refers to itself, and so to its base
    with pytest.raises(pickle.PicklingError, match=f"'site'.*its {kind} registration") as raised:
        pickle.dumps(app)
    assert raised.value.__cause__ is not None
    assert copy.deepcopy(app).__bases__[0].__name__ == "site"  # a deep copy needs no pickling


def test_a_shallow_copy_is_refused() -> None:
    with pytest.raises(TypeError, match="deepcopy"):
        copy.copy(AdapterRegistry())


# -- a Components' parts -------------------------------------------------------


def _out(*objects: object) -> tuple[str, int]:
    return ("out", len(objects))


def _out_again(*objects: object) -> tuple[str, int]:
    return ("again", len(objects))


@pytest.mark.parametrize(
    "change",
    [
        lambda c: c.utilities.register([], IOut, "", "U2"),
        lambda c: c.utilities.register([], IOut, "n", "N"),
        lambda c: c.utilities.unregister([], IOut, ""),
        lambda c: c.adapters.register([IA], IOut, "", _out_again),
        lambda c: c.adapters.register([IA, IA], IOut, "", _out_again),
        lambda c: c.adapters.unregister([IA], IOut, ""),
        lambda c: c.adapters.subscribe([IA], IOut, _out_again),
        lambda c: c.adapters.unsubscribe([IA], IOut),
        lambda c: c.adapters.subscribe([IA], None, print),
    ],
)
def test_a_change_through_a_part_is_answered_at_once_here_and_in_registries_built_on_it(
    change: Callable[[Components], object],
) -> None:
    """Every cache the registries' queries read (the utility answers, the
    table of named services, the lookups' caches and the tables of
    adaptations) is filled first, then dropped by the change."""
    comp = Components("comp")
    local = Components("local", [comp])
    comp.registerUtility("U1", IOut)
    comp.registerAdapter(_out, [IA], IOut)
    comp.registerAdapter(_out, [IA, IA], IOut)
    comp.registerSubscriptionAdapter(_out, [IA], IOut)

    @implementer(IA)
    class A:
        pass

    objects = [A(), A()]
    for registry in (comp, local):
        for _ in range(2):  # the second time, from the caches
            component_answers(registry, objects, [IOut])
            registry.utilities.lookup([], IOut)
    change(comp)
    for registry in (comp, local):
        assert component_answers(registry, objects, [IOut]) == component_answers(
            fresh_components(registry), objects, [IOut]
        ), registry


# -- failures part way -----------------------------------------------------------


class _Exploding(str):
    """A name whose hash fails on a chosen call."""

    calls = 0
    fail_at = -1

    def __hash__(self) -> int:
        type(self).calls += 1
        if type(self).calls == type(self).fail_at:
            raise KeyError("boom")
        return str.__hash__(self)

    def __eq__(self, other: object) -> bool:
        return str.__eq__(self, other)


def _registrations(comp: Components) -> list[Any]:
    return [
        sorted((getattr(r.provided, "__name__", ""), r.name) for r in comp.registeredUtilities()),
        sorted((getattr(r.provided, "__name__", ""), r.name) for r in comp.registeredAdapters()),
        [r.factory for r in comp.registeredSubscriptionAdapters()],
        [r.handler for r in comp.registeredHandlers()],
    ]


def _comp_answers(comp: Components, ob: object) -> list[object]:
    return [
        comp.queryUtility(IOut),
        comp.queryUtility(IOut, "n"),
        comp.queryAdapter(ob, IOut),
        comp.queryAdapter(ob, IOut, "n"),
        comp.queryMultiAdapter([ob, ob], IOut),
        comp.subscribers([ob], IOut),
    ]


def _agree(comp: Components, app: Components, ob: object) -> None:
    """The records, the registrations and every cached answer agree, in the
    registry and in one built on it."""
    records = _registrations(comp)
    for utility in comp.registeredUtilities():
        assert comp.utilities.registered([], utility.provided, utility.name) is utility.component
    for adapter in comp.registeredAdapters():
        assert comp.adapters.registered(adapter.required, adapter.provided, adapter.name) is adapter.factory
    for record in [*comp.registeredSubscriptionAdapters(), *comp.registeredHandlers()]:
        assert record.value in comp.adapters.subscriptions(record.required, record.provided)
    rebuilt = pickle.loads(pickle.dumps(comp))  # made from the records and what the parts hold beside them
    assert _registrations(rebuilt) == records
    assert _comp_answers(comp, ob) == _comp_answers(rebuilt, ob)
    assert _comp_answers(app, ob) == _comp_answers(Components("app", [rebuilt]), ob)
    for part in (comp.utilities, comp.adapters, app.utilities, app.adapters):
        assert answers(part, _PART_QUERIES) == answers(fresh(part), _PART_QUERIES)
        # What the registry counts, and lists as extending others, is what it holds.
        assert part._provided == provided_counts(part)
        assert set(part._listed) == set(part._provided)
        assert _extendor_lists(part) == _extendor_lists(fresh(part))


def _extendor_lists(registry: AdapterRegistry) -> dict[object, list[object]]:
    return {spec: list(found) for spec, found in registry._extendors.items()}


# No required specification as the empty tuple: the registries' own table of
# named services answers those.
_PART_QUERIES = [((), IOut, ""), ((), IOut, "n"), ([IA], IOut, ""), ([IA], IOut, "n")]


@implementer(IA)
class _Thing:
    pass


def _changes() -> list[Callable[[Components], object]]:
    return [
        lambda c: c.registerUtility("u2", IOut),
        lambda c: c.registerUtility("u3", IOut, _Exploding("n")),
        lambda c: c.unregisterUtility(provided=IOut),
        lambda c: c.registerAdapter(_factory, [IA], IOut, _Exploding("n")),
        lambda c: c.unregisterAdapter(required=[IA], provided=IOut),
        lambda c: c.registerSubscriptionAdapter(_factory, [IA], IOut),
        lambda c: c.unregisterSubscriptionAdapter(_factory, [IA], IOut),
        lambda c: c.registerHandler(_factory, [IA]),
        lambda c: c.unregisterHandler(_factory, [IA]),
        # Through the parts: no record is made, and those replaced go.
        lambda c: c.utilities.register([], IOut, "", "u4"),
        lambda c: c.utilities.unregister([], IOut, ""),
        lambda c: c.adapters.register([IA], IOut, "n", _factory),
        lambda c: c.adapters.unregister([IA], IOut, ""),
        lambda c: c.adapters.subscribe([IA], IOut, _adapt),
        lambda c: c.adapters.unsubscribe([IA], IOut),
        lambda c: c.adapters.unsubscribe([IA], None, _factory),
    ]


def _factory(ob: object) -> str:
    return "made"


def _adapt(ob: object) -> str:
    return "a1"


def _populated() -> tuple[Components, Components, object]:
    comp = Components("site")
    comp.registerUtility("u1", IOut)
    comp.registerAdapter(_adapt, [IA], IOut)
    comp.registerSubscriptionAdapter(_factory, [IA], IOut)
    comp.registerHandler(_factory, [IA])
    app = Components("app", [comp])
    ob = _Thing()
    _comp_answers(comp, ob)
    _comp_answers(app, ob)  # cached everywhere
    return comp, app, ob


@pytest.mark.parametrize("index", range(len(_changes())))
def test_a_change_whose_key_fails_to_hash_is_all_or_nothing(index: int) -> None:
    for fail_at in range(1, 12):
        comp, app, ob = _populated()
        _Exploding.calls, _Exploding.fail_at = 0, fail_at
        try:
            _changes()[index](comp)
        except KeyError as error:
            assert error.args == ("boom",)
        finally:
            _Exploding.fail_at = -1
        _agree(comp, app, ob)


# What the interpreter's own evaluation loop (3.9, 3.10) raises when an
# allocation fails in some bytecodes: it returns NULL with no error set. The
# change failed all the same, and the registry must be as consistent.
INTERPRETER_FAULT = "_PyEval_EvalFrameDefault returned NULL without setting an"


@pytest.mark.skipif(
    hasattr(sys, "gettotalrefcount"),
    reason="a debug interpreter asserts on its own evaluation stack when an allocation fails in some"
    " bytecodes, before the MemoryError reaches the code under test",
)
@pytest.mark.skipif(
    not (3, 9) <= sys.version_info < (3, 12),
    reason="3.12 and 3.13 crash later on after some of these allocation failures, with the plain-Python"
    " core as well, so the sweep runs on 3.9 to 3.11",
)
def test_memory_failures_leave_registries_consistent() -> None:
    _testcapi = pytest.importorskip("_testcapi")
    for index, change in enumerate(_changes()):
        for start in range(1, 400):
            comp, app, ob = _populated()
            _testcapi.set_nomemory(start, start + 1)
            try:
                change(comp)
            except MemoryError:
                failed = True
            except SystemError as error:
                if INTERPRETER_FAULT not in str(error):
                    raise
                failed = True
            else:
                failed = False
            finally:
                _testcapi.remove_mem_hooks()
            release_left_lock(failed)
            _agree(comp, app, ob)
            # Nothing half made stays behind to spoil the changes after.
            for again in _changes():
                again(comp)
            _agree(comp, app, ob)
            if not failed:
                break
        else:
            pytest.fail(f"change {index} still failed after 400 allocations")


class _Changing:
    """Garbage (a cycle) whose finalizer makes a change."""

    def __init__(self, change: Callable[[], object], ran: list[bool], errors: list[BaseException]) -> None:
        self.cycle, self.change, self.ran, self.errors = self, change, ran, errors

    def __del__(self) -> None:
        self.ran.append(True)
        try:
            self.change()
        except BaseException as error:  # a finalizer's error is only printed
            self.errors.append(error)


@pytest.mark.parametrize("outer", range(len(_changes())))
def test_a_change_made_by_a_finalizer_in_the_middle_of_another_leaves_both_whole(outer: int) -> None:
    # A collection may run at any allocation of a change, and with it a
    # finalizer that changes the same registry (the lock is reentrant): each
    # threshold runs it at another point of the outer change. Both changes
    # must be made whole, whatever the other did first.
    changes = _changes()
    thresholds = gc.get_threshold()
    errors: list[BaseException] = []
    for inner in range(len(changes)):
        for threshold in range(1, 100):
            comp, app, ob = _populated()
            ran: list[bool] = []
            gc.collect(0)  # the youngest objects only: this loop makes no other garbage
            _Changing(functools.partial(changes[inner], comp), ran, errors)
            gc.set_threshold(threshold)
            try:
                changes[outer](comp)
            finally:
                gc.set_threshold(*thresholds)
            if not ran:
                gc.collect()
                break  # the outer change was over before the first collection
            assert not errors, (inner, threshold)
            _agree(comp, app, ob)


# -- threads -------------------------------------------------------------------------


def _run_threads(workers: list[Callable[[], None]]) -> None:
    errors: list[BaseException] = []

    def guarded(work: Callable[[], None]) -> Callable[[], None]:
        def run() -> None:
            try:
                work()
            except BaseException as error:  # reported below
                errors.append(error)

        return run

    threads = [threading.Thread(target=guarded(work)) for work in workers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        raise errors[0]


def test_registering_while_other_threads_build_registries_on_the_same_site() -> None:
    site = Components("site")
    stop = threading.Event()
    rounds = 400

    class IKey(Interface):
        pass

    def register() -> None:
        try:
            for i in range(rounds):
                site.registerUtility(str(i), IKey)
                # Once the change has returned, every registry sees it.
                assert Components("request", [site]).getUtility(IKey) == str(i)
                assert held.getUtility(IKey) == str(i)
        finally:
            stop.set()

    def build() -> None:
        while not stop.is_set():
            request = Components("request", [site])
            request.queryUtility(IKey)
            request.registerUtility("own", IOut)
            del request

    held = Components("held", [site])
    _run_threads([register, build, build])
    assert held.getUtility(IKey) == str(rounds - 1)


def test_each_threads_change_is_seen_at_once_by_every_registry() -> None:
    site = AdapterRegistry(name="site")
    apps = [AdapterRegistry([site]) for _ in range(3)]
    rounds = 150

    def worker(k: int) -> Callable[[], None]:
        # Interfaces are equal by name and module, so each thread names its own.
        IK = InterfaceClass(f"IK{k}")
        IOutK = InterfaceClass(f"IOutK{k}")

        def work() -> None:
            for i in range(rounds):
                value = f"{k}:{i}"
                site.register([IK], IOutK, "", value)
                for app in apps:
                    assert app.lookup([IK], IOutK) == value
                cls = type(f"C{k}_{i}", (), {})
                spec = implementedBy(cls)
                for app in apps:
                    assert app.lookup([spec], IOutK) is None
                classImplements(cls, IK)
                for app in apps:
                    assert app.lookup([spec], IOutK) == value
                if i % 10 == 0:  # base changes under the others' feet
                    apps[k % len(apps)].__bases__ = [site]

        return work

    _run_threads([worker(k) for k in range(4)])


def test_the_utilities_for_an_interface_follow_registrations_and_bases() -> None:
    # getUtilitiesFor and getAllUtilitiesRegisteredFor read the registries'
    # tables of extending interfaces; each answer is compared with a scan of
    # every record, after random registrations and changes of bases.
    rng = random.Random(5)
    interfaces: list[InterfaceClass] = []
    for i in range(8):
        interfaces.append(InterfaceClass(f"U{i}", rng.sample(interfaces, k=min(len(interfaces), rng.randint(0, 2)))))
    site = Components("site")
    app = Components("app", [site])
    for step in range(300):
        kind = rng.random()
        where = rng.choice([site, app])
        if kind < 0.5:
            where.registerUtility(f"u{step}", rng.choice(interfaces), rng.choice(["", "a", "b"]))
        elif kind < 0.7:
            records = list(where.registeredUtilities())
            if records:
                record = rng.choice(records)
                where.unregisterUtility(provided=record.provided, name=record.name)
        else:
            i = rng.randrange(1, len(interfaces))
            interfaces[i].__bases__ = tuple(rng.sample(interfaces[:i], k=rng.randint(0, min(2, i))))
        for provided in interfaces:
            records = [
                r
                for c in (app, site)
                for r in c.registeredUtilities()
                if r.provided is not None and r.provided.isOrExtends(provided)
            ]
            names = {r.name for r in records}
            assert dict(app.getUtilitiesFor(provided)) == {name: app.getUtility(provided, name) for name in names}
            expected = {id(r.component) for r in records}
            assert {id(u) for u in app.getAllUtilitiesRegisteredFor(provided)} == expected


def _first(ob: object) -> str:
    return "first"


def _second(ob: object) -> str:
    return "second"


def _third(ob: object) -> str:
    return "third"


def test_subscriber_and_handler_records_under_threads() -> None:
    # Threads register and remove handlers and subscription adapters on one
    # registry; its records (indexed by what they are registered for) must
    # then rebuild a registry that calls exactly what it calls.
    comp = Components("shared")
    app = Components("app", [comp])
    callables = [_first, _second, _third]

    def work(seed: int) -> Callable[[], None]:
        def run() -> None:
            rng = random.Random(seed)
            for _ in range(300):
                value, required, step = rng.choice(callables), [rng.choice([IA, IB])], rng.random()
                if step < 0.35:
                    comp.registerHandler(value, required)
                elif step < 0.7:
                    comp.registerSubscriptionAdapter(value, required, IOut)
                elif step < 0.85:
                    comp.unregisterHandler(value, required)
                else:
                    comp.unregisterSubscriptionAdapter(value, required, IOut)
                app.subscribers([_Thing()], IOut)

        return run

    _run_threads([work(seed) for seed in range(4)])
    rebuilt = pickle.loads(pickle.dumps(comp))  # from the records alone
    for spec in (implementedBy(_Thing), IA, IB):
        for provided in (None, IOut):
            assert comp.adapters.subscriptions([spec], provided) == rebuilt.adapters.subscriptions([spec], provided)
            assert app.adapters.subscriptions([spec], provided) == rebuilt.adapters.subscriptions([spec], provided)


def test_a_specifications_table_of_users_forgets_the_dead_as_it_grows() -> None:
    # One registry a request, say, while the specification stays.
    class ISpec(Interface):
        pass

    live = [AdapterRegistry() for _ in range(50)]
    for registry in live:
        registry.lookup([ISpec], IB)
    between = 10  # registries made between collections (each is a cycle)
    for i in range(1000):
        AdapterRegistry().lookup([ISpec], IB)
        if i % between == 0:
            gc.collect()
    # At most what is alive or not yet collected, give or take a sweep
    # (1,050 entries were it never swept).
    users = ISpec._v_users
    assert isinstance(users, dict) and len(users) <= 2 * (len(live) + between + 1)
    assert all(users[id(registry)]() is registry for registry in live)


def test_a_collection_during_the_walk_over_a_specifications_users_loses_no_user() -> None:
    # A registry that queries records itself with each required
    # specification, dropping registries that are gone as it does; a
    # finalizer run by a collection in the middle (which queries a new
    # registry) must neither break that walk nor cost a live registry its
    # entry, or it would keep answers the next declaration makes stale.
    # Interfaces of its own: nothing it leaves on them outlives the test.
    required, provided = InterfaceClass("IRequired"), InterfaceClass("IProvided")
    thresholds = gc.get_threshold()
    for threshold in range(1, 60):
        cls = type("Made", (), {})
        spec = implementedBy(cls)
        for _ in range(3):  # registries that used the specification, then went
            gone = AdapterRegistry()
            gone.register([required], provided, "", _factory)
            gone.lookup([spec], provided)
        del gone
        live, another = AdapterRegistry(), AdapterRegistry()
        for registry in (live, another):
            registry.register([required], provided, "", _factory)

        class Garbage:
            # The finalizer records another registry with the specification,
            # as its first query would (a whole query in a finalizer the
            # collector runs leaves the leak check references it counts).
            def __init__(self, spec: Any, another: AdapterRegistry) -> None:
                self.cycle, self.spec, self.another = self, spec, another

            def __del__(self) -> None:
                with graph_lock:
                    _note_user(self.spec, self.another)

        gc.collect()
        Garbage(spec, another)
        del another
        gc.set_threshold(threshold)
        try:
            assert live.lookup([spec], provided) is None
        finally:
            gc.set_threshold(*thresholds)
        classImplements(cls, required)
        assert live.lookup([implementedBy(cls)], provided) is _factory, threshold
