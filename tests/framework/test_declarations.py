"""The declaration API: declarations as sets, declaring exactly, modules and
functions as providers, failures that change nothing, and pickling."""

from __future__ import annotations

import copy
import pickle
import types
from collections.abc import Callable
from typing import Any

import pytest

from trel.interface import (
    Attribute,
    Declaration,
    Implementation,
    Interface,
    InterfaceClass,
    alsoProvides,
    classImplements,
    classImplementsOnly,
    directlyProvidedBy,
    directlyProvides,
    implementedBy,
    implementer,
    implementer_only,
    moduleProvides,
    noLongerProvides,
    providedBy,
    provider,
    verifyClass,
)


class IAnimal(Interface):
    pass


class IPet(IAnimal):
    pass


class IWorker(Interface):
    pass


class IGuard(IWorker):
    pass


@implementer(IPet)
class Dog:
    pass


@implementer(IGuard)
class Watchdog(Dog):
    pass


def test_a_declaration_iterates_and_flattens_as_a_set_of_interfaces():
    spec = implementedBy(Watchdog)
    assert list(spec) == [IGuard, IPet] and list(spec.interfaces()) == [IGuard, IPet]
    assert list(spec.flattened()) == [IGuard, IWorker, IPet, IAnimal, Interface]
    assert IAnimal in spec and IGuard in spec and spec.extends(IWorker) and not spec.extends(InterfaceClass("IOther"))


@pytest.mark.parametrize(
    ("make", "expected"),
    [
        (lambda spec: spec + IAnimal, [IGuard, IPet, IAnimal]),
        (lambda spec: IAnimal + spec, [IAnimal, IGuard, IPet]),
        (lambda spec: spec + Declaration(IWorker, IAnimal), [IGuard, IPet, IWorker, IAnimal]),
        (lambda spec: spec + IPet, [IGuard, IPet]),  # already there: once
        (lambda spec: spec - IPet, [IGuard]),
        (lambda spec: spec - IWorker, [IPet]),  # IGuard extends IWorker
        (lambda spec: spec - Declaration(IGuard, IPet), []),
    ],
    ids=["add", "radd", "add-declaration", "add-present", "subtract", "subtract-base", "subtract-declaration"],
)
def test_adding_and_subtracting_make_new_declarations(make, expected):
    spec = implementedBy(Watchdog)
    made = make(spec)
    assert type(made) is Declaration and list(made) == expected
    assert list(spec) == [IGuard, IPet]  # the operand is unchanged


def test_subtracting_an_interface_removes_what_extends_it():
    assert IAnimal not in implementedBy(Watchdog) - IAnimal


def test_declaration_reprs():
    assert repr(Declaration(IPet)) == f"<Declaration {__name__}.IPet>" and repr(Declaration()) == "<Declaration>"


@pytest.mark.parametrize("operation", [lambda spec: spec + 3, lambda spec: spec - "IPet"], ids=["add", "subtract"])
def test_adding_or_subtracting_what_is_not_an_interface_is_refused(operation):
    with pytest.raises(TypeError):
        operation(implementedBy(Watchdog))


def test_what_an_object_provides_iterates_as_interfaces():
    rex = Watchdog()
    alsoProvides(rex, IWorker)
    assert list(providedBy(rex)) == [IWorker, IGuard, IPet] and list(directlyProvidedBy(rex)) == [IWorker]


def test_declaring_exactly():
    @implementer(IPet, IWorker)
    class Hound:
        pass

    @implementer_only(IGuard)
    class Guard(Hound):
        pass

    class Puppy(Hound):
        pass

    assert list(implementedBy(Guard)) == [IGuard] and not IPet.implementedBy(Guard) and IWorker.implementedBy(Guard)
    classImplementsOnly(Puppy, IAnimal)
    assert list(implementedBy(Puppy)) == [IAnimal] and not IPet.providedBy(Puppy())
    classImplementsOnly(Puppy)  # nothing at all, and later base declarations do not reach it
    classImplements(Hound, IGuard)
    assert list(implementedBy(Puppy).flattened()) == [Interface] and IGuard.providedBy(Hound())

    # A class's declaration stays the one object its subclasses derive from.
    class Older(Guard):
        pass

    assert IGuard.providedBy(Older()) and not IPet.providedBy(Older())


def _module(name: str, body: str) -> types.ModuleType:
    """A module whose body is ``body``, run with this module's interfaces in reach."""
    module = types.ModuleType(name)
    module.__dict__.update(moduleProvides=moduleProvides, IWorker=IWorker)
    exec(body, module.__dict__)
    return module


def test_a_module_provides_what_its_body_declares():
    module = _module("plugin", "moduleProvides(IWorker)")
    assert IWorker.providedBy(module) and list(directlyProvidedBy(module)) == [IWorker]


def test_a_module_declares_once():
    with pytest.raises(TypeError, match="once"):
        _module("twice", "moduleProvides()\nmoduleProvides()")


def test_module_provides_outside_a_module_body_is_refused():
    def in_function() -> None:
        moduleProvides(IWorker)

    with pytest.raises(TypeError, match="module"):
        in_function()


