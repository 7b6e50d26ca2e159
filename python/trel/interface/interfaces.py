"""Interfaces that describe the framework's own objects.

Code that handles interfaces, declarations and registries among other
objects asks these, as it asks any interface::

    from trel.interface.interfaces import IInterface

    def label(ob: object) -> str:
        if IInterface.providedBy(ob):      # an interface, not a class or an instance
            return f"interface {ob.getName()}"
        return repr(ob)

    assert label(IInterface) == "interface IInterface" and label(3) == "3"

What provides each:

- ``IInterface``: every interface, ``Interface`` included; no class, and
  no instance of an ordinary class;
- ``ISpecification``: interfaces and declarations (``IInterface`` and
  ``IDeclaration`` extend it);
- ``IDeclaration``: declarations (``implementedBy(C)``, ``providedBy(ob)``,
  ``Declaration(...)``);
- ``IAttribute`` and ``IMethod``: the descriptions of the names an
  interface describes (``I["name"]``); ``IMethod`` extends ``IAttribute``;
- ``IAdapterRegistry``: adapter registries, and the registries of utilities
  and adapters a component registry is made of;
- ``IComponents``: component registries (``trel.component.Components``).

``IRegistrationEvent``, ``IRegistered`` and ``IUnregistered``, the
interfaces of the events a component registry sends, are found here too:
the very objects of ``trel.component``, imported from there when first
asked for, so importing this module does not import ``trel.component``.
"""

from __future__ import annotations

import importlib
import sys
from collections.abc import Callable, Iterable, Iterator, Sequence
from typing import TYPE_CHECKING, Any

from trel.interface.attribute import Attribute, Method
from trel.interface.declarations import Declaration, classImplements
from trel.interface.interface import InterfaceClass, Specification
from trel.interface.registry import AdapterRegistry

__all__ = [
    "IAdapterRegistry",
    "IAttribute",
    "IComponents",
    "IDeclaration",
    "IInterface",
    "IMethod",
    "IRegistered",
    "IRegistrationEvent",
    "ISpecification",
    "IUnregistered",
]

if TYPE_CHECKING:
    # To a type checker these are interfaces made at run time, as
    # trel.component's event interfaces are: class statements would make
    # their described methods (providedBy, names, ...) hide the interface's
    # own on the interface object.
    IAdapterRegistry: InterfaceClass
    IAttribute: InterfaceClass
    IComponents: InterfaceClass
    IDeclaration: InterfaceClass
    IInterface: InterfaceClass
    IMethod: InterfaceClass
    IRegistered: InterfaceClass
    IRegistrationEvent: InterfaceClass
    ISpecification: InterfaceClass
    IUnregistered: InterfaceClass
