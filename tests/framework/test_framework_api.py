"""The framework users build on: interfaces from class statements,
declarations through inheritance, what objects and classes provide,
adaptation and registry lookups."""

from __future__ import annotations

import sys
import typing
from collections.abc import Callable, Iterator
from typing import Any, Optional, Union

import pytest

import trel.interface
import trel.interface.interface
from trel.component import Components
from trel.interface import (
    AdapterRegistry,
    Interface,
    InterfaceClass,
    adapter_hooks,
    alsoProvides,
    classImplements,
    directlyProvidedBy,
    directlyProvides,
    implementedBy,
    implementer,
    noLongerProvides,
    providedBy,
    provider,
)
from trel.interface.declarations import BuiltinImplementationSpecifications
from trel.interface.interface import Attribute


class IAnimal(Interface):
    "Something alive."

    name = Attribute("What it is called.")

    def speak():
        "Make a sound."


class IPet(IAnimal):
    def owner():
        "Who looks after it."


class IWorker(Interface):
    pass


def test_an_interface_from_a_class_statement():
    assert isinstance(IPet, InterfaceClass) and IPet.__name__ == "IPet" and IPet.__module__ == __name__
    assert IPet.getDoc() == "" and IAnimal.getDoc() == "Something alive."
    assert IPet.__bases__ == (IAnimal,) and IPet.__iro__ == (IPet, IAnimal, Interface)
    assert IPet.names() == ["owner"] and IPet.names(all=True) == ["name", "speak", "owner"]
    assert IPet.queryDescriptionFor("speak").__doc__ == "Make a sound."


def test_extends_is_strict_and_is_or_extends_is_not():
    assert IPet.extends(IAnimal) and IPet.isOrExtends(IPet) and not IPet.extends(IPet) and not IAnimal.extends(IPet)


@pytest.mark.parametrize(
    ("base", "other", "expected"),
    [
        (IAnimal, IAnimal, True),
        (IAnimal, IPet, True),
        (Interface, IPet, True),
        (IPet, IAnimal, False),
        (IAnimal, IWorker, False),
        (IAnimal, implementedBy(len) + IPet, True),  # a declaration that extends it
        (IAnimal, object, False),  # a class is no specification
        (IAnimal, "IAnimal", False),
    ],
)
def test_is_equal_or_extended_by_asks_from_the_base(base, other, expected):
    assert base.isEqualOrExtendedBy(other) is expected


def test_an_interface_gives_its_name_as_descriptions_do():
    made = InterfaceClass("IMade", __module__="somewhere")
    assert IPet.getName() == "IPet" and made.getName() == "IMade"
    assert IAnimal.getName() == IAnimal.__name__ and IAnimal["speak"].getName() == "speak"


# -- interfaces in type unions -------------------------------------------------

# Made once, at module level: typing caches the unions it makes.
_T = typing.TypeVar("_T")


@pytest.mark.parametrize(
    ("make", "expected"),
    [
        (lambda: IPet | None, (IPet, type(None))),
        (lambda: None | IPet, (type(None), IPet)),
        (lambda: IPet | IWorker, (IPet, IWorker)),
        pytest.param(
            lambda: IPet | IWorker | None,
            (IPet, IWorker, type(None)),
            marks=pytest.mark.skipif(sys.version_info < (3, 10), reason="3.9's typing unions take no |"),
        ),
        (lambda: int | IPet, (int, IPet)),
        (lambda: IPet | list[int], (IPet, list[int])),
        (lambda: IPet | Optional[int], (IPet, int, type(None))),
        (lambda: IPet | _T, (IPet, _T)),
        (lambda: IPet | IPet, ()),  # one member: the interface itself
    ],
    ids=["I|None", "None|I", "I|J", "I|J|None", "int|I", "I|generic", "I|Optional", "I|TypeVar", "I|I"],
)
def test_an_interface_in_a_union_is_a_member(make, expected):
    union = make()
    assert typing.get_args(union) == expected
    if expected:
        assert union == Union[expected]
    else:
        assert union is IPet


class Process:
    # Strings here (the module postpones annotations): get_type_hints
    # evaluates them as a class body on 3.10 and later does at once.
    proto: IPet | None = None
    either: IPet | IWorker


def test_annotations_with_interfaces_in_unions_evaluate():
    assert typing.get_type_hints(Process) == {"proto": Optional[IPet], "either": Union[IPet, IWorker]}
    namespace: dict[str, Any] = {}
    # Compiled without this module's postponed annotations: evaluated as the class is made.
    body = compile("class Process:\n    proto: IPet | None = None", "<class body>", "exec", dont_inherit=True)
    exec(body, {"IPet": IPet}, namespace)
    assert namespace["Process"].__annotations__ == {"proto": Optional[IPet]}