def test_functions_and_classes_as_providers():
    @provider(IWorker)
    def make_worker() -> object:
        return object()

    @provider(IWorker)
    @implementer(IPet)
    class Kennel:
        pass

    assert IWorker.providedBy(make_worker) and not IWorker.providedBy(make_worker())  # type: ignore[operator]
    assert IWorker.providedBy(Kennel) and not IWorker.providedBy(Kennel()) and IPet.providedBy(Kennel())


# Each way of declaring a class, applied to a fresh one.
CLASS_DECLARATIONS: dict[str, Callable[[type], object]] = {
    "implementer": lambda cls: implementer(IWorker)(cls),
    "implementer_only": lambda cls: implementer_only(IWorker)(cls),
    "classImplements": lambda cls: classImplements(cls, IWorker),
    "classImplementsOnly": lambda cls: classImplementsOnly(cls, IWorker),
}


@pytest.mark.parametrize("declare", CLASS_DECLARATIONS.values(), ids=CLASS_DECLARATIONS)
def test_a_declared_class_carries_what_it_implements_and_provides(declare):
    kennel = type("Kennel", (Dog,), {})
    shed = type("Shed", (kennel,), {})
    declare(kennel)
    own = vars(kennel)
    assert own["__implemented__"] is implementedBy(kennel)
    assert own["__providedBy__"] is vars(Dog)["__providedBy__"]
    # What the class object provides: its own specification, read through it.
    assert kennel.__provides__ is own["__provides__"] is providedBy(kennel)  # type: ignore[attr-defined]
    assert kennel().__provides__ is implementedBy(kennel)
    # A subclass reads none until it is declared itself.
    assert not hasattr(shed, "__provides__") and not hasattr(shed(), "__provides__")
    assert IWorker.providedBy(shed()) and not IWorker.providedBy(shed)
    classImplements(shed, IGuard)
    assert shed.__provides__ is providedBy(shed) is not providedBy(kennel)  # type: ignore[attr-defined]
    assert providedBy(shed()) is implementedBy(shed) and IGuard.providedBy(shed())


def test_the_base_class_form_carries_what_the_decorator_does():
    class Kennel(Implementation, Dog, IWorker):
        pass

    class Shed(Kennel):
        pass

    own = vars(Kennel)
    assert own["__implemented__"] is implementedBy(Kennel) and own["__providedBy__"] is vars(Dog)["__providedBy__"]
    assert Kennel.__provides__ is own["__provides__"] is providedBy(Kennel)  # type: ignore[attr-defined]
    assert not hasattr(Shed, "__provides__") and IWorker.providedBy(Shed())


def test_a_class_keeps_what_it_was_declared_to_provide():
    @implementer(IPet)
    @provider(IWorker)
    class Kennel:
        pass

    classImplements(Kennel, IGuard)
    assert IWorker.providedBy(Kennel) and list(directlyProvidedBy(Kennel)) == [IWorker]


def test_a_declared_class_provides_what_its_metaclass_comes_to_implement():
    class Meta(type):
        pass

    kennel = Meta("Kennel", (), {})
    implementer(IPet)(kennel)
    assert not IGuard.providedBy(kennel)
    classImplements(Meta, IGuard)
    assert not IGuard.providedBy(kennel())
    assert IGuard.providedBy(kennel) and IWorker in providedBy(kennel)


def test_a_proxy_class_removes_its_declarations_to_forward_them():
    IWrapper = InterfaceClass("IWrapper", (Interface,), __module__=__name__)

    @implementer(IWrapper)
    class Proxy:
        def __init__(self, wrapped: object) -> None:
            self.wrapped = wrapped

        def __getattr__(self, name: str) -> Any:
            return getattr(self.wrapped, name)

    assert not IPet.providedBy(Proxy(Dog()))
    del Proxy.__implemented__  # type: ignore[attr-defined]
    del Proxy.__providedBy__  # type: ignore[attr-defined]
    del Proxy.__provides__  # type: ignore[attr-defined]
    dog = Dog()
    alsoProvides(dog, IGuard)
    proxy = Proxy(dog)
    assert IPet.providedBy(proxy) and IGuard.providedBy(proxy) and not IWrapper.providedBy(proxy)
    assert providedBy(proxy) is providedBy(dog)


@implementer(IPet)
class Cat:
    pass


def test_no_longer_providing_what_the_class_declares_is_refused():
    tom = Cat()
    with pytest.raises(ValueError, match="IPet"):
        noLongerProvides(tom, IPet)
    assert "__provides__" not in vars(tom) and IPet.providedBy(tom)


def test_a_refused_no_longer_provides_changes_nothing():
    tom = Cat()
    alsoProvides(tom, IWorker, IAnimal)
    before = tom.__provides__  # type: ignore[attr-defined]
    with pytest.raises(ValueError):
        noLongerProvides(tom, IAnimal)  # IPet, from the class, extends it
    assert tom.__provides__ is before and list(directlyProvidedBy(tom)) == [IWorker, IAnimal]  # type: ignore[attr-defined]
    noLongerProvides(tom, IWorker)
    assert list(directlyProvidedBy(tom)) == [IAnimal]
    noLongerProvides(tom, IGuard)  # never provided: nothing to do
    assert list(directlyProvidedBy(tom)) == [IAnimal]


