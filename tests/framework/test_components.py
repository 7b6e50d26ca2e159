"""trel.component: utilities, adapters, subscribers and handlers, their
records and events, bases, scopes, pickling and bad input."""

from __future__ import annotations

import asyncio
import copy
import gc
import pickle
import threading
from collections.abc import Callable, Iterator
from typing import Any

import pytest

from trel.component import (
    AdapterRegistration,
    ComponentLookupError,
    Components,
    IRegistered,
    IRegistrationEvent,
    IUnregistered,
    UtilityRegistration,
    adapter_for,
    current_registry,
    getAdapter,
    getUtility,
    global_registry,
    provideAdapter,
    provideUtility,
    queryAdapter,
    queryUtility,
    registry_scope,
)
from trel.interface import Interface, alsoProvides, implementedBy, implementer

# Module-level names, so that pickling finds them by reference.


class IAnimal(Interface):
    label: str


class IPet(IAnimal):
    pass


class IWorker(Interface):
    pass


class IName(Interface):
    pass


class IGreeting(Interface):
    pass


@implementer(IAnimal)
class Animal:
    def __init__(self, label: str = "") -> None:
        self.label = label

    def __repr__(self) -> str:
        return f"Animal({self.label!r})"


@implementer(IPet)
class Pet(Animal):
    pass


@implementer(IName)
@adapter_for(IAnimal)
class Name:
    def __init__(self, animal: Animal) -> None:
        self.animal = animal


class Thing:
    pass


@implementer(IWorker)
class Keeper:
    def __init__(self, registry: Components) -> None:
        self.registry = registry


def greet(ob: Any) -> tuple[str, str]:
    return ("greet", ob.label)


def on_animal(ob: Any) -> None:
    pass


def records(registry: Components) -> tuple[list[Any], ...]:
    return (
        list(registry.registeredUtilities()),
        list(registry.registeredAdapters()),
        list(registry.registeredSubscriptionAdapters()),
        list(registry.registeredHandlers()),
    )


def worker_thing() -> Thing:
    worker = Thing()
    alsoProvides(worker, IWorker)
    return worker


@pytest.fixture
def global_registrations() -> Iterator[None]:
    """Removes what the test registered in the global registry."""
    utilities, adapters, subscriptions, handlers = (set(kind) for kind in records(global_registry))
    yield
    for utility in list(global_registry.registeredUtilities()):
        if utility not in utilities:
            global_registry.unregisterUtility(None, utility.provided, utility.name)
    for adapter in list(global_registry.registeredAdapters()):
        if adapter not in adapters:
            global_registry.unregisterAdapter(None, adapter.required, adapter.provided, adapter.name)
    for subscription in list(global_registry.registeredSubscriptionAdapters()):
        if subscription not in subscriptions:
            global_registry.unregisterSubscriptionAdapter(
                subscription.factory, subscription.required, subscription.provided
            )
    for handler in list(global_registry.registeredHandlers()):
        if handler not in handlers:
            global_registry.unregisterHandler(handler.handler, handler.required)


@pytest.fixture
def utilities() -> tuple[Components, Components]:
    """A local registry built on a base, with utilities in both."""
    base, local = Components("base"), Components("local")
    local.__bases__ = [base]
    base.registerUtility(Animal("tom"))  # provided inferred: IAnimal, from the class
    base.registerUtility(Animal("bob"), IAnimal, "bob")
    local.registerUtility(Pet("rex"), IAnimal)  # hides the base's unnamed one
    local.registerUtility(factory=lambda: Pet("made"), provided=IPet, name="made")
    return base, local


@pytest.mark.parametrize(
    ("asked", "name", "expected"),
    [
        (IAnimal, "", "rex"),
        (IAnimal, "bob", "bob"),
        (IPet, "", None),
        (IAnimal, "made", "made"),
        (IPet, "made", "made"),  # registered for IPet: found for what it extends, and for itself
    ],
)
def test_utility_lookups(utilities, asked, name, expected):
    _, local = utilities
    assert getattr(local.queryUtility(asked, name), "label", None) == expected


def test_a_utility_s_provided_is_inferred_from_what_the_object_provides(utilities):
    base, local = utilities
    worker = worker_thing()
    local.registerUtility(worker)
    assert local.getUtility(IWorker) is worker
    assert base.getUtility(IAnimal).label == "tom" and base.queryUtility(IPet, default="d") == "d"


def test_a_missing_utility_raises_a_lookup_error_that_pickles(utilities):
    _, local = utilities
    with pytest.raises(ComponentLookupError, match="IPet") as caught:
        local.getUtility(IPet, "nobody")
    error = caught.value
    assert isinstance(error, LookupError) and "'nobody'" in str(error) and error.provided is IPet
    assert pickle.loads(pickle.dumps(error)).args == error.args


def test_utilities_for_an_interface_own_names_first_each_once(utilities):
    base, local = utilities
    rex, bob = local.getUtility(IAnimal), base.getUtility(IAnimal, "bob")
    made = local.getUtility(IAnimal, "made")
    assert list(local.getUtilitiesFor(IAnimal)) == [("", rex), ("made", made), ("bob", bob)]
    assert list(base.getUtilitiesFor(IPet)) == []


def test_every_utility_registered_counts_hidden_ones_and_each_once(utilities):
    base, local = utilities
    assert sorted(u.label for u in local.getAllUtilitiesRegisteredFor(IAnimal)) == ["bob", "made", "rex", "tom"]
    tom = base.getUtility(IAnimal)
    local.registerUtility(tom, IAnimal, "again")
    assert sum(u is tom for u in local.getAllUtilitiesRegisteredFor(IAnimal)) == 1


def test_provided_cannot_be_inferred_from_none_or_several_interfaces():
    registry = Components()

    @implementer(IAnimal, IWorker)
    class Both:
        pass

    for component in (object(), Both()):
        with pytest.raises(TypeError, match="provided"):
            registry.registerUtility(component)


def test_a_class_implementing_an_interface_and_its_extension_provides_the_extension():
    registry = Components()

    @implementer(IAnimal, IPet)
    class Redundant:
        pass

    registry.registerUtility(Redundant(), name="both")
    assert type(registry.getUtility(IPet, "both")) is Redundant


@implementer(IGreeting)
def greet_hello(animal: Any) -> tuple[str, str]:
    return ("hello", animal.label)


@implementer(IGreeting)
class Shout:  # the callable object's class declares what it makes
    def __call__(self, animal: Any) -> tuple[str, str]:
        return ("HEY", animal.label)


def plain(ob: object) -> tuple[str, object]:
    return ("plain", ob)


PET, ANIMAL, THING = Pet("rex"), Animal("tom"), object()