@pytest.mark.parametrize("other", [3, "IWorker", print, object()], ids=["int", "str", "function", "object"])
def test_what_is_no_type_makes_no_union(other):
    with pytest.raises(TypeError, match="unsupported operand"):
        IPet | other
    with pytest.raises(TypeError, match="unsupported operand"):
        other | IPet


def test_adapter_hooks_are_where_interfaces_are_defined():
    assert trel.interface.interface.adapter_hooks is trel.interface.adapter_hooks
    hook = lambda interface, ob: ("hooked", ob) if interface is IWorker else None  # noqa: E731
    trel.interface.interface.adapter_hooks.append(hook)
    try:
        assert IWorker(ROCK) == ("hooked", ROCK)
    finally:
        trel.interface.interface.adapter_hooks.remove(hook)


def test_interfaces_compare_and_hash_by_module_and_name():
    assert InterfaceClass("IPet", __module__=__name__) == IPet and hash(InterfaceClass("IPet")) == hash(IPet)
    assert sorted([IWorker, IPet, IAnimal]) == [IAnimal, IPet, IWorker]


def test_the_resolution_order_of_several_bases():
    class IBoth(IPet, IWorker):
        pass

    assert IBoth.__iro__ == (IBoth, IPet, IAnimal, IWorker, Interface)


def test_a_body_value_that_describes_nothing_is_refused():
    with pytest.raises(TypeError):

        class IBad(Interface):
            value = 3  # type: ignore[trel-interface]


def test_a_base_that_is_not_an_interface_is_refused():
    with pytest.raises(TypeError):
        InterfaceClass("IBad", (object,))  # type: ignore[arg-type]


@implementer(IPet)
class Dog:
    pass


def test_declarations_follow_inheritance():
    class Puppy(Dog):
        pass

    @implementer(IWorker)
    class Sheepdog(Dog):
        pass

    assert IPet.providedBy(Puppy()) and IAnimal.implementedBy(Puppy)
    assert IWorker.providedBy(Sheepdog()) and IPet.providedBy(Sheepdog()) and not IWorker.providedBy(Dog())
    assert list(implementedBy(Sheepdog).flattened()) == [IWorker, IPet, IAnimal, Interface]
    assert list(implementedBy(Sheepdog)) == [IWorker, IPet]
    assert implementedBy(Puppy) is Puppy.__dict__["__implemented__"]  # computed once, kept on the class
    assert IPet.providedBy(super(Puppy, Puppy())) and IPet in providedBy(Puppy())


def test_a_declaration_on_a_base_after_a_subclass_was_resolved_reaches_it():
    @implementer(IPet)
    class Hound:
        pass

    class Puppy(Hound):
        pass

    assert not IWorker.providedBy(Puppy())
    classImplements(Hound, IWorker)
    assert IWorker.providedBy(Puppy())


@pytest.fixture
def builtin_declarations() -> Iterator[None]:
    """Forgets the declarations the test made for built-in types."""
    before = dict(BuiltinImplementationSpecifications)
    yield
    BuiltinImplementationSpecifications.clear()
    BuiltinImplementationSpecifications.update(before)


def test_built_in_types_take_declarations(builtin_declarations):
    classImplements(int, IAnimal)
    assert IAnimal.providedBy(3) and not IAnimal.providedBy("3") and int in BuiltinImplementationSpecifications


def test_plain_factories_take_declarations():
    @implementer(IAnimal)
    def make_animal() -> None:
        pass

    assert IAnimal.implementedBy(make_animal) and not IAnimal.implementedBy(len)


class _Slotted:
    __slots__ = ()


class _HiddenNamespace:
    @property
    def __dict__(self) -> dict[str, Any]:  # type: ignore[override]
        raise AttributeError("__dict__")


@pytest.mark.parametrize(
    "ob",
    [True, 3, None, _Slotted(), _HiddenNamespace()],
    ids=["True", "int", "None", "slots", "hidden-dict"],
)
def test_what_has_no_namespace_to_declare_in_implements_nothing(ob):
    assert implementedBy(ob) == implementedBy(len) and list(implementedBy(ob)) == []
    assert not IAnimal.implementedBy(ob) and Interface.implementedBy(ob)


def test_an_object_that_is_neither_a_factory_nor_without_namespace_is_refused():
    with pytest.raises(TypeError, match="non-factory"):
        implementedBy(Cat())
    with pytest.raises(TypeError):
        IAnimal.implementedBy(Cat())


