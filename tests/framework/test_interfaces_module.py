"""The interfaces of the framework's own objects (trel.interface.interfaces):
what provides each, that each documents its objects truthfully, and code
that routes on them."""

from __future__ import annotations

from collections.abc import Callable

import pytest

import trel.component.events
import trel.interface.interfaces
from trel.component import Components, global_registry
from trel.interface import (
    AdapterRegistry,
    Attribute,
    Declaration,
    Interface,
    InterfaceClass,
    VerifyingAdapterRegistry,
    alsoProvides,
    directlyProvidedBy,
    implementedBy,
    implementer,
    providedBy,
    verifyObject,
)
from trel.interface.interfaces import (
    IAdapterRegistry,
    IAttribute,
    IComponents,
    IDeclaration,
    IInterface,
    IMethod,
    ISpecification,
)


class IGreeter(Interface):
    title = Attribute("How it is addressed.")

    def greet(self, name: str) -> str: ...


@implementer(IGreeter)
class Greeter:
    title = "host"

    def greet(self, name: str) -> str:
        return name


class Plain:
    pass


# What each kind of object is, made afresh for each test.
OBJECTS: dict[str, Callable[[], object]] = {
    "Interface": lambda: Interface,
    "class-statement interface": lambda: IGreeter,
    "interface made by a call": lambda: InterfaceClass("IMade"),
    "IInterface itself": lambda: IInterface,
    "implementedBy": lambda: implementedBy(Greeter),
    "providedBy": lambda: providedBy(Greeter()),
    "directlyProvidedBy": lambda: directlyProvidedBy(Greeter()),
    "Declaration": lambda: Declaration(IGreeter),
    "attribute": lambda: IGreeter["title"],
    "method": lambda: IGreeter["greet"],
    "AdapterRegistry": AdapterRegistry,
    "VerifyingAdapterRegistry": VerifyingAdapterRegistry,
    "a component registry's utilities": lambda: Components().utilities,
    "Components": Components,
    "global_registry": lambda: global_registry,
    "class": lambda: Greeter,
    "instance": Greeter,
    "plain class": lambda: Plain,
    "plain instance": Plain,
    "InterfaceClass": lambda: InterfaceClass,
}

INTERFACES = {
    "IInterface": IInterface,
    "ISpecification": ISpecification,
    "IDeclaration": IDeclaration,
    "IAttribute": IAttribute,
    "IMethod": IMethod,
    "IAdapterRegistry": IAdapterRegistry,
    "IComponents": IComponents,
}

# The interfaces each object provides; it provides none of the others.
PROVIDES = {
    "Interface": {"IInterface", "ISpecification"},
    "class-statement interface": {"IInterface", "ISpecification"},
    "interface made by a call": {"IInterface", "ISpecification"},
    "IInterface itself": {"IInterface", "ISpecification"},
    "implementedBy": {"IDeclaration", "ISpecification"},
    "providedBy": {"IDeclaration", "ISpecification"},
    "directlyProvidedBy": {"IDeclaration", "ISpecification"},
    "Declaration": {"IDeclaration", "ISpecification"},
    "attribute": {"IAttribute"},
    "method": {"IMethod", "IAttribute"},
    "AdapterRegistry": {"IAdapterRegistry"},
    "VerifyingAdapterRegistry": {"IAdapterRegistry"},
    "a component registry's utilities": {"IAdapterRegistry"},
    "Components": {"IComponents"},
    "global_registry": {"IComponents"},
    "class": set(),
    "instance": set(),
    "plain class": set(),
    "plain instance": set(),
    "InterfaceClass": set(),  # the class of interfaces is no interface
}


@pytest.mark.parametrize("what", OBJECTS)
def test_what_each_object_provides(what):
    ob = OBJECTS[what]()
    provided = {name for name, interface in INTERFACES.items() if interface.providedBy(ob)}
    assert provided == PROVIDES[what]


@pytest.mark.parametrize("what", [what for what, provided in PROVIDES.items() if provided])
def test_each_object_has_the_api_its_interfaces_document(what):
    ob = OBJECTS[what]()
    for name in PROVIDES[what]:
        assert verifyObject(INTERFACES[name], ob)


def test_the_interfaces_extend_as_their_objects_do():
    assert IInterface.extends(ISpecification) and IDeclaration.extends(ISpecification)
    assert IMethod.extends(IAttribute) and not IInterface.extends(IDeclaration)
    assert all(IInterface.providedBy(interface) for interface in INTERFACES.values())


def test_an_interface_that_provides_more_still_provides_iinterface():
    class IContentType(Interface):
        pass

    class IDocument(Interface):
        pass

    alsoProvides(IDocument, IContentType)
    assert IContentType.providedBy(IDocument) and IInterface.providedBy(IDocument)
    assert not IContentType.providedBy(IGreeter)


def test_code_routes_interfaces_apart_from_classes():
    registry = AdapterRegistry()
    registry.register([IInterface], IGreeter, "", lambda interface: f"interface {interface.getName()}")
    registry.register([None], IGreeter, "", lambda ob: f"object {ob!r:.8}")
    assert registry.queryAdapter(IGreeter, IGreeter) == "interface IGreeter"
    assert registry.queryAdapter(Interface, IGreeter) == "interface Interface"
    assert registry.queryAdapter(Plain, IGreeter) == "object <class '"


@pytest.mark.parametrize("name", ["IRegistrationEvent", "IRegistered", "IUnregistered"])
def test_the_registration_events_interfaces_are_the_component_layer_s(name):
    assert getattr(trel.interface.interfaces, name) is getattr(trel.component.events, name)
    assert name in trel.interface.interfaces.__all__ and name in dir(trel.interface.interfaces)


def test_a_name_the_module_does_not_have_is_an_attribute_error():
    with pytest.raises(AttributeError, match="IUnknown"):
        trel.interface.interfaces.IUnknown