@pytest.mark.parametrize(
    ("factory", "required", "provided", "name", "ob", "expected"),
    [
        pytest.param(Name, None, None, "", ANIMAL, "Name", id="both-from-declarations"),
        pytest.param(greet_hello, [IAnimal], None, "greet", PET, ("hello", "rex"), id="provided-from-declaration"),
        pytest.param(Shout(), [Pet], None, "shout", PET, ("HEY", "rex"), id="class-as-required"),
        pytest.param(plain, [None], IGreeting, "any", THING, ("plain", THING), id="none-as-required"),
    ],
)
def test_adapters_with_inferred_and_explicit_specifications(factory, required, provided, name, ob, expected):
    registry = Components()
    registry.registerAdapter(factory, required, provided, name)
    if factory is Name:
        assert type(registry.getAdapter(ob, IName, name)).__name__ == expected
    else:
        assert registry.getAdapter(ob, IGreeting, name) == expected


def test_an_adapter_for_what_objects_lack_is_not_found():
    registry = Components()
    registry.registerAdapter(plain, (IWorker,), IGreeting, "")
    assert registry.queryAdapter(PET, IGreeting) is None


def test_the_most_specific_adapter_wins():
    registry = Components()
    registry.registerAdapter(greet_hello, [IAnimal], None, "greet")
    registry.registerAdapter(lambda ob: ("for pets", ob.label), [IPet], IGreeting, "greet")
    assert registry.getAdapter(PET, IGreeting, "greet") == ("for pets", "rex")
    assert registry.getAdapter(ANIMAL, IGreeting, "greet") == ("hello", "tom")


def test_a_factory_returning_none_means_no_adapter():
    registry = Components()
    registry.registerAdapter(lambda ob: None, [IAnimal], IGreeting, "none")
    assert registry.queryAdapter(PET, IGreeting, "none", "default") == "default"
    with pytest.raises(ComponentLookupError, match="IGreeting"):
        registry.getAdapter(PET, IGreeting, "none")
    with pytest.raises(ComponentLookupError, match="no adapter to IName"):
        registry.getAdapter(THING, IName)


@pytest.mark.parametrize(
    ("call", "match"),
    [
        (lambda r: r.registerAdapter(plain, None, IGreeting), "required"),
        (lambda r: r.registerAdapter(plain, [IAnimal]), "provided"),
        (lambda r: adapter_for(), "adapter_for"),
        (lambda r: adapter_for("IAnimal"), "adapter_for"),  # type: ignore[arg-type]
    ],
    ids=["required", "provided", "adapter_for-empty", "adapter_for-str"],
)
def test_what_cannot_be_inferred_is_refused_naming_the_argument(call, match):
    with pytest.raises(TypeError, match=match):
        call(Components())


def test_interfaces_adapt_through_the_global_registry(global_registrations):
    global_registry.registerAdapter(Name)
    assert type(IName(ANIMAL)).__name__ == "Name" and IName(THING, "no") == "no"


@pytest.fixture
def multi() -> Components:
    @adapter_for(IAnimal, IWorker)
    @implementer(IGreeting)
    def works(animal: Any, worker: Any) -> tuple[str, str]:
        return ("works", animal.label)

    registry = Components()
    registry.registerAdapter(works)
    registry.registerAdapter(lambda a, b: ("pets", a.label, b.label), [IPet, IAnimal], IGreeting, "two")
    registry.registerAdapter(lambda a, b: ("any", a.label), [IAnimal, None], IGreeting, "two")
    registry.registerAdapter(lambda a, b: None, [IAnimal, None], IGreeting, "never")
    return registry


WORKER = worker_thing()


@pytest.mark.parametrize(
    ("objects", "name", "expected"),
    [
        ((PET, WORKER), "", ("works", "rex")),
        ([ANIMAL, WORKER], "", ("works", "tom")),
        ((PET, ANIMAL), "two", ("pets", "rex", "tom")),
        ((ANIMAL, PET), "two", ("any", "tom")),  # left to right: the first object's specificity decides
        ((PET, THING), "two", ("any", "rex")),
        ((THING, PET), "two", None),
        ((PET, THING), "never", None),
    ],
)
def test_multi_adapters(multi, objects, name, expected):
    assert multi.queryMultiAdapter(objects, IGreeting, name) == expected


def test_a_missing_multi_adapter_raises(multi):
    with pytest.raises(ComponentLookupError, match="two"):
        multi.getMultiAdapter((THING, PET), IGreeting, "two")
    with pytest.raises(TypeError, match="objects"):
        multi.getMultiAdapter(PET, IGreeting)


def test_get_adapters_gives_every_name_that_applies_and_gives_something(multi):
    assert dict(multi.getAdapters((PET, ANIMAL), IGreeting)) == {"two": ("pets", "rex", "tom")}
    assert dict(multi.getAdapters((PET, WORKER), IGreeting)) == {"": ("works", "rex"), "two": ("any", "rex")}


def test_subscribers_bases_first_then_the_most_general_none_dropped():
    base = Components("base")
    registry = Components("local", [base])
    calls: list[str] = []

    def subscriber(label: str, result: bool = True) -> Callable[..., object]:
        def subscribed(*obs: Any) -> object:
            calls.append(label)
            return (label, *[o.label for o in obs]) if result else None

        return subscribed

    registry.registerSubscriptionAdapter(subscriber("pet"), [IPet], IGreeting)
    registry.registerSubscriptionAdapter(subscriber("animal"), [IAnimal], IGreeting)
    base.registerSubscriptionAdapter(subscriber("base"), [IPet], IGreeting)
    registry.registerSubscriptionAdapter(subscriber("quiet", result=False), [IAnimal], IGreeting)
    registry.registerSubscriptionAdapter(subscriber("other interface"), [IAnimal], IName)

    assert registry.subscribers((PET,), IGreeting) == [("base", "rex"), ("animal", "rex"), ("pet", "rex")]
    assert calls == ["base", "animal", "quiet", "pet"]
    assert registry.subscribers([ANIMAL], IGreeting) == [("animal", "tom")]
    assert registry.subscribers((PET,), IName) == [("other interface", "rex")]
    with pytest.raises(TypeError, match="provided"):
        registry.subscribers((PET,), "IGreeting")  # type: ignore[call-overload]


