"""The global registry, the functions that query the current registry, and
``registry_scope`` to change which registry that is.

``global_registry`` is the registry an application configures at start-up.
The module-level functions (``getUtility``, ``provideAdapter`` and the rest)
use the *current* registry: the global one, unless a ``registry_scope``
block has chosen another. The choice lives in a context variable, so each
thread starts from the global registry and each ``asyncio`` task keeps the
choice of the code that created it (``asyncio.to_thread`` too). A thread
started by hand, a ``ThreadPoolExecutor`` or ``loop.run_in_executor`` runs
in a context of its own: ``carry_scope(function)`` is what takes the
choice there.

Importing this module puts one hook in ``adapter_hooks``, so calling an
interface (``IFoo(ob)``) adapts through the current registry.
"""

from __future__ import annotations

import contextvars
import functools
from collections.abc import Callable, Coroutine, Iterable, Iterator, Sequence
from contextlib import ContextDecorator
from types import TracebackType

from trel.component.declarations import Required
from trel.component.ordering import Order
from trel.component.registry import Components
from trel.interface import InterfaceClass, adapter_hooks
from trel.interface._typing_names import TYPE_CHECKING, Any, TypeVar, overload

if TYPE_CHECKING:
    from typing_extensions import ParamSpec

    from trel.interface import Interface

    _P = ParamSpec("_P")

# Queries are typed by the interface asked for: what provides it.
_I = TypeVar("_I", bound="Interface")
_T = TypeVar("_T")

__all__ = [
    "ahandle",
    "asubscribers",
    "carry_scope",
    "current_registry",
    "getAdapter",
    "getAdapters",
    "getMultiAdapter",
    "getUtilitiesFor",
    "getUtility",
    "global_registry",
    "handle",
    "provideAdapter",
    "provideHandler",
    "provideSubscriptionAdapter",
    "provideUtility",
    "queryAdapter",
    "queryMultiAdapter",
    "queryUtility",
    "registry_scope",
    "subscribers",
]

_MISSING: Any = object()


class GlobalComponents(Components):
    """The one global registry: it pickles as a reference to
    ``trel.component.globalregistry.global_registry``, so registries built
    on it stay built on it after a round trip."""

    def __reduce__(self) -> str:  # type: ignore[override]
        return "global_registry"


global_registry = GlobalComponents("global")

_current: contextvars.ContextVar[Components] = contextvars.ContextVar(
    "trel.component.current_registry", default=global_registry
)
_current_get = _current.get


def current_registry() -> Components:
    """The registry the module-level functions use here: the one chosen by
    the innermost ``registry_scope`` of this thread or task, or else
    ``global_registry``."""
    return _current_get()


class _RegistryScope(ContextDecorator):
    """A ``registry_scope``: entering it makes its registry the current one
    in the entering context, leaving it restores the one before."""

    def __init__(self, components: Components) -> None:
        self.components = components
        self._token: contextvars.Token[Components] | None = None

    def _recreate_cm(self) -> _RegistryScope:
        # Used as a decorator, each call enters a scope of its own.
        return type(self)(self.components)

    def __enter__(self) -> Components:
        components = self.components
        if not isinstance(components, Components):
            raise TypeError(f"components must be a Components, not {type(components).__name__} {components!r}")
        if self._token is not None:
            raise RuntimeError(f"this registry scope of {components!r} is already entered")
        self._token = _current.set(components)
        return components

    def __exit__(
        self, kind: type[BaseException] | None, error: BaseException | None, traceback: TracebackType | None
    ) -> None:
        token = self._token
        if token is None:
            raise RuntimeError(f"this registry scope of {self.components!r} is not entered")
        try:
            _current.reset(token)
        except ValueError as mismatch:
            # Another thread, task or context: its current registry is not
            # this scope's to restore. The scope stays entered, so leaving
            # it where it was entered still works.
            raise RuntimeError(
                f"a registry scope must be left where it was entered: the scope of {self.components!r} was entered "
                "in another thread, task or context than the one leaving it"
            ) from mismatch
        self._token = None