else:
    from trel.interface.interface import Interface

    class ISpecification(Interface):
        """A specification: a set of interfaces, each with everything it
        extends, that objects provide and classes implement. Interfaces and
        declarations are specifications.

        ``spec(other)`` asks what ``isOrExtends`` asks."""

        __bases__ = Attribute("The specifications it is built on.")
        __sro__ = Attribute("Itself, then everything it implies, most specific first.")
        __iro__ = Attribute("The interfaces of ``__sro__``.")

        def providedBy(self, ob: object, /) -> bool:
            """Whether ``ob`` provides this specification."""

        def implementedBy(self, cls: object, /) -> bool:
            """Whether instances of the class (or results of the factory)
            ``cls`` provide this specification; TypeError when ``cls`` is
            neither a class nor a callable."""

        def isOrExtends(self, other: object, /) -> bool:
            """Whether this specification is ``other`` or extends it."""

        def extends(self, other: object, strict: bool = True) -> bool:
            """Whether this specification extends ``other``; unless
            ``strict``, being it counts too."""

        def interfaces(self) -> Iterator[Any]:
            """The interfaces it names, in order."""

        def flattened(self) -> Iterator[Any]:
            """Every interface it implies, most specific first."""

        def changed(self, originally_changed: object) -> None:
            """Recompute what it implies after its bases changed (setting
            ``__bases__`` calls it), and what every specification built on
            it implies."""

    class IInterface(ISpecification):
        """An interface: a named specification that describes attributes and
        methods, and adapts.

        Every interface provides it, ``Interface`` too, and nothing else:
        classes and their instances do not, which is how code tells an
        interface from a class.

        ``I(ob)`` and ``I(ob, alternate)`` adapt ``ob``. An interface is a
        read-only mapping of the names it describes, its bases' included:
        ``I["name"]`` (KeyError when not described), ``name in I`` and
        ``iter(I)``. ``I | None`` and ``I | J`` make a ``typing`` union.
        Interfaces hash and compare by module and name, pickle by
        reference, and are their own copies."""

        __name__ = Attribute("The name it was defined with.")

        def getName(self) -> str:
            """The interface's name."""

        def getDoc(self) -> str:
            """Its docstring, without the list of what it describes."""

        def names(self, all: bool = False) -> list[str]:
            """The names it describes; with ``all``, its bases' too."""

        def namesAndDescriptions(self, all: bool = False) -> list[tuple[str, Attribute]]:
            """``(name, description)`` pairs; with ``all``, its bases' too,
            each described by the most specific interface that does."""

        def direct(self, name: str) -> Attribute | None:
            """The interface's own description of ``name``, or None."""

        def getDescriptionFor(self, name: str) -> Attribute:
            """The description of ``name`` (``I[name]``); KeyError when
            neither the interface nor its bases describe it."""

        def queryDescriptionFor(self, name: str, default: object = None) -> Any:
            """The description of ``name``, or ``default``."""

        def get(self, name: str, default: object = None) -> Any:
            """The description of ``name``, or ``default``."""

        def isEqualOrExtendedBy(self, other: object) -> bool:
            """Whether ``other`` is this interface or extends it."""

        def validateInvariants(self, ob: object, errors: list[Any] | None = None) -> None:
            """Run its invariants and its bases' on ``ob``; raise the first
            ``Invalid``, or, given a list as ``errors``, collect every
            failure there and raise one ``Invalid`` at the end."""

        def setTaggedValue(self, key: str, value: object) -> None:
            """Tag the interface with ``value`` under ``key``."""

        def getTaggedValue(self, key: str) -> Any:
            """The value for ``key`` of the interface or its first base
            that has one; KeyError when none has."""

        def queryTaggedValue(self, key: str, default: object = None) -> Any:
            """As ``getTaggedValue``, with ``default`` for none."""

        def getTaggedValueTags(self) -> list[str]:
            """Every key with a value, its own first, then its bases'."""

        def getDirectTaggedValue(self, key: str) -> Any:
            """Its own value for ``key``; KeyError when it has none."""

        def queryDirectTaggedValue(self, key: str, default: object = None) -> Any:
            """Its own value for ``key``, or ``default``."""

        def getDirectTaggedValueTags(self) -> list[str]:
            """The keys of its own tagged values."""

    class IDeclaration(ISpecification):
        """A declaration: the interfaces a class implements
        (``implementedBy``), an object provides (``providedBy``,
        ``directlyProvidedBy``), or any set of them (``Declaration(...)``).
        Every declaration implies ``Interface``.

        ``I in decl`` asks whether it includes ``I``; ``iter(decl)`` gives
        its interfaces; ``decl + I``, ``decl + other`` and ``decl - I``
        make new declarations (``- I`` drops what extends ``I`` too).
        Declarations pickle and deep-copy."""

    class IAttribute(Interface):
        """What an interface says about one name: ``I["name"]``."""

        __name__ = Attribute("The name, once the interface is made.")
        interface = Attribute("The interface that describes it.")

        def getName(self) -> str:
            """The name the interface gives it."""

        def getDoc(self) -> str:
            """What the interface says about it."""

    class IMethod(IAttribute):
        """A method an interface describes, with the calls it accepts (the
        receiver, a first parameter named ``self``, left out).

        Each part of ``getSignatureInfo()`` is an attribute as well, read
        afresh each time."""

        positional = Attribute("The parameters passed by position, in order.")
        positional_only = Attribute("The positional parameters that cannot be passed by keyword.")
        required = Attribute("The positional ones without a default.")
        optional = Attribute("Each parameter with a default, mapped to its default.")
        keyword_only = Attribute("The parameters passed only by keyword.")
        keyword_required = Attribute("The keyword-only parameters without a default.")
        varargs = Attribute("The name of ``*args``, or None.")
        kwargs = Attribute("The name of ``**kw``, or None.")

        def getSignatureInfo(self) -> dict[str, Any]:
            """All of the above in one dict, a new one each time."""

        def getSignatureString(self) -> str:
            """The parameter list as written: ``(a, b=1, *args, **kw)``."""

    class IAdapterRegistry(Interface):
        """Adapters and subscribers registered for specifications, with base
        registries consulted after its own registrations.

        ``required`` is a list or tuple of specifications (a class stands for
        what it implements, None for any object); ``provided`` an interface
        (None for handlers' subscriptions)."""

        __bases__ = Attribute("The registries consulted after its own registrations.")
        ro = Attribute("Itself, then its bases' registries, most specific first.")

        def register(self, required: Sequence[Any], provided: Any, name: str, value: object) -> None:
            """Register ``value`` for ``required``, ``provided`` and ``name``,
            replacing any other; None unregisters."""

        def unregister(self, required: Sequence[Any], provided: Any, name: str = "", value: object = None) -> bool:
            """Remove the registration (only if it is ``value``, when given);
            whether one was removed."""

        def registered(self, required: Sequence[Any], provided: Any, name: str = "") -> Any:
            """What is registered exactly there, bases not consulted; else None."""

        def subscribe(self, required: Sequence[Any], provided: Any, value: object) -> None:
            """Add ``value`` to the subscribers for ``required`` and ``provided``."""

        def unsubscribe(self, required: Sequence[Any], provided: Any, value: object = None) -> bool:
            """Remove ``value`` (every subscriber, when None); whether any was removed."""

        def lookup(self, required: Sequence[Any], provided: Any, name: str = "", default: object = None, /) -> Any:
            """The most specific factory registered for ``required``,
            ``provided`` and ``name``, else ``default``."""

        def lookup1(self, required: Any, provided: Any, name: str = "", default: object = None, /) -> Any:
            """``lookup`` for one required specification."""

        def lookupAll(self, required: Sequence[Any], provided: Any, /) -> Any:
            """Every ``(name, factory)`` that applies, for each name the most specific."""

        def subscriptions(self, required: Sequence[Any], provided: Any, /) -> Any:
            """Every subscriber that applies, most general registrations first."""

        def queryAdapter(self, object: object, provided: Any, name: str = "", default: object = None, /) -> Any:
            """The adapter of ``object`` to ``provided``, else ``default``."""

        def adapter_hook(self, provided: Any, object: object, name: str = "", default: object = None, /) -> Any:
            """``queryAdapter`` in the argument order of ``adapter_hooks``."""

        def queryMultiAdapter(
            self, objects: Sequence[object], provided: Any, name: str = "", default: object = None, /
        ) -> Any:
            """The adapter of several objects at once, else ``default``."""

        def subscribers(self, objects: Sequence[object], provided: Any, /) -> Any:
            """Call every subscriber for what ``objects`` provide; the results
            that are not None."""

        def changed(self, originally_changed: object) -> None:
            """Drop the cached answers of this registry and those built on it."""

    class IComponents(Interface):
        """A registry of components: utilities, adapters, subscription
        adapters and handlers, with base registries consulted after its own
        registrations. When ``provided`` or ``required`` is left out, the
        component's or factory's declarations give it.

        Each registration and unregistration is recorded and announced to
        its handlers with an ``IRegistered`` or ``IUnregistered`` event,
        whose ``object`` is the registration's record; ``event=False``
        makes the change and its record without announcing it. Component
        registries pickle and deep-copy with their registrations, records
        or not."""

        __name__ = Attribute("The name given to it, for reprs.")
        __bases__ = Attribute("The component registries it consults after its own.")
        utilities = Attribute(
            "The adapter registry its utilities are held in. It is live: what is registered through it "
            "is answered at once by the component registry's own queries, with no record and no event."
        )
        adapters = Attribute(
            "The adapter registry its adapters, subscribers and handlers are held in; live as ``utilities`` is."
        )

        def registerUtility(
            self,
            component: object = None,
            provided: Any = None,
            name: str = "",
            factory: Callable[[], object] | None = None,
            *,
            info: str = "",
            event: bool = True,
        ) -> None:
            """Register ``component`` (or what ``factory()`` returns) as the
            utility providing ``provided`` under ``name``. ``None`` with a
            ``provided`` unsets it: queries answer as for no utility."""

        def unregisterUtility(
            self,
            component: object = None,
            provided: Any = None,
            name: str = "",
            factory: Callable[[], object] | None = None,
            *,
            event: bool = True,
        ) -> bool:
            """Remove the utility for ``provided`` and ``name`` (only if it is
            ``component`` or made by ``factory``, when given); whether one was."""

        def queryUtility(self, provided: Any, name: str = "", default: object = None) -> Any:
            """The utility for ``provided`` and ``name``, else ``default``."""

        def getUtility(self, provided: Any, name: str = "") -> Any:
            """The utility for ``provided`` and ``name``; ComponentLookupError
            when there is none."""

        def getUtilitiesFor(self, provided: Any) -> Iterator[tuple[str, Any]]:
            """``(name, utility)`` for each name with a utility for ``provided``."""

        def getAllUtilitiesRegisteredFor(self, provided: Any) -> Iterator[Any]:
            """Every utility registered for ``provided``, hidden ones too."""

        def registeredUtilities(self) -> Iterator[Any]:
            """The records of its utility registrations."""

        def registerAdapter(
            self,
            factory: Callable[..., object],
            required: Iterable[Any] | None = None,
            provided: Any = None,
            name: str = "",
            *,
            info: str = "",
            event: bool = True,
        ) -> None:
            """Register ``factory`` to adapt objects providing ``required`` to
            ``provided`` under ``name``."""

        def unregisterAdapter(
            self,
            factory: Callable[..., object] | None = None,
            required: Iterable[Any] | None = None,
            provided: Any = None,
            name: str = "",
            *,
            event: bool = True,
        ) -> bool:
            """Remove an adapter registration; whether one was removed."""

        def queryAdapter(self, object: object, provided: Any, name: str = "", default: object = None) -> Any:
            """The adapter of ``object`` to ``provided``, else ``default``."""

        def getAdapter(self, object: object, provided: Any, name: str = "") -> Any:
            """The adapter of ``object`` to ``provided``; ComponentLookupError
            when there is none."""

        def queryMultiAdapter(
            self, objects: Sequence[object], provided: Any, name: str = "", default: object = None
        ) -> Any:
            """The adapter of several objects at once, else ``default``."""

        def getMultiAdapter(self, objects: Sequence[object], provided: Any, name: str = "") -> Any:
            """The adapter of several objects at once; ComponentLookupError
            when there is none."""

        def getAdapters(self, objects: Sequence[object], provided: Any) -> Iterator[tuple[str, Any]]:
            """``(name, adapter)`` for each name with an adapter of ``objects``."""

        def registeredAdapters(self) -> Iterator[Any]:
            """The records of its adapter registrations."""

        def registerSubscriptionAdapter(
            self,
            factory: Callable[..., object],
            required: Iterable[Any] | None = None,
            provided: Any = None,
            *,
            info: str = "",
            order: Any = None,
            event: bool = True,
        ) -> None:
            """Add ``factory`` to the subscription adapters for ``required``
            and ``provided``."""

        def unregisterSubscriptionAdapter(
            self,
            factory: Callable[..., object] | None = None,
            required: Iterable[Any] | None = None,
            provided: Any = None,
            *,
            event: bool = True,
        ) -> bool:
            """Remove subscription adapters; whether any was removed."""

        def subscribers(self, objects: Sequence[object], provided: Any) -> list[Any]:
            """Call every subscription adapter for what ``objects`` provide;
            the results that are not None. With ``provided`` None, call the
            handlers for them instead, as ``handle`` does, and give ``[]``."""

        def registeredSubscriptionAdapters(self) -> Iterator[Any]:
            """The records of its subscription adapter registrations."""

        def registerHandler(
            self,
            handler: Callable[..., object],
            required: Iterable[Any] | None = None,
            *,
            info: str = "",
            order: Any = None,
            event: bool = True,
        ) -> None:
            """Have ``handle`` call ``handler`` for objects providing ``required``."""

        def unregisterHandler(
            self,
            handler: Callable[..., object] | None = None,
            required: Iterable[Any] | None = None,
            *,
            event: bool = True,
        ) -> bool:
            """Remove handlers; whether any was removed."""

        def handle(self, *objects: object) -> None:
            """Call every handler registered for what ``objects`` provide."""

        def registeredHandlers(self) -> Iterator[Any]:
            """The records of its handler registrations."""


# The framework's objects provide them. Declared here, so that nothing is
# declared (and nothing made) until these interfaces can be asked about.
classImplements(Specification, ISpecification)
classImplements(InterfaceClass, IInterface)
classImplements(Declaration, IDeclaration)
classImplements(Attribute, IAttribute)
classImplements(Method, IMethod)
classImplements(AdapterRegistry, IAdapterRegistry)


def _declare_components() -> None:
    """Declare what component registries provide, once both this module
    and ``trel.component.registry`` are loaded: each calls this at its end,
    whichever comes first finds the other not ready and the second
    declares (the declaration is made once)."""
    registry = sys.modules.get("trel.component.registry")
    components = getattr(registry, "Components", None)
    if components is not None and not IComponents.implementedBy(components):
        classImplements(components, IComponents)


_declare_components()

# Found in trel.component, imported on first use.
_COMPONENT_EVENTS = ("IRegistered", "IRegistrationEvent", "IUnregistered")


def __getattr__(name: str) -> object:
    if name not in _COMPONENT_EVENTS:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module("trel.component.events"), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_COMPONENT_EVENTS))