def test_handlers_bases_first_each_registration_called():
    base = Components("base")
    registry = Components("local", [base])
    calls: list[tuple[str, ...]] = []

    @adapter_for(IAnimal)
    def on_animal(ob: Any) -> None:
        calls.append(("animal", ob.label))

    def subscriber(ob: object) -> str:
        calls.append(("subscriber",))
        return "subscribed"

    registry.registerSubscriptionAdapter(subscriber, [IAnimal], IGreeting)
    registry.registerHandler(lambda ob: calls.append(("pet", ob.label)), [IPet])
    registry.registerHandler(on_animal)
    base.registerHandler(lambda ob: calls.append(("base", ob.label)), [IAnimal])
    registry.registerHandler(lambda a, b: calls.append(("two", a.label, b.label)), [IAnimal, IAnimal])
    assert registry.handle(PET) is None  # type: ignore[func-returns-value]
    assert calls == [("base", "rex"), ("animal", "rex"), ("pet", "rex")]
    calls.clear()
    registry.handle(ANIMAL, PET)
    assert calls == [("two", "tom", "rex")]
    calls.clear()
    registry.registerHandler(on_animal)  # registered twice: called twice
    registry.handle(ANIMAL)
    assert calls == [("base", "tom"), ("animal", "tom"), ("animal", "tom")]
    # Handlers are not subscription adapters, nor the other way round.
    calls.clear()
    assert registry.subscribers((PET,), IGreeting) == ["subscribed"]
    assert calls == [("subscriber",)]


def test_unregistering():
    registry = Components()
    seen: list[tuple[str, object]] = []
    registry.registerHandler(lambda event: seen.append((type(event).__name__, event.object)), [IRegistrationEvent])
    tom, other = Animal("tom"), Animal("other")
    calls: list[str] = []

    def greet(ob: object) -> str:
        calls.append("greet")
        return "hi"

    def shout(ob: object) -> str:
        return "HI"

    class Owner:
        def handler(self, ob: object) -> None:
            calls.append("owner")

    owner = Owner()
    registry.registerUtility(tom, IAnimal, "tom")
    registry.registerUtility(factory=Pet, provided=IPet)
    registry.registerAdapter(greet, [IAnimal], IGreeting)
    registry.registerSubscriptionAdapter(greet, [IAnimal], IGreeting)
    registry.registerSubscriptionAdapter(greet, [IAnimal], IGreeting)
    registry.registerSubscriptionAdapter(shout, [IAnimal], IGreeting)
    registry.registerHandler(owner.handler, [IAnimal])
    registry.registerHandler(greet, [IAnimal])
    seen.clear()

    steps: list[tuple[Callable[..., bool], tuple[Any, ...], bool, int]] = [
        (registry.unregisterUtility, (other, IAnimal, "tom"), False, 0),  # not the registered component
        (registry.unregisterUtility, (tom, IAnimal, "nobody"), False, 0),
        (registry.unregisterUtility, (tom, None, "tom"), True, 1),  # provided inferred
        (registry.unregisterUtility, (tom, None, "tom"), False, 0),
        (registry.unregisterUtility, (None, IPet, "", Animal), False, 0),  # not the registered factory
        (registry.unregisterUtility, (None, None, "", Pet), True, 1),
        (registry.unregisterAdapter, (shout, [IAnimal], IGreeting), False, 0),
        (registry.unregisterAdapter, (None, [IAnimal], IGreeting), True, 1),
        (registry.unregisterSubscriptionAdapter, (greet, [IAnimal], IGreeting), True, 2),  # every registration of it
        (registry.unregisterSubscriptionAdapter, (greet, [IAnimal], IGreeting), False, 0),
        (registry.unregisterHandler, (Owner().handler, [IAnimal]), False, 0),
        (registry.unregisterHandler, (owner.handler, [IAnimal]), True, 1),  # an equal bound method is the one
        (registry.unregisterSubscriptionAdapter, (None, [IAnimal], IGreeting), True, 1),  # all that is left there
        (registry.unregisterHandler, (None, [IPet]), False, 0),
    ]
    for call, args, removed, count in steps:
        before = len(seen)
        assert call(*args) is removed, (call.__name__, args)
        assert len(seen) - before == count and all(kind == "Unregistered" for kind, _ in seen[before:]), seen

    pet = Pet()
    assert registry.queryUtility(IAnimal, "tom") is None and registry.queryUtility(IPet) is None
    assert registry.queryAdapter(pet, IGreeting) is None and registry.subscribers((pet,), IGreeting) == []
    assert [r.handler for r in registry.registeredHandlers()][1:] == [greet]
    calls.clear()
    registry.handle(pet)
    assert calls == ["greet"]


@pytest.mark.parametrize(
    ("call", "match"),
    [
        (lambda r: r.unregisterAdapter(None, [IAnimal]), "required and provided"),
        (lambda r: r.unregisterUtility(), "provided"),
    ],
    ids=["adapter", "utility"],
)
def test_unregistering_without_what_to_remove_is_refused(call, match):
    with pytest.raises(TypeError, match=match):
        call(Components())


@pytest.fixture
def site() -> tuple[Components, tuple[Any, ...]]:
    """A registry with one registration of each kind, and their records."""
    registry = Components("site")
    registry.registerUtility(Animal("tom"), IAnimal, "tom", info="the cat")
    registry.registerAdapter(greet, [Animal, None], IGreeting, "greet", info="friendly")
    registry.registerSubscriptionAdapter(greet, [IAnimal], IGreeting)
    registry.registerHandler(greet, [IAnimal])
    return registry, tuple(next(iter(kind)) for kind in records(registry))


def test_records_describe_their_registrations(site):
    registry, (utility, adapter, subscription, handler) = site
    tom = registry.getUtility(IAnimal, "tom")
    cases: list[tuple[Any, dict[str, Any]]] = [
        (
            utility,
            {
                "registry": registry,
                "required": (),
                "provided": IAnimal,
                "name": "tom",
                "component": tom,
                "info": "the cat",
            },
        ),
        (
            adapter,
            {"required": (implementedBy(Animal), Interface), "provided": IGreeting, "name": "greet", "factory": greet},
        ),
        (subscription, {"required": (IAnimal,), "provided": IGreeting, "name": "", "factory": greet, "info": ""}),
        (handler, {"required": (IAnimal,), "provided": None, "name": "", "handler": greet, "factory": greet}),
    ]
    for record, fields in cases:
        for field, value in fields.items():
            assert getattr(record, field) == value, (record, field)


def test_record_reprs(site):
    _, (utility, adapter, _, handler) = site
    assert repr(utility) == "UtilityRegistration(<Components 'site'>, IAnimal, 'tom', Animal('tom'), 'the cat')"
    assert repr(adapter) == (
        f"AdapterRegistration(<Components 'site'>, [{__name__}.Animal, Interface], IGreeting, "
        "'greet', greet, 'friendly')"
    )
    assert repr(handler) == "HandlerRegistration(<Components 'site'>, [IAnimal], greet)"