def registry_scope(components: Components) -> _RegistryScope:
    """Make ``components`` the current registry for the ``with`` block (in
    this thread or task only); the ``as`` target is ``components``.

    The block must end in the context it started in: leaving it from
    another thread or task raises a RuntimeError and leaves the scope
    entered. Used as a decorator, it makes ``components`` current for each
    call of the decorated function."""
    return _RegistryScope(components)


def carry_scope(function: Callable[_P, _T]) -> Callable[_P, _T]:
    """``function``, made to run with the registry scope that is current
    here, wherever it is called later: in a ``threading.Thread``, through
    ``ThreadPoolExecutor.submit`` or ``loop.run_in_executor``. Arguments
    pass through, and so does the result::

        from concurrent.futures import ThreadPoolExecutor
        from trel.component import Components, carry_scope, current_registry, registry_scope

        trial = Components("trial")
        with registry_scope(trial), ThreadPoolExecutor() as pool:
            assert pool.submit(current_registry).result() is not trial
            assert pool.submit(carry_scope(current_registry)).result() is trial

    What is carried is a copy of the whole ``contextvars`` context taken
    now, and each call runs in a copy of its own of that copy, so the
    function may run in several threads at once and a scope it enters
    stays within its call."""
    if not callable(function):
        raise TypeError(f"function must be callable, not {type(function).__name__} {function!r}")
    context = contextvars.copy_context()

    @functools.wraps(function)
    def carried(*args: _P.args, **kwargs: _P.kwargs) -> _T:
        return context.copy().run(function, *args, **kwargs)

    return carried


@overload
def getUtility(provided: type[_I], name: str = "") -> _I: ...
@overload
def getUtility(provided: InterfaceClass, name: str = "") -> Any: ...
def getUtility(provided: InterfaceClass, name: str = "") -> Any:
    """The current registry's ``getUtility``."""
    registry = _current_get()
    try:
        return registry._utility_cache[name][provided]
    except (KeyError, TypeError):  # the method finds it, or raises clearly
        return registry.getUtility(provided, name)


@overload
def queryUtility(provided: type[_I], name: str = "") -> _I | None: ...
@overload
def queryUtility(provided: type[_I], name: str, default: _T) -> _I | _T: ...
@overload
def queryUtility(provided: type[_I], name: str = "", *, default: _T) -> _I | _T: ...
@overload
def queryUtility(provided: InterfaceClass, name: str = "", default: object = None) -> Any: ...
def queryUtility(provided: InterfaceClass, name: str = "", default: object = None) -> Any:
    """The current registry's ``queryUtility``."""
    registry = _current_get()
    try:
        return registry._utility_cache[name][provided]
    except (KeyError, TypeError):
        return registry.queryUtility(provided, name, default)


@overload
def getAdapter(object: object, provided: type[_I], name: str = "") -> _I: ...
@overload
def getAdapter(object: object, provided: InterfaceClass, name: str = "") -> Any: ...
def getAdapter(object: object, provided: InterfaceClass, name: str = "") -> Any:
    """The current registry's ``getAdapter``."""
    return _current_get().getAdapter(object, provided, name)


@overload
def queryAdapter(object: object, provided: type[_I], name: str = "") -> _I | None: ...
@overload
def queryAdapter(object: object, provided: type[_I], name: str, default: _T) -> _I | _T: ...
@overload
def queryAdapter(object: object, provided: type[_I], name: str = "", *, default: _T) -> _I | _T: ...
@overload
def queryAdapter(object: object, provided: InterfaceClass, name: str = "", default: object = None) -> Any: ...
def queryAdapter(object: object, provided: InterfaceClass, name: str = "", default: object = None) -> Any:
    """The current registry's ``queryAdapter``."""
    return _current_get().queryAdapter(object, provided, name, default)


@overload
def getMultiAdapter(objects: Sequence[object], provided: type[_I], name: str = "") -> _I: ...
@overload
def getMultiAdapter(objects: Sequence[object], provided: InterfaceClass, name: str = "") -> Any: ...
def getMultiAdapter(objects: Sequence[object], provided: InterfaceClass, name: str = "") -> Any:
    """The current registry's ``getMultiAdapter``."""
    return _current_get().getMultiAdapter(objects, provided, name)