TOM = Cat()

# Bad input is refused with the argument named, before anything changes.
BAD_DECLARATIONS: list[tuple[str, Callable[[], Any], list[str]]] = [
    ("alsoProvides-int", lambda: alsoProvides(42, IWorker), ["42", "cannot carry declarations"]),
    (
        "directlyProvides-class",
        lambda: directlyProvides(TOM, IWorker, object),  # type: ignore[arg-type]
        ["directlyProvides()", "object"],
    ),
    (
        "alsoProvides-str",
        lambda: alsoProvides(TOM, "IWorker"),  # type: ignore[arg-type]
        ["alsoProvides()", "'IWorker'"],
    ),
    ("implementer-int", lambda: implementer(IPet, 3), ["implementer()", "3"]),  # type: ignore[arg-type]
    ("implementer_only-None", lambda: implementer_only(None), ["implementer_only()", "None"]),  # type: ignore[arg-type]
    ("classImplements-class", lambda: classImplements(Cat, Cat), ["classImplements()", "Cat"]),  # type: ignore[arg-type]
    ("provider-builtin", lambda: provider(len), ["provider()"]),  # type: ignore[arg-type]
    ("noLongerProvides-class", lambda: noLongerProvides(TOM, Cat), ["interface", "Cat"]),  # type: ignore[arg-type]
    ("Declaration-int", lambda: Declaration(IPet, 1), ["Declaration()", "1"]),  # type: ignore[arg-type]
    ("classImplements-int", lambda: classImplements(42, IPet), ["classImplements() cls", "42"]),
    ("implementer-applied-to-int", lambda: implementer(IPet)(42), ["implementer()", "42"]),
    (
        "verifyClass-int",
        lambda: verifyClass(IPet, 42, tentative=True),  # type: ignore[arg-type]
        ["verifyClass() cls", "42"],
    ),
]


@pytest.mark.parametrize(
    ("call", "words"), [row[1:] for row in BAD_DECLARATIONS], ids=[row[0] for row in BAD_DECLARATIONS]
)
def test_bad_input_is_refused_with_the_argument_named(call, words):
    alsoProvides(TOM, IAnimal)
    with pytest.raises(TypeError) as caught:
        call()
    assert all(word in str(caught.value) for word in words)
    assert list(directlyProvidedBy(TOM)) == [IAnimal] and list(implementedBy(Cat)) == [IPet]


def make_dog() -> Dog:
    return Dog()


classImplements(make_dog, IAnimal)


class ITool(Interface):
    size = Attribute("How big.")

    def use(how):
        "Use it."


def _pickled(protocol: int) -> Callable[[Any], Any]:
    def copied(ob: Any) -> Any:
        return pickle.loads(pickle.dumps(ob, protocol))

    return copied


COPIES = [
    *(pytest.param(_pickled(protocol), id=f"pickle-{protocol}") for protocol in range(pickle.HIGHEST_PROTOCOL + 1)),
    pytest.param(copy.deepcopy, id="deepcopy"),
    pytest.param(copy.copy, id="copy"),
]


@pytest.mark.parametrize("copied", COPIES)
def test_interfaces_and_class_declarations_copy_as_themselves(copied):
    for same in (IPet, Interface, implementedBy(Dog), implementedBy(make_dog), implementedBy(int)):
        assert copied(same) is same, same
    assert copied(ITool["use"]) is ITool["use"] and copied(ITool["size"]) is ITool["size"]


@pytest.mark.parametrize("copied", COPIES)
def test_declarations_and_objects_rebuild_from_their_interfaces(copied):
    rex = Dog()
    alsoProvides(rex, IWorker, IGuard)
    declared = copied(directlyProvidedBy(rex))
    assert type(declared) is Declaration and list(declared) == [IWorker, IGuard]
    clone = copied(rex)
    assert clone is not rex and list(directlyProvidedBy(clone)) == [IWorker, IGuard]
    assert list(providedBy(clone)) == list(providedBy(rex)) and IPet.providedBy(clone)


def _local_interface() -> InterfaceClass:
    class ILocal(Interface):
        pass

    return ILocal


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_an_interface_its_module_does_not_hold_cannot_pickle(protocol):
    with pytest.raises(pickle.PicklingError) as caught:
        pickle.dumps(_local_interface(), protocol)
    assert "ILocal" in str(caught.value) and __name__ in str(caught.value)


def test_an_interface_of_a_missing_module_cannot_pickle():
    with pytest.raises(pickle.PicklingError, match=r"no\.such\.module"):
        pickle.dumps(InterfaceClass("IElsewhere", __module__="no.such.module"))


def test_copying_an_interface_needs_no_lookup():
    hidden = _local_interface()
    assert copy.deepcopy(hidden) is hidden