@pytest.mark.parametrize(
    ("make", "equal"),
    [
        (lambda registry, tom: UtilityRegistration(registry, IAnimal, "tom", tom, "the cat"), True),
        (lambda registry, tom: UtilityRegistration(registry, IAnimal, "tom", Animal("tom"), "the cat"), False),
        (lambda registry, tom: UtilityRegistration(Components("site"), IAnimal, "tom", tom, "the cat"), False),
        (lambda registry, tom: UtilityRegistration(registry, IAnimal, "tom", tom, "other info"), False),
        (lambda registry, tom: AdapterRegistration(registry, (), IAnimal, "tom", tom, "the cat"), False),
    ],
    ids=["same", "another-component", "another-registry", "another-info", "another-kind"],
)
def test_records_are_equal_when_they_record_the_same_registration(site, make, equal):
    registry, (utility, *_) = site
    other = make(registry, registry.getUtility(IAnimal, "tom"))
    assert (utility == other) is equal and (utility != other) is not equal
    if equal:
        assert hash(utility) == hash(other)


def test_records_of_different_kinds_differ_and_hash_apart(site):
    registry, (utility, adapter, subscription, handler) = site
    same = UtilityRegistration(registry, IAnimal, "tom", registry.getUtility(IAnimal, "tom"), "the cat")
    assert len({utility, same, adapter, subscription, handler}) == 4
    assert subscription != adapter


def test_a_record_pickles_with_its_registry(site):
    registry, (_, adapter, _, _) = site
    copy = pickle.loads(pickle.dumps(adapter))
    assert copy.registry is not registry and copy.required == adapter.required and copy.factory is greet


def test_a_registration_event_describes_the_registration():
    registry = Components()
    seen: list[Any] = []
    registry.registerHandler(seen.append, [IRegistrationEvent])
    registered = seen[0]
    assert registered.object == next(registry.registeredHandlers())
    assert IRegistered.providedBy(registered) and not IUnregistered.providedBy(registered)
    assert repr(registered).startswith("Registered(Handler")


def events() -> tuple[Components, list[Any]]:
    """A registry, and the registration events it sends from now on."""
    registry = Components()
    seen: list[Any] = []
    registry.registerHandler(seen.append, [IRegistrationEvent])
    seen.clear()
    return registry, seen


def test_each_change_sends_its_events():
    registry, seen = events()
    tom, rex = Animal("tom"), Pet("rex")

    def kinds() -> list[tuple[str, str]]:
        found = [(type(event).__name__, type(event.object).__name__) for event in seen]
        seen.clear()
        return found

    steps: list[tuple[Callable[[], object], list[tuple[str, str]]]] = [
        (lambda: registry.registerUtility(tom), [("Registered", "UtilityRegistration")]),
        (lambda: registry.registerUtility(tom), []),  # the same again: nothing happens
        (
            lambda: registry.registerUtility(rex, IAnimal),  # a replacement: the old one goes first
            [("Unregistered", "UtilityRegistration"), ("Registered", "UtilityRegistration")],
        ),
        (lambda: registry.registerAdapter(greet, [IAnimal], IGreeting), [("Registered", "AdapterRegistration")]),
        (
            lambda: registry.registerSubscriptionAdapter(greet, [IAnimal], IGreeting),
            [("Registered", "SubscriptionRegistration")],
        ),
        (lambda: registry.unregisterAdapter(greet, [IAnimal], IGreeting), [("Unregistered", "AdapterRegistration")]),
        (lambda: registry.unregisterAdapter(greet, [IAnimal], IGreeting), []),
        (
            lambda: registry.unregisterSubscriptionAdapter(greet, [IAnimal], IGreeting),
            [("Unregistered", "SubscriptionRegistration")],
        ),
    ]
    for step, expected in steps:
        step()
        assert kinds() == expected, expected


def test_a_handler_can_query_the_registry_during_the_event():
    registry, seen = events()
    answers: list[object] = []
    registry.registerHandler(lambda event: answers.append(registry.queryUtility(IWorker)), [IRegistered])
    worker = worker_thing()
    registry.registerUtility(worker)
    assert answers == [None, worker] and seen[-1].object.component is worker


def test_handlers_in_a_base_hear_about_changes_to_registries_built_on_it():
    site_events: list[Any] = []
    site = Components("site")
    site.registerHandler(site_events.append, [IUnregistered])
    child = Components("child", [site])
    tom = Animal("tom")
    child.registerUtility(tom, IAnimal, "x")
    child.unregisterUtility(tom, IAnimal, "x")
    assert [e.object.registry for e in site_events] == [child]


def chain() -> tuple[Components, Components, Components]:
    """root, middle and local, each built on the one before."""
    root, middle, local = Components("root"), Components("middle"), Components("local")
    middle.__bases__ = [root]
    local.__bases__ = (middle,)
    return root, middle, local


def test_answers_follow_changes_to_bases_after_lookups():
    root, middle, local = chain()
    tom, rex = Animal("tom"), Animal("rex")
    calls: list[str] = []
    assert local.queryUtility(IAnimal) is None and local.queryAdapter(tom, IGreeting) is None  # cached misses
    root.registerUtility(tom, IAnimal)
    root.registerAdapter(greet, [IAnimal], IGreeting)
    root.registerHandler(lambda ob: calls.append("root"), [IAnimal])
    assert local.getUtility(IAnimal) is tom and local.getAdapter(tom, IGreeting) == ("greet", "tom")
    local.handle(tom)
    assert calls == ["root"]

    middle.registerUtility(rex, IAnimal)  # a nearer base now hides the root's
    assert local.getUtility(IAnimal) is rex
    middle.unregisterUtility(rex, IAnimal)
    assert local.getUtility(IAnimal) is tom
    root.unregisterAdapter(greet, [IAnimal], IGreeting)
    assert local.queryAdapter(tom, IGreeting) is None


def test_answers_follow_rebasing():
    root, middle, local = chain()
    root.registerUtility(Animal("tom"), IAnimal)
    assert local.getUtility(IAnimal).label == "tom"
    bob = Animal("bob")
    other = Components("other")
    other.registerUtility(bob, IAnimal)
    local.__bases__ = [other, middle]
    assert local.__bases__ == (other, middle) and local.getUtility(IAnimal) is bob
    assert list(local.getUtilitiesFor(IAnimal)) == [("", bob)]
    middle.__bases__ = []
    assert [u.label for u in local.getAllUtilitiesRegisteredFor(IAnimal)] == ["bob"]