@overload
def queryMultiAdapter(objects: Sequence[object], provided: type[_I], name: str = "") -> _I | None: ...
@overload
def queryMultiAdapter(objects: Sequence[object], provided: type[_I], name: str, default: _T) -> _I | _T: ...
@overload
def queryMultiAdapter(objects: Sequence[object], provided: type[_I], name: str = "", *, default: _T) -> _I | _T: ...
@overload
def queryMultiAdapter(
    objects: Sequence[object], provided: InterfaceClass, name: str = "", default: object = None
) -> Any: ...
def queryMultiAdapter(
    objects: Sequence[object], provided: InterfaceClass, name: str = "", default: object = None
) -> Any:
    """The current registry's ``queryMultiAdapter``."""
    return _current_get().queryMultiAdapter(objects, provided, name, default)


@overload
def subscribers(objects: Sequence[object], provided: type[_I]) -> list[_I]: ...
@overload
def subscribers(objects: Sequence[object], provided: InterfaceClass) -> list[Any]: ...
def subscribers(objects: Sequence[object], provided: InterfaceClass) -> list[Any]:
    """The current registry's ``subscribers``."""
    return _current_get().subscribers(objects, provided)


def asubscribers(objects: Sequence[object], provided: InterfaceClass) -> Coroutine[Any, Any, list[Any]]:
    """The current registry's ``asubscribers`` (the registry current when
    it is called, not when it is awaited)."""
    return _current_get().asubscribers(objects, provided)


def handle(*objects: object) -> None:
    """The current registry's ``handle``."""
    _current_get().handle(*objects)


def ahandle(*objects: object) -> Coroutine[Any, Any, None]:
    """The current registry's ``ahandle``: ``await ahandle(event)`` runs the
    handlers for ``event``, awaiting those that are async. The registry is
    the one current when it is called, not when it is awaited."""
    return _current_get().ahandle(*objects)


def getUtilitiesFor(provided: InterfaceClass) -> Iterator[tuple[str, Any]]:
    """The current registry's ``getUtilitiesFor``."""
    return _current_get().getUtilitiesFor(provided)


def getAdapters(objects: Sequence[object], provided: InterfaceClass) -> Iterator[tuple[str, Any]]:
    """The current registry's ``getAdapters``."""
    return _current_get().getAdapters(objects, provided)


def provideUtility(
    component: object = None,
    provided: InterfaceClass | None = None,
    name: str = "",
    factory: Callable[[], object] | None = None,
    *,
    info: str = "",
) -> None:
    """Register a utility in the current registry (see ``registerUtility``)."""
    _current_get().registerUtility(component, provided, name, factory, info=info)


def provideAdapter(
    factory: Callable[..., object],
    required: Iterable[Required] | None = None,
    provided: InterfaceClass | None = None,
    name: str = "",
    *,
    info: str = "",
) -> None:
    """Register an adapter in the current registry (see ``registerAdapter``)."""
    _current_get().registerAdapter(factory, required, provided, name, info=info)


def provideSubscriptionAdapter(
    factory: Callable[..., object],
    required: Iterable[Required] | None = None,
    provided: InterfaceClass | None = None,
    *,
    info: str = "",
    order: Order = None,
) -> None:
    """Register a subscription adapter in the current registry (see
    ``registerSubscriptionAdapter``)."""
    _current_get().registerSubscriptionAdapter(factory, required, provided, info=info, order=order)


def provideHandler(
    handler: Callable[..., object],
    required: Iterable[Required] | None = None,
    *,
    info: str = "",
    order: Order = None,
) -> None:
    """Register a handler in the current registry (see ``registerHandler``)."""
    _current_get().registerHandler(handler, required, info=info, order=order)


def _adapt_through_current_registry(provided: object, ob: object) -> Any:
    """The adapter hook: adapts ``ob`` to ``provided`` with the current
    registry's adapters, or returns None."""
    return _current_get()._query_adapter(ob, provided)


# Marks the hook, so that loading this module again replaces it instead of
# adding a second one.
_HOOK_MARK = "_trel_component_hook"
setattr(_adapt_through_current_registry, _HOOK_MARK, True)


def _install_hook() -> None:
    for i, hook in enumerate(adapter_hooks):
        if getattr(hook, _HOOK_MARK, False):
            adapter_hooks[i] = _adapt_through_current_registry
            return
    adapter_hooks.append(_adapt_through_current_registry)


_install_hook()