@implementer(IAnimal)
class Cat:
    pass


def test_what_an_object_provides_directly():
    tom, kit = Cat(), Cat()
    alsoProvides(tom, IPet)
    assert IPet.providedBy(tom) and IAnimal.providedBy(tom) and not IPet.providedBy(kit)
    alsoProvides(tom, IWorker)
    assert list(directlyProvidedBy(tom)) == [IPet, IWorker]
    assert list(directlyProvidedBy(tom).flattened()) == [IPet, IAnimal, IWorker, Interface]
    noLongerProvides(tom, IPet)
    assert not IPet.providedBy(tom) and IWorker.providedBy(tom)
    directlyProvides(tom)
    assert not IWorker.providedBy(tom) and IAnimal.providedBy(tom)


def test_a_class_provides_what_is_declared_for_it_not_its_instances_or_subclasses():
    @implementer(IAnimal)
    class Cat:
        pass

    class Kitten(Cat):
        pass

    @provider(IWorker)
    class Factory:
        pass

    directlyProvides(Cat, IWorker)
    assert IWorker.providedBy(Cat) and IWorker.providedBy(Factory)
    assert not IWorker.providedBy(Kitten) and not IWorker.providedBy(Cat()) and not IWorker.providedBy(Factory())
    assert IAnimal.providedBy(Cat()) and not IAnimal.providedBy(Cat)
    assert Cat.__provides__._cls is Cat


class Robot:
    def __conform__(self, interface: InterfaceClass) -> object:
        return ("robot as", interface.__name__) if interface is IWorker else None


@implementer(IWorker)
class Clerk:
    pass


ROCK = object()


def test_calling_an_interface_adapts():
    clerk = Clerk()
    assert IWorker(clerk) is clerk and IWorker(Robot()) == ("robot as", "IWorker")
    assert IWorker(ROCK, "alternate") == "alternate" and IWorker(ROCK, None) is None


def test_what_cannot_adapt_is_a_type_error():
    with pytest.raises(TypeError) as caught:
        IWorker(ROCK)
    assert caught.value.args == ("Could not adapt", ROCK, IWorker)


NO_OBJECT = (
    "IWorker() takes the object to adapt: IWorker(obj), or IWorker(obj, alternate) to get alternate back"
    " when obj cannot be adapted; it was given no object"
)
TOO_MANY = (
    "IWorker() takes the object to adapt and an optional alternate, IWorker(obj) or IWorker(obj, alternate),"
    " but was given 3 arguments; to adapt several objects together, look up a multi-adapter:"
    " getMultiAdapter((first, second, ...), IWorker)"
)


@pytest.mark.parametrize(
    ("args", "kwargs", "message"),
    [
        pytest.param((), {}, NO_OBJECT, id="nothing"),
        pytest.param((), {"alternate": 1}, NO_OBJECT, id="only-alternate"),
        pytest.param((ROCK, None, ROCK), {}, TOO_MANY, id="three"),
        pytest.param((ROCK, None), {"alternate": 1}, TOO_MANY, id="two-and-a-keyword"),
    ],
)
def test_calling_an_interface_with_the_wrong_arguments_names_it_and_the_calls_it_takes(args, kwargs, message):
    # The same text on both cores, from the framework, before the core's own.
    with pytest.raises(TypeError) as caught:
        IWorker(*args, **kwargs)
    assert str(caught.value) == message
    # The shapes the core takes by keyword still reach it.
    assert IWorker(obj=ROCK, alternate="alternate") == "alternate" and IWorker(ROCK, alternate=None) is None
    with pytest.raises(TypeError, match="keyword"):
        IWorker(ROCK, unknown=1)  # type: ignore[call-arg]


def test_a_class_registered_as_a_utility_is_told_its_instances_provide_the_interface():
    site = Components("site")
    with pytest.raises(TypeError) as caught:
        site.registerUtility(Clerk)
    message = str(caught.value)
    assert f"the class {Clerk!r} provides no interface itself" in message
    assert "its instances provide IWorker" in message
    assert "Give an instance (Clerk()), or the class as factory=" in message
    # A class that implements nothing is not told about instances; one that
    # provides the interface itself, or is given it, is registered.
    class Stamp:
        pass

    with pytest.raises(TypeError, match=r"provides no interface$"):
        site.registerUtility(Stamp)
    directlyProvides(Stamp, IWorker)
    site.registerUtility(Stamp)
    site.registerUtility(Clerk, IWorker, "named")  # type: ignore[trel-registration]
    assert site.getUtility(IWorker) is Stamp and site.getUtility(IWorker, "named") is Clerk