@pytest.mark.parametrize(
    "bases",
    [lambda local: [local], lambda local: [Components("x", [local])]],
    ids=["itself", "built-on-it"],
)
def test_a_base_that_would_make_a_cycle_is_refused(bases):
    _, middle, local = chain()
    with pytest.raises(ValueError, match="cycle"):
        local.__bases__ = bases(local)
    assert local.__bases__ == (middle,)


@pytest.mark.parametrize(
    "bases", [lambda root: [root, "root"], lambda root: root], ids=["not-a-registry", "not-a-sequence"]
)
def test_bad_bases_are_refused(bases):
    with pytest.raises(TypeError, match="bases"):
        Components("x", bases(Components("root")))


@pytest.fixture
def scopes(global_registrations: None) -> tuple[Components, Components, Animal]:
    """Two registries, and a utility and an adapter in the global one."""
    tom = Animal("tom")
    provideUtility(tom, IAnimal, "global")
    provideAdapter(Name)
    a, b = Components("a"), Components("b", [global_registry])
    a.registerUtility(Animal("a"), IAnimal, "global")
    b.registerAdapter(lambda ob: ("b", ob.label), [IAnimal], IName)
    return a, b, tom


def test_a_scope_chooses_the_registry_that_module_functions_and_interfaces_use(scopes):
    a, b, tom = scopes
    assert current_registry() is global_registry
    with registry_scope(a) as chosen:
        assert chosen is a and current_registry() is a and getUtility(IAnimal, "global").label == "a"
        assert queryAdapter(tom, IName) is None and IName(tom, None) is None  # the hook follows the scope
        with registry_scope(b):
            assert getUtility(IAnimal, "global") is tom and IName(tom) == ("b", "tom") and getAdapter(tom, IName)
        provideUtility(Animal("only in a"), IAnimal, "scoped")
    assert queryUtility(IAnimal, "scoped") is None and a.getUtility(IAnimal, "scoped").label == "only in a"
    assert type(IName(tom)).__name__ == "Name"


def test_each_thread_chooses_for_itself_starting_from_the_global_registry(scopes):
    a, _, _ = scopes
    results: dict[int, tuple[bool, list[str]]] = {}
    barrier = threading.Barrier(4)

    def worker(i: int) -> None:
        registry = Components(f"thread {i}")
        registry.registerUtility(Animal(str(i)), IAnimal, "global")
        fresh = current_registry() is global_registry
        with registry_scope(registry):
            barrier.wait()
            results[i] = (fresh, [getUtility(IAnimal, "global").label for _ in range(200)])
            barrier.wait()

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(4)]
    with registry_scope(a):
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert results == {i: (True, [str(i)] * 200) for i in range(4)}


def test_each_task_keeps_the_choice_it_was_created_with(scopes):
    a, _, _ = scopes

    async def task(registry: Components) -> tuple[str, str]:
        with registry_scope(registry):
            await asyncio.sleep(0)
            first = getUtility(IAnimal, "global").label
            await asyncio.sleep(0.01)
            return first, getUtility(IAnimal, "global").label

    async def main() -> list[tuple[str, str]]:
        return list(await asyncio.gather(task(a), task(global_registry), task(a)))

    assert asyncio.run(main()) == [("a", "a"), ("tom", "tom"), ("a", "a")]


def test_a_scope_of_what_is_not_a_registry_is_refused():
    with pytest.raises(TypeError, match="components"):
        registry_scope(object()).__enter__()  # type: ignore[arg-type]


