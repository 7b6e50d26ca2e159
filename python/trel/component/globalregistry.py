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
choice there. On a coroutine function or a generator function, both
``registry_scope`` (as a decorator) and ``carry_scope`` reach the body:
it runs, across its ``await`` and ``yield``, in a context of its own.

Importing this module puts one hook in ``adapter_hooks``, so calling an
interface (``IFoo(ob)``) adapts through the current registry.
"""

from __future__ import annotations

import contextvars
import functools
from collections.abc import AsyncGenerator, Callable, Coroutine, Generator, Iterable, Iterator, Sequence
from contextlib import ContextDecorator
from types import FunctionType, MethodType, TracebackType

from trel.component.declarations import Required
from trel.component.ordering import Order
from trel.component.registry import Components
from trel.interface import InterfaceClass, adapter_hooks
from trel.interface._typing_names import TYPE_CHECKING, Any, TypeVar, cast, overload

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

    def __call__(self, function: Callable[_P, _T]) -> Callable[_P, _T]:  # type: ignore[override]
        # A coroutine function's or a generator function's call only makes
        # the coroutine or generator: its body runs later, step by step,
        # each step in whatever context resumes it. Such a body runs in a
        # context of its own instead, where the registry is current.
        components = self.components
        if not isinstance(components, Components):
            raise TypeError(f"components must be a Components, not {type(components).__name__} {components!r}")
        if not _suspends(function):
            return super().__call__(function)

        def scoped() -> contextvars.Context:
            context = contextvars.copy_context()
            context.run(_current.set, components)
            return context

        return cast("Callable[_P, _T]", _in_context(function, scoped))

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
    call of the decorated function. The body of an ``async def``, of a
    generator function or of an async generator function runs when it is
    awaited or iterated, a step at a time: it runs in a context of its own,
    made at the call, where ``components`` is current across every
    ``await`` and ``yield``, while the code that drives it (the caller
    iterating a generator, other tasks) keeps its own registry::

        from trel.component import Components, current_registry, registry_scope

        trial = Components("trial")

        @registry_scope(trial)
        def registries():
            yield current_registry()
            yield current_registry()

        steps = registries()
        assert next(steps) is trial and current_registry() is not trial
        assert next(steps) is trial
    """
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
    stays within its call. For an ``async def``, a generator function or
    an async generator function, the call's copy is where the body runs,
    every step of it, across each ``await`` and ``yield``, whoever awaits
    or iterates it."""
    if not callable(function):
        raise TypeError(f"function must be callable, not {type(function).__name__} {function!r}")
    context = contextvars.copy_context()
    if _suspends(function):
        return cast("Callable[_P, _T]", _in_context(function, context.copy))

    @functools.wraps(function)
    def carried(*args: _P.args, **kwargs: _P.kwargs) -> _T:
        return context.copy().run(function, *args, **kwargs)

    return carried


# -- bodies that suspend ------------------------------------------------------
#
# A coroutine, a generator or an async generator runs its body a step at a
# time, each step in the context of the code that resumes it (the task that
# awaits it, the loop that iterates it). To keep a registry current across
# every ``await`` and ``yield`` of the body, and only there, each step is
# run in a context that belongs to the body: made when the function is
# called, and kept for as long as the body lives. What the body changes in
# it (a ``registry_scope`` it enters, say) lasts across its steps and stays
# out of the code that drives it.


# The code flags that mark a body that runs later, as inspect tests them
# (inspect itself is not loaded at start-up).
_GENERATOR, _COROUTINE, _ASYNC_GENERATOR = 0x20, 0x80, 0x200


def _body_flags(function: object) -> int:
    """The code flags of the function that calling ``function`` runs,
    through partials and bound methods; 0 for anything else."""
    while True:
        if isinstance(function, functools.partial):
            function = function.func
        elif isinstance(function, MethodType):
            function = function.__func__
        else:
            break
    return function.__code__.co_flags if isinstance(function, FunctionType) else 0


def _suspends(function: object) -> bool:
    """Whether calling ``function`` makes a body that runs later: a
    coroutine function, a generator function or an async generator
    function (or a partial or a bound method of one)."""
    return bool(_body_flags(function) & (_GENERATOR | _COROUTINE | _ASYNC_GENERATOR))


def _stepped(context: contextvars.Context, body: Any) -> Generator[Any, Any, Any]:
    """Drive ``body`` (a generator, a coroutine or another awaitable's
    iterator) through every step, each run in ``context``; yields what it
    yields, passes in what is sent or thrown, and returns what it returns."""
    send: Any = body.send
    value: Any = None
    while True:
        try:
            yielded = context.run(send, value)
        except StopIteration as stop:
            return stop.value
        send = body.send
        try:
            value = yield yielded
        except GeneratorExit:
            context.run(body.close)
            raise
        except BaseException as error:
            send, value = body.throw, error


class _InContext:
    """An awaitable that awaits ``body`` with each of its steps run in
    ``context``."""

    __slots__ = ("body", "context")

    def __init__(self, context: contextvars.Context, body: Any) -> None:
        self.context, self.body = context, body

    def __await__(self) -> Generator[Any, Any, Any]:
        return _stepped(self.context, self.body.__await__())


def _in_context(function: Callable[..., Any], make: Callable[[], contextvars.Context]) -> Any:
    """``function`` (which ``_suspends``), made to run its body in the
    context ``make()`` gives at each call."""
    if _body_flags(function) & _ASYNC_GENERATOR:

        @functools.wraps(function)
        async def agen(*args: Any, **kwargs: Any) -> AsyncGenerator[Any, Any]:
            context = make()
            body = context.run(function, *args, **kwargs)
            step: Any = body.asend(None)
            while True:
                try:
                    value = await _InContext(context, step)
                except StopAsyncIteration:
                    return
                try:
                    sent = yield value
                except GeneratorExit:
                    await _InContext(context, body.aclose())
                    raise
                except BaseException as error:
                    step = body.athrow(error)
                else:
                    step = body.asend(sent)

        return agen
    if _body_flags(function) & _COROUTINE:

        @functools.wraps(function)
        async def coroutine(*args: Any, **kwargs: Any) -> Any:
            context = make()
            return await _InContext(context, context.run(function, *args, **kwargs))

        return coroutine

    @functools.wraps(function)
    def generator(*args: Any, **kwargs: Any) -> Generator[Any, Any, Any]:
        context = make()
        return (yield from _stepped(context, context.run(function, *args, **kwargs)))

    return generator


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
def subscribers(objects: Sequence[object], provided: InterfaceClass | None) -> list[Any]: ...
def subscribers(objects: Sequence[object], provided: InterfaceClass | None) -> list[Any]:
    """The current registry's ``subscribers`` (``provided`` None: its handlers)."""
    return _current_get().subscribers(objects, provided)


def asubscribers(objects: Sequence[object], provided: InterfaceClass | None) -> Coroutine[Any, Any, list[Any]]:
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