def test_adapter_hooks_are_consulted_after_conform():
    registry = AdapterRegistry()
    registry.register([Interface], IWorker, "", lambda ob: ("hired", ob))
    adapter_hooks.append(registry.adapter_hook)
    try:
        assert IWorker(ROCK) == ("hired", ROCK) and IWorker(Robot()) == ("robot as", "IWorker")
    finally:
        adapter_hooks.remove(registry.adapter_hook)
    assert IWorker(ROCK, None) is None


@implementer(IAnimal)
class Animal:
    pass


@implementer(IPet)
class Pet(Animal):
    pass


def factory(label: str) -> Callable[..., tuple[Any, ...]]:
    return lambda *obs: (label, *obs)


def registries() -> tuple[Any, Any]:
    """A local registry on a base, with an adapter from animals in the base.
    Made in the test body, so that each run of it starts afresh. Typed as
    Any: the adapters here are plain tuples that say which registration
    answered, not objects providing the interface asked for."""
    base = AdapterRegistry()
    local = AdapterRegistry([base])
    base.register([IAnimal], IWorker, "", factory("animal"))
    return base, local


def test_the_most_specific_registration_along_the_order_wins():
    base, local = registries()
    assert local.ro == (local, base)
    pet = Pet()
    assert local.queryAdapter(pet, IWorker)[0] == "animal"
    local.register([IPet], IWorker, "", factory("pet"))
    assert local.queryAdapter(pet, IWorker)[0] == "pet" and local.queryAdapter(Animal(), IWorker)[0] == "animal"
    assert local.queryAdapter(object(), IWorker, default="none") == "none"


def test_a_change_in_the_base_drops_cached_answers():
    base, local = registries()
    local.register([IPet], IWorker, "", factory("pet"))
    animal, pet = Animal(), Pet()
    assert local.queryAdapter(animal, IWorker)[0] == "animal"
    generation = base._generation
    base.register([Animal], IWorker, "", factory("exactly Animal"))
    assert base._generation > generation
    assert local.queryAdapter(animal, IWorker)[0] == "exactly Animal"
    assert local.queryAdapter(pet, IWorker)[0] == "pet"  # the derived registry's own comes first
    base.unregister([Animal], IWorker, "")
    assert local.queryAdapter(animal, IWorker)[0] == "animal"


def test_a_registration_for_an_extension_serves_a_query_for_its_base():
    base, local = registries()
    base.register([IAnimal], IPet, "", factory("as pet"))
    assert local.queryAdapter(Animal(), IAnimal)[0] == "as pet"


def test_names_and_everything_registered():
    base, local = registries()
    pet = Pet()
    base.register([IAnimal], IWorker, "night", factory("night"))
    assert local.queryAdapter(pet, IWorker, "night")[0] == "night"
    assert dict(local.lookupAll([providedBy(pet)], IWorker)).keys() == {"", "night"}


def test_multi_adapters_match_left_to_right():
    _, local = registries()
    pet = Pet()
    local.register([IPet, IAnimal], IWorker, "", factory("pair"))
    assert local.queryMultiAdapter((pet, Animal()), IWorker)[0] == "pair"
    assert local.queryMultiAdapter((Animal(), pet), IWorker) is None


def test_subscribers_bases_first_then_the_most_general():
    base, local = registries()
    pet = Pet()
    local.subscribe([IAnimal], IWorker, factory("general"))
    base.subscribe([IPet], IWorker, factory("base specific"))
    local.subscribe([IPet], IWorker, factory("specific"))
    assert [r[0] for r in local.subscribers((pet,), IWorker)] == ["base specific", "general", "specific"]


def test_subscribers_for_nothing_provided_are_handlers():
    _, local = registries()
    pet = Pet()
    seen: list[object] = []
    local.subscribe([IAnimal], None, seen.append)
    assert local.subscribers((pet,), None) == () and seen == [pet]


def test_changing_the_bases_re_resolves_the_registry():
    base, local = registries()
    local.register([IPet], IWorker, "", factory("pet"))
    other = AdapterRegistry()
    other.register([IPet], IWorker, "", factory("other"))
    local.unregister([IPet], IWorker, "")
    local.__bases__ = (other, base)
    assert local.ro == (local, other, base) and local.queryAdapter(Pet(), IWorker)[0] == "other"


@pytest.mark.parametrize(
    "bad",
    [
        lambda base: base.register([IPet], IWorker, None, factory("x")),
        lambda base: base.register([3], IWorker, "", len),
    ],
    ids=["name", "required"],
)
def test_a_bad_registration_is_refused(bad):
    base, _ = registries()
    with pytest.raises((TypeError, ValueError)):
        bad(base)