def test_registering_from_several_threads_loses_nothing():
    shared = Components("shared")

    def register(i: int) -> None:
        for n in range(100):
            shared.registerUtility(Animal(f"{i}.{n}"), IAnimal, f"{i}.{n}")

    threads = [threading.Thread(target=register, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(list(shared.registeredUtilities())) == 400 == len(list(shared.getUtilitiesFor(IAnimal)))


class _Numbered:
    """A factory or handler of its own for each number, to tell records apart."""

    def __init__(self, number: int) -> None:
        self.number = number

    def __call__(self, *objects: object) -> object:
        return self


_NUMBERED = [_Numbered(i) for i in range(200)]

# Per kind of record: register number i, unregister it, list the records,
# and the number a record was registered with.
_RECORD_KINDS: dict[str, tuple[Callable[..., Any], Callable[..., Any], Callable[..., Any], Callable[..., int]]] = {
    "utilities": (
        lambda c, i: c.registerUtility(Animal(), IAnimal, str(i)),
        lambda c, i: c.unregisterUtility(provided=IAnimal, name=str(i)),
        Components.registeredUtilities,
        lambda r: int(r.name),
    ),
    "adapters": (
        lambda c, i: c.registerAdapter(_Numbered(i), [IAnimal], IPet, str(i)),
        lambda c, i: c.unregisterAdapter(required=[IAnimal], provided=IPet, name=str(i)),
        Components.registeredAdapters,
        lambda r: int(r.name),
    ),
    "subscribers": (
        lambda c, i: c.registerSubscriptionAdapter(_NUMBERED[i], [IAnimal], IPet),
        lambda c, i: c.unregisterSubscriptionAdapter(_NUMBERED[i], [IAnimal], IPet),
        Components.registeredSubscriptionAdapters,
        lambda r: r.factory.number,
    ),
    "handlers": (
        lambda c, i: c.registerHandler(_NUMBERED[i], [IAnimal]),
        lambda c, i: c.unregisterHandler(_NUMBERED[i], [IAnimal]),
        Components.registeredHandlers,
        lambda r: r.handler.number,
    ),
}


@pytest.mark.parametrize("kind", _RECORD_KINDS)
def test_an_iterator_over_records_keeps_those_of_its_moment(kind: str) -> None:
    register, unregister, records, number = _RECORD_KINDS[kind]
    registry = Components("records")
    for i in range(4):
        register(registry, i)
    started, untouched = records(registry), records(registry)
    assert number(next(started)) == 0
    unregister(registry, 1)
    register(registry, 4)
    assert [number(r) for r in started] == [1, 2, 3]
    assert [number(r) for r in untouched] == [0, 1, 2, 3]
    assert [number(r) for r in records(registry)] == [0, 2, 3, 4]
    # Unregistering each record while iterating removes them all.
    for record in records(registry):
        unregister(registry, number(record))
    assert list(records(registry)) == []


@pytest.mark.parametrize("kind", _RECORD_KINDS)
def test_records_read_while_another_thread_changes_them_are_a_moment_of_the_registry(kind: str) -> None:
    # One thread registers 0..199 in order, then unregisters them in order:
    # every moment's records are 0..j, or i..199.
    register, unregister, records, number = _RECORD_KINDS[kind]
    registry = Components("records")
    count = len(_NUMBERED)
    done = threading.Event()
    seen: list[list[int]] = []

    def change() -> None:
        for i in range(count):
            register(registry, i)
        for i in range(count):
            unregister(registry, i)
        done.set()

    def read() -> None:
        while not done.is_set():
            seen.append([number(r) for r in records(registry)])

    threads = [threading.Thread(target=change), threading.Thread(target=read), threading.Thread(target=read)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for numbers in seen:
        if numbers:
            assert numbers == list(range(numbers[0], numbers[-1] + 1))
            assert numbers[0] == 0 or numbers[-1] == count - 1


@pytest.mark.parametrize("kind", _RECORD_KINDS)
def test_a_finalizer_run_inside_a_change_neither_undoes_it_nor_sees_its_iterator_change(kind: str) -> None:
    # A collection may run at any allocation of a change, and with it a
    # finalizer that reads and changes the same registry (the lock is
    # reentrant): each threshold runs it at another point of the change.
    register, unregister, records, number = _RECORD_KINDS[kind]
    thresholds = gc.get_threshold()
    for threshold in range(1, 80):
        registry = Components("records")
        for i in range(4):
            register(registry, i)
        started: list[Iterator[Any]] = []

        class Garbage:
            def __init__(self, registry: Components, started: list[Iterator[Any]]) -> None:
                self.cycle, self.registry, self.started = self, registry, started

            def __del__(self) -> None:
                reading = records(self.registry)
                next(reading)
                self.started.append(reading)
                unregister(self.registry, 1)

        gc.collect()
        Garbage(registry, started)
        gc.set_threshold(threshold)
        try:
            unregister(registry, 0)
        finally:
            gc.set_threshold(*thresholds)
        gc.collect()
        assert [number(r) for r in records(registry)] == [2, 3], threshold
        # Made before the change, inside it, or after it.
        assert [number(r) for r in started[0]] in ([1, 2, 3], [2, 3]), threshold


@pytest.fixture
def pickled_site() -> tuple[Components, Components, Animal]:
    site = Components("site", [global_registry])
    local = Components("local", [site])
    site.registerUtility(Animal("site"), IAnimal)
    local.registerUtility(Pet("rex"), IPet, "rex", info="a dog")
    local.registerUtility(factory=Pet, provided=IAnimal, name="made")
    local.registerAdapter(greet, [Animal], IGreeting, "greet")
    local.registerAdapter(Name)
    local.registerSubscriptionAdapter(greet, [IAnimal], IGreeting)
    local.registerHandler(on_animal, [IAnimal])
    local.registerUtility(Keeper(local))  # a utility that refers back to its registry
    tom = Animal("tom")
    assert local.getAdapter(tom, IGreeting, "greet")  # caches filled before pickling
    return site, local, tom


@pytest.mark.parametrize("protocol", [2, pickle.HIGHEST_PROTOCOL])
def test_a_pickled_registry_answers_as_the_original(pickled_site, protocol):
    site, local, tom = pickled_site
    copy = pickle.loads(pickle.dumps(local, protocol))
    (copied_site,) = copy.__bases__
    assert copy.__name__ == "local" and copied_site.__name__ == "site" and copied_site is not site
    assert copied_site.__bases__ == (global_registry,)  # the global registry pickles by reference
    assert copy.getUtility(IAnimal).label == "site" and copy.getUtility(IPet, "rex").label == "rex"
    assert copy.getAdapter(tom, IGreeting, "greet") == ("greet", "tom") and type(copy.getAdapter(tom, IName)) is Name
    assert copy.subscribers((tom,), IGreeting) == [("greet", "tom")]
    assert copy.getUtility(IWorker).registry is copy
    for mine, theirs in zip(records(local), records(copy)):
        assert [(r.required, r.provided, r.name, r.info, type(r.value)) for r in mine] == [
            (r.required, r.provided, r.name, r.info, type(r.value)) for r in theirs
        ]
        assert all(r.registry is copy for r in theirs)
    assert next(copy.registeredUtilities()).info == "a dog"
    made = next(r for r in copy.registeredUtilities() if r.name == "made")
    assert made.factory is Pet and type(made.component) is Pet


@pytest.mark.parametrize("protocol", [2, pickle.HIGHEST_PROTOCOL])
def test_a_pickled_registry_changes_on_its_own_side(pickled_site, protocol):
    site, local, tom = pickled_site
    copy = pickle.loads(pickle.dumps(local, protocol))
    (copied_site,) = copy.__bases__
    copy.unregisterAdapter(greet, [Animal], IGreeting, "greet")
    copied_site.registerUtility(Animal("changed"), IAnimal)
    assert local.getAdapter(tom, IGreeting, "greet") and site.getUtility(IAnimal).label == "site"
    assert copy.getUtility(IAnimal).label == "changed"


def test_the_global_registry_pickles_as_itself():
    assert pickle.loads(pickle.dumps(global_registry)) is global_registry


def _greet_hi(ob: object) -> str:
    return "hi"


BAD_INPUT: list[tuple[str, Callable[[Components], object], str]] = [
    ("Components-name", lambda r: Components(3), "name"),  # type: ignore[arg-type]
    ("utility-nothing", lambda r: r.registerUtility(), "component or a factory"),
    ("utility-both", lambda r: r.registerUtility(Animal(), factory=Animal), "not both"),
    ("utility-factory", lambda r: r.registerUtility(factory=3), "factory"),  # type: ignore[arg-type]
    ("utility-factory-None", lambda r: r.registerUtility(factory=lambda: None, provided=IAnimal), "returned None"),
    ("utility-provided", lambda r: r.registerUtility(Animal(), "IAnimal"), "provided"),  # type: ignore[arg-type]
    ("utility-name", lambda r: r.registerUtility(Animal(), IAnimal, 3), "name"),  # type: ignore[arg-type]
    ("utility-info", lambda r: r.registerUtility(Animal(), IAnimal, info=3), "info"),  # type: ignore[arg-type]
    ("adapter-factory", lambda r: r.registerAdapter(3, [IAnimal], IGreeting), "factory"),  # type: ignore[arg-type]
    ("adapter-required-one", lambda r: r.registerAdapter(_greet_hi, IAnimal, IGreeting), "required"),  # type: ignore[arg-type]
    ("adapter-required-str", lambda r: r.registerAdapter(_greet_hi, "IAnimal", IGreeting), "required"),  # type: ignore[arg-type]
    ("adapter-required-item", lambda r: r.registerAdapter(_greet_hi, [IAnimal, 3], IGreeting), "required"),  # type: ignore[list-item]
    ("adapter-provided", lambda r: r.registerAdapter(_greet_hi, [IAnimal], Animal), "provided"),  # type: ignore[arg-type]
    ("adapter-name", lambda r: r.registerAdapter(_greet_hi, [IAnimal], IGreeting, None), "name"),  # type: ignore[arg-type]
    ("subscription-provided", lambda r: r.registerSubscriptionAdapter(_greet_hi, [IAnimal]), "provided"),
    ("handler-required", lambda r: r.registerHandler(_greet_hi, [object()]), "required"),  # type: ignore[list-item]
    ("handler-handler", lambda r: r.registerHandler("greet", [IAnimal]), "handler"),  # type: ignore[arg-type]
    ("getUtility-provided", lambda r: r.getUtility("IAnimal"), "provided"),  # type: ignore[call-overload]
    ("queryUtility-name", lambda r: r.queryUtility(IAnimal, 3), "name"),  # type: ignore[call-overload]
    ("queryUtility-provided", lambda r: r.queryUtility([]), "provided"),  # type: ignore[call-overload]
    ("getAdapter-name", lambda r: r.getAdapter(Animal(), IGreeting, 3), "name"),  # type: ignore[call-overload]
    ("queryAdapter-provided", lambda r: r.queryAdapter(Animal(), "IGreeting"), "provided"),  # type: ignore[call-overload]
    ("getUtilitiesFor-provided", lambda r: r.getUtilitiesFor(None), "provided"),  # type: ignore[call-overload]
    ("subscribers-provided", lambda r: r.subscribers((Animal(),), "IGreeting"), "provided"),  # type: ignore[call-overload]
    ("module-getUtility-name", lambda r: getUtility(IAnimal, b"name"), "name"),  # type: ignore[call-overload]
    ("module-queryUtility-provided", lambda r: queryUtility("IAnimal"), "provided"),  # type: ignore[call-overload]
]


@pytest.mark.parametrize(("call", "match"), [row[1:] for row in BAD_INPUT], ids=[row[0] for row in BAD_INPUT])
def test_bad_input_is_refused_and_leaves_nothing_behind(call, match):
    registry = Components("r")
    registry.registerUtility(Animal("tom"), IAnimal)
    registry.registerAdapter(_greet_hi, [IAnimal], IGreeting)
    before = records(registry)
    with pytest.raises(TypeError, match=match):
        call(registry)
    assert records(registry) == before
    # Nothing is left in the caches either.
    assert registry.queryAdapter(Animal(), IGreeting) == "hi" and next(registry.getUtilitiesFor(IAnimal))[0] == ""


# -- the parts, live ------------------------------------------------------------


def name_of(ob: Any) -> tuple[str, str]:
    return ("name", ob.label)


def on_any(ob: Any) -> None:
    pass


def with_parts() -> tuple[Components, list[Any]]:
    """A registry with one recorded registration of each kind, and one of
    each made through its parts (a named utility, an adapter, a
    subscription adapter and a handler); returns it and the events its
    handlers heard after that. Made in each test body, which the leak
    check runs several times."""
    registry = Components("parts")
    registry.registerUtility(Animal("recorded"), IAnimal)
    registry.registerAdapter(greet, [IAnimal], IGreeting)
    registry.registerSubscriptionAdapter(greet, [IAnimal], IGreeting)
    registry.registerHandler(on_animal, [IAnimal])
    heard: list[Any] = []
    registry.registerHandler(heard.append, [IRegistrationEvent])
    heard.clear()
    registry.utilities.register([], IAnimal, "part", Animal("part"))
    registry.adapters.register([IAnimal], IName, "", name_of)
    registry.adapters.subscribe([IAnimal], IName, name_of)
    registry.adapters.subscribe([IAnimal], None, on_any)
    return registry, heard


def test_changes_through_the_parts_are_answered_unannounced_and_unrecorded():
    registry, heard = with_parts()
    tom = Animal("tom")
    assert registry.getUtility(IAnimal, "part").label == "part"
    assert sorted(a.label for a in registry.getAllUtilitiesRegisteredFor(IAnimal)) == ["part", "recorded"]
    assert registry.getAdapter(tom, IName) == ("name", "tom")
    assert registry.subscribers((tom,), IName) == [("name", "tom")]
    assert heard == []
    utilities, adapters, subscriptions, handlers = records(registry)
    assert [(r.name, r.component.label) for r in utilities] == [("", "recorded")]
    assert [r.factory for r in adapters] == [greet]
    assert [r.factory for r in subscriptions] == [greet]
    assert [r.handler for r in handlers] == [on_animal, heard.append]


@pytest.mark.parametrize(
    "unregister",
    [
        lambda r: r.unregisterUtility(provided=IAnimal, name="part"),
        lambda r: r.unregisterAdapter(required=[IAnimal], provided=IName),
        lambda r: r.unregisterAdapter(name_of, [IAnimal], IName),
        lambda r: r.unregisterSubscriptionAdapter(name_of, [IAnimal], IName),
        lambda r: r.unregisterSubscriptionAdapter(required=[IAnimal], provided=IName),
        lambda r: r.unregisterHandler(on_any, [IAnimal]),
    ],
    ids=["utility", "adapter", "adapter by factory", "subscription", "every subscription", "handler"],
)
def test_what_only_a_part_holds_is_not_the_registrys_to_unregister(unregister):
    registry, heard = with_parts()
    before = records(registry)
    assert unregister(registry) is False
    assert heard == [] and records(registry) == before
    assert registry.utilities.registered([], IAnimal, "part").label == "part"
    assert registry.adapters.registered([IAnimal], IName) is name_of
    assert registry.adapters.subscriptions([IAnimal], IName) == (name_of,)
    assert on_any in registry.adapters.subscriptions([IAnimal], None)


def test_registering_over_what_a_part_holds_replaces_it_and_records_it():
    registry, heard = with_parts()
    registry.registerUtility(Animal("now recorded"), IAnimal, "part")
    registry.registerAdapter(greet, [IAnimal], IName)
    assert registry.getUtility(IAnimal, "part").label == "now recorded"
    assert registry.getAdapter(Animal("tom"), IName) == ("greet", "tom")
    assert [type(event).__name__ for event in heard] == ["Registered", "Registered"]  # nothing was recorded there
    assert [r.name for r in registry.registeredUtilities()] == ["", "part"]
    assert registry.unregisterUtility(provided=IAnimal, name="part")
    assert registry.queryUtility(IAnimal, "part") is None


@pytest.mark.parametrize(
    ("change", "kind"),
    [
        (lambda r: r.utilities.register([], IAnimal, "", Animal("over")), 0),
        (lambda r: r.utilities.unregister([], IAnimal, ""), 0),
        (lambda r: r.adapters.register([IAnimal], IGreeting, "", name_of), 1),
        (lambda r: r.adapters.unregister([IAnimal], IGreeting, ""), 1),
        (lambda r: r.adapters.unsubscribe([IAnimal], IGreeting), 2),
        (lambda r: r.adapters.unsubscribe([IAnimal], None, on_animal), 3),
    ],
)
def test_a_part_replacing_or_removing_a_recorded_registration_takes_its_record_with_it(change, kind):
    registry, heard = with_parts()
    before = records(registry)
    change(registry)
    after = records(registry)
    assert heard == []
    assert len(after[kind]) == len(before[kind]) - 1
    assert [a for i, a in enumerate(after) if i != kind] == [b for i, b in enumerate(before) if i != kind]


def test_a_part_registering_what_is_recorded_again_keeps_the_record():
    registry, _ = with_parts()
    recorded = registry.getUtility(IAnimal)
    registry.utilities.register([], IAnimal, "", recorded)
    registry.adapters.register([IAnimal], IGreeting, "", greet)
    assert len(list(registry.registeredUtilities())) == len(list(registry.registeredAdapters())) == 1


@pytest.mark.parametrize(
    "copy_of", [lambda r: pickle.loads(pickle.dumps(r)), copy.deepcopy], ids=["pickle", "deepcopy"]
)
def test_copies_carry_what_the_parts_hold_records_or_not(copy_of):
    registry, heard = with_parts()
    registry.adapters.subscribe([IAnimal], IGreeting, greet)  # beside the recorded one: two calls
    registry.unregisterHandler(heard.append, [IRegistrationEvent])
    made = copy_of(registry)
    tom = Animal("tom")
    assert made.getUtility(IAnimal, "part").label == "part" and made.getUtility(IAnimal).label == "recorded"
    assert made.getAdapter(tom, IName) == ("name", "tom") and made.getAdapter(tom, IGreeting) == ("greet", "tom")
    assert made.subscribers((tom,), IGreeting) == [("greet", "tom")] * 2
    assert made.subscribers((tom,), IName) == [("name", "tom")]
    assert made.adapters.subscriptions([IAnimal], None) == registry.adapters.subscriptions([IAnimal], None)
    assert [len(kind) for kind in records(made)] == [1, 1, 1, 1]
    assert made.unregisterUtility(provided=IAnimal, name="part") is False  # still a part's own


def test_a_part_registration_that_cannot_be_pickled_is_named():
    registry = Components("site")
    registry.adapters.register([IAnimal], IName, "", lambda ob: ob)
    with pytest.raises(pickle.PicklingError, match="adapter registered through its adapters for IName"):
        pickle.dumps(registry)


# -- registering without announcing ------------------------------------------

EVENTLESS = {
    "utility": (
        lambda r, e: r.registerUtility(Animal("u"), IAnimal, "u", event=e),
        lambda r, e: r.unregisterUtility(provided=IAnimal, name="u", event=e),
    ),
    "adapter": (
        lambda r, e: r.registerAdapter(greet, [IAnimal], IGreeting, event=e),
        lambda r, e: r.unregisterAdapter(greet, [IAnimal], IGreeting, event=e),
    ),
    "subscription": (
        lambda r, e: r.registerSubscriptionAdapter(greet, [IAnimal], IGreeting, event=e),
        lambda r, e: r.unregisterSubscriptionAdapter(greet, [IAnimal], IGreeting, event=e),
    ),
    "handler": (
        lambda r, e: r.registerHandler(on_animal, [IAnimal], event=e),
        lambda r, e: r.unregisterHandler(on_animal, [IAnimal], event=e),
    ),
}


@pytest.mark.parametrize(("register", "unregister"), EVENTLESS.values(), ids=EVENTLESS.keys())
def test_event_false_changes_without_announcing(register, unregister):
    registry = Components("quiet")
    heard: list[Any] = []
    registry.registerHandler(heard.append, [IRegistrationEvent])
    heard.clear()
    register(registry, False)
    assert heard == [] and sum(map(len, records(registry))) == 2
    assert unregister(registry, False) is True
    assert heard == [] and sum(map(len, records(registry))) == 1
    register(registry, True)
    unregister(registry, True)
    assert [type(event).__name__ for event in heard] == ["Registered", "Unregistered"]


# -- None, an unset utility ---------------------------------------------------


def test_none_registers_an_unset_utility_recorded_and_answered_as_none_registered():
    base = Components("base")
    local = Components("local", [base])
    heard: list[Any] = []
    local.registerHandler(heard.append, [IRegistrationEvent])
    local.registerUtility(Animal("set"), IAnimal, "setting")
    assert local.getUtility(IAnimal, "setting").label == "set"  # cached before it is unset
    heard.clear()
    local.registerUtility(None, IAnimal, "setting")
    assert [(type(e).__name__, e.object.component) for e in heard] == [
        ("Unregistered", heard[0].object.component),
        ("Registered", None),
    ]
    assert [(r.name, r.component) for r in local.registeredUtilities()] == [("setting", None)]
    default = object()
    assert local.queryUtility(IAnimal, "setting", default=default) is default
    with pytest.raises(ComponentLookupError):
        local.getUtility(IAnimal, "setting")
    assert list(local.getAllUtilitiesRegisteredFor(IAnimal)) == []
    base.registerUtility(Animal("base"), IAnimal, "setting")  # unset here, so a base's shows through
    assert local.getUtility(IAnimal, "setting").label == "base"
    assert pickle.loads(pickle.dumps(local)).registeredUtilities().__next__().component is None
    heard.clear()
    local.registerUtility(None, IAnimal, "setting")  # the same again: no change, no event
    assert heard == []
    assert local.unregisterUtility(provided=IAnimal, name="setting")
    assert list(local.registeredUtilities()) == []
    with pytest.raises(TypeError, match="provided"):
        local.registerUtility(None)


# -- handlers as subscribers that provide nothing -----------------------------


def test_subscribers_for_none_runs_the_handlers_as_handle_does():
    base = Components("base")
    registry = Components("local", [base])
    calls: list[tuple[str, Any]] = []
    base.registerHandler(lambda ob: calls.append(("base", ob)), [IAnimal])
    registry.registerHandler(lambda ob: calls.append(("local", ob)), [IAnimal], order="first")
    registry.registerSubscriptionAdapter(greet, [IAnimal], IGreeting)
    tom = Animal("tom")
    assert registry.subscribers((tom,), None) == []
    assert calls == [("local", tom), ("base", tom)]
    calls.clear()
    assert asyncio.run(registry.asubscribers([tom], None)) == []
    assert calls == [("local", tom), ("base", tom)]
    with pytest.raises(TypeError, match="objects"):
        registry.subscribers(tom, None)  # type: ignore[call-overload]
