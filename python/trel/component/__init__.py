"""Components: utilities, adapters, subscribers and handlers, looked up by
interface and name, in registries that inherit from one another.

A plugin or service architecture registers its components once and looks
them up everywhere else::

    from trel.component import Components
    from trel.interface import Interface, implementer

    class IStorage(Interface):
        pass

    @implementer(IStorage)
    class MemoryStorage:
        pass

    site = Components("site")
    site.registerUtility(MemoryStorage())
    storage = site.getUtility(IStorage)

``global_registry`` is the application's registry; ``getUtility``,
``queryAdapter``, ``provideUtility`` and the other module-level functions use
it, or the registry a ``registry_scope`` block has chosen (``carry_scope``
takes that choice into other threads). Importing this package also makes
interfaces adapt through that registry: ``IFoo(ob)`` finds the adapters
registered there.

``load_plugins(group)`` registers the plugins that installed distributions
offer as entry points of ``group``; ``ahandle`` and ``asubscribers`` await
the handlers and subscription adapters that are ``async``.

Every ``register*`` and ``unregister*`` method of ``Components`` takes
``event=False`` to make its change without announcing it;
``registerUtility(None, provided)`` records an unset utility;
``subscribers(objects, None)`` runs the handlers; a registry's
``utilities`` and ``adapters`` are live parts that code may change
directly; and ``registry_scope`` and ``carry_scope`` reach the bodies of
``async def`` and generator functions, across every ``await`` and ``yield``.
"""

from trel.component.declarations import adapter_for
from trel.component.errors import ComponentLookupError
from trel.component.events import (
    IRegistered,
    IRegistrationEvent,
    IUnregistered,
    Registered,
    RegistrationEvent,
    Unregistered,
)
from trel.component.globalregistry import (
    ahandle,
    asubscribers,
    carry_scope,
    current_registry,
    getAdapter,
    getAdapters,
    getMultiAdapter,
    getUtilitiesFor,
    getUtility,
    global_registry,
    handle,
    provideAdapter,
    provideHandler,
    provideSubscriptionAdapter,
    provideUtility,
    queryAdapter,
    queryMultiAdapter,
    queryUtility,
    registry_scope,
    subscribers,
)
from trel.component.plugins import PluginError, PluginLoad, PluginWarning, load_plugins
from trel.component.registrations import (
    AdapterRegistration,
    HandlerRegistration,
    SubscriptionRegistration,
    UtilityRegistration,
)
from trel.component.registry import Components
from trel.interface._typing_names import TYPE_CHECKING

if TYPE_CHECKING:
    # What __getattr__ below imports on first use, as the checker sees it.
    from trel.component.explain import RegistrationRow, format_registrations, registrations
else:
    # The function ``registrations`` takes the package attribute that the
    # submodule of registration records had (the submodule is still imported
    # by its full name): __getattr__ finds it once this name is gone.
    del registrations

# Listing registrations needs dataclasses, which imports inspect: loaded on
# first use, so that importing the package stays cheap for a plugin host.
_EXPLAIN = frozenset({"RegistrationRow", "format_registrations", "registrations"})

__all__ = [
    "AdapterRegistration",
    "ComponentLookupError",
    "Components",
    "HandlerRegistration",
    "IRegistered",
    "IRegistrationEvent",
    "IUnregistered",
    "PluginError",
    "PluginLoad",
    "PluginWarning",
    "Registered",
    "RegistrationEvent",
    "RegistrationRow",
    "SubscriptionRegistration",
    "Unregistered",
    "UtilityRegistration",
    "adapter_for",
    "ahandle",
    "asubscribers",
    "carry_scope",
    "current_registry",
    "format_registrations",
    "getAdapter",
    "getAdapters",
    "getMultiAdapter",
    "getUtilitiesFor",
    "getUtility",
    "global_registry",
    "handle",
    "load_plugins",
    "provideAdapter",
    "provideHandler",
    "provideSubscriptionAdapter",
    "provideUtility",
    "queryAdapter",
    "queryMultiAdapter",
    "queryUtility",
    "registrations",
    "registry_scope",
    "subscribers",
]


def __getattr__(name: str) -> object:
    if name not in _EXPLAIN:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    from trel.component import explain

    value = getattr(explain, name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | _EXPLAIN)
