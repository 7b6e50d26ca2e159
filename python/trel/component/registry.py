"""``Components``: a registry of utilities, adapters, subscribers and handlers.

A ``Components`` keeps two adapter registries: ``utilities`` (components
registered for no required specification) and ``adapters`` (adapters,
subscription adapters and handlers), each built on the matching registries
of its bases, so a query consults the registry and then its bases in
resolution order, and sees every later change to a base at once. Beside
them it keeps one record per registration, which is what the
``registered*`` methods yield, what events carry and what pickling saves.

Registrations take the graph lock (``trel.interface._graph``), so several
threads may register at once; queries answered from a cache take none. A
change is made whole, or, when it fails, not at all: the registration and
its record go in and out together. It is made before ``handle`` announces
it with a ``Registered`` or ``Unregistered`` event; a handler that raises
does not undo the change it was told about.

The two adapter registries are live parts of the registry: code may
register, unregister and query on them directly, as on any
``AdapterRegistry``, and the registry's own queries see such a change at
once. A change made through a part sends no event and makes no record; a
record whose registration it replaces or removes is taken out with it, so
the records list what the registry's methods registered and the parts
still hold. Pickles and deep copies carry the parts' own registrations
too.

``handle`` and ``subscribers`` call plain functions; a handler or
subscription adapter that returns an awaitable (an ``async def``) is for
``ahandle`` and ``asubscribers``, which await it, and the plain calls
refuse it with a TypeError rather than drop it.
"""

from __future__ import annotations

import copy
import sys
import threading
from collections.abc import Callable, Coroutine, Iterable, Iterator, Sequence

from trel.component._awaitable import isawaitable
from trel.component._record_table import RecordTable
from trel.component.declarations import (
    Required,
    check_interface,
    check_string,
    normalize_required,
    provided_by_component,
    provided_by_factory,
    required_for,
)
from trel.component.errors import ComponentLookupError
from trel.component.events import Registered, Unregistered
from trel.component.ordering import Order, Ordered, arrange, check_order
from trel.component.registrations import (
    AdapterRegistration,
    HandlerRegistration,
    SubscriptionRegistration,
    UtilityRegistration,
)
from trel.interface import AdapterRegistry, InterfaceClass, Specification, providedBy
from trel.interface._graph import graph_lock
from trel.interface._typing_names import TYPE_CHECKING, Any, Generic, SupportsIndex, TypeVar, Union, cast, overload
from trel.interface.registry import _as_interface, _required

if TYPE_CHECKING:
    from trel.interface import Interface
    from trel.interface.explain import Explanation, Kind

# Queries are typed by the interface asked for: what provides it.
_I = TypeVar("_I", bound="Interface")
_T = TypeVar("_T")

__all__ = ["Components"]

_MISSING: Any = object()
_R = TypeVar("_R", SubscriptionRegistration, HandlerRegistration)
_Record = Union[UtilityRegistration, AdapterRegistration, SubscriptionRegistration, HandlerRegistration]

# Whether any registry holds a registration with an order; until one does,
# the answers of subscription queries need no arranging.
_arranging = False


def _subscribed(record: SubscriptionRegistration | HandlerRegistration) -> object:
    """What the adapter registry holds for ``record``: the callable itself,
    or a wrapper saying where it runs."""
    global _arranging
    if record.order is None:
        return record.value
    _arranging = True
    return Ordered(record.value, record.order)


def _label(ob: object) -> str:
    module = getattr(ob, "__module__", None)
    name = getattr(ob, "__qualname__", None)
    return f"{module}.{name}" if module and name else repr(ob)


def _refuse_awaitable(kind: str, called: object, result: object, use: str) -> None:
    """Raise the TypeError for ``called`` having returned an awaitable,
    which a plain call cannot await; a coroutine is closed first, so it
    is not reported as never awaited."""
    if isinstance(result, Coroutine):
        result.close()
    raise TypeError(
        f"{kind} {_label(called)} returned an awaitable ({type(result).__name__}), which is never awaited here: "
        f"use {use}() to run handlers and subscription adapters that are async"
    )


class _Registrations(AdapterRegistry):
    """One of the two adapter registries of a ``Components`` (its
    ``utilities`` or its ``adapters``), which knows the registry it serves,
    so a walk over its resolution order can reach each registry's records.

    Changes made on it directly are live: its ``Components``' queries see
    them at once (dropping the lookup's caches also drops the utility
    answers the ``Components`` keeps). They send no event and make no
    record, and a record whose registration such a change replaces or
    removes goes with it, in the same change: a record always describes
    what the part holds. The ``Components``' own methods change the part
    through the ``AdapterRegistry`` methods themselves, keeping their
    records as they go."""

    def __init__(self, owner: Components) -> None:
        self.owner = owner
        super().__init__()

    def _drop_caches(self, originally_changed: object) -> None:
        AdapterRegistry._drop_caches(self, originally_changed)
        self.owner._utility_cache = {}

    def _list_in_order(self, order: Iterable[object]) -> None:
        """List the provided interfaces of ``order`` again, in that order:
        the order a query tries the interfaces that extend the one it asks
        about, kept by copies whatever order their registrations were
        restored in."""
        with graph_lock:
            for interface in order:
                if interface in self._listed:
                    self._unlist(interface)
                    self._list(interface)
            self.changed(self)

    def _records(self, specs: tuple[Any, ...], provided: object, name: str) -> tuple[Any, object]:
        """The owner's table of records that a registration for ``specs``,
        ``provided`` and ``name`` in this part would be recorded in, and its
        key there; (None, None) when no record can describe it."""
        owner = self.owner
        if self is owner.utilities:
            return (owner._utility_registrations, (provided, name)) if not specs else (None, None)
        return owner._adapter_registrations, (specs, provided, name)

    def register(self, required: Sequence[Any], provided: Any, name: str, value: object) -> None:
        """Register ``value`` here as any adapter registry does (None
        unregisters), with no event and no record; the record of what it
        replaces, if any, is taken out."""
        specs = _required(required)
        _as_interface(provided)
        records, key = self._records(specs, provided, name)
        if records is None:
            AdapterRegistry.register(self, specs, provided, name, value)
            return
        with self.owner._lock, records as table:
            AdapterRegistry.register(self, specs, provided, name, value)
            record = table.get(key)
            if record is not None and record.value is not value:
                del table[key]

    def unregister(self, required: Sequence[Any], provided: Any, name: str = "", value: object = None) -> bool:
        """Remove the registration (only if it is ``value``, when given),
        and its record if it has one; no event is sent."""
        specs = _required(required)
        _as_interface(provided)
        records, key = self._records(specs, provided, name)
        if records is None:
            return AdapterRegistry.unregister(self, specs, provided, name, value)
        with self.owner._lock, records as table:
            removed = AdapterRegistry.unregister(self, specs, provided, name, value)
            if removed:
                table.pop(key, None)
            return removed

    def unsubscribe(self, required: Sequence[Any], provided: Any, value: object = None) -> bool:
        """Remove the subscribers for exactly ``required`` and ``provided``
        (those equal to ``value``, or all), and the records of those the
        ``Components`` registered; no event is sent."""
        specs = _required(required)
        _as_interface(provided, handler=True)
        owner = self.owner
        if self is owner.utilities:
            return AdapterRegistry.unsubscribe(self, specs, provided, value)
        records: _Subscriptions[Any] = (
            owner._handler_registrations if provided is None else owner._subscription_registrations
        )
        removed = [False]

        def unsubscribe() -> None:
            removed[0] = AdapterRegistry.unsubscribe(self, specs, provided, value)

        with owner._lock:
            records.remove(lambda: records.matching(cast(Any, specs), provided, value), unsubscribe)
        return removed[0]


def _same(a: object, b: object) -> bool:
    # Factories and handlers match by equality too: a bound method is a new
    # object each time it is read, but equal to the one registered.
    return a is b or bool(a == b)


def _with_record(records: RecordTable[Any, Any], key: object, record: object, register: Callable[[], None]) -> None:
    """Enter ``record`` under ``key`` and make its registration, both or
    neither: the record goes in first (the step that may fail on its own),
    and comes out again, as it was, if the registration fails.

    Code run in the middle of the registration (a finalizer run by a
    collection: the lock is reentrant) may change the same key; the
    registration made last is this one, so the record is this one too."""
    with records as table:
        old = table.get(key, _MISSING)
        table[key] = record
        try:
            register()
        except BaseException:
            if table.get(key) is record:  # else a change nested in this one made it since
                if old is _MISSING:
                    del table[key]
                else:
                    table[key] = old
            raise
        if table.get(key) is not record:
            table[key] = record


def _without_record(records: RecordTable[Any, Any], key: object, unregister: Callable[[], object]) -> Any:
    """Make the unregistration, then take the record under ``key`` out:
    both or neither, since only the unregistration may fail. The table's
    dict is held for the change alone, so that a change made by a handler
    of the events that follow finds no holder and copies nothing.

    Returns the record taken out, or None: code run in the middle of the
    unregistration (a finalizer run by a collection: the lock is
    reentrant) may have unregistered the same key, and announced it, or
    registered it again, which this unregistration, made last, removed."""
    with records as table:
        unregister()
        return table.pop(key, None)


class _Subscriptions(Generic[_R]):
    """The records of subscription adapters or of handlers: in registration
    order, and by what they are registered for, so that finding those to
    remove costs what they number, not what the registry holds.

    A record and its registration go in or come out together: ``add`` and
    ``remove`` make the registration through the callable they are given,
    with the records' dict entered (``RecordTable``) for the whole change.
    What may fail is done first; undoing, and taking records out, only
    deletes dict entries, which cannot fail part way."""

    def __init__(self) -> None:
        self._ordered: RecordTable[int, _R] = RecordTable()
        self._by_key: dict[tuple[object, object], dict[int, _R]] = {}
        # Counts the changes begun, so that a change can tell whether
        # another was made in the middle of it (by a finalizer run by a
        # collection: the lock is reentrant).
        self._changes = 0

    def __iter__(self) -> Iterator[_R]:
        """The records as they are now, in registration order, whatever
        changes later."""
        return self._ordered.records()

    def __len__(self) -> int:
        return len(self._ordered)

    def holds(self, record: _R) -> bool:
        return self._ordered.get(id(record)) is record

    def add(self, record: _R, register: Callable[[], object]) -> None:
        """Adds ``record`` and calls ``register``; if that fails, takes
        the record out again."""
        with self._ordered as ordered:
            self._changes += 1
            plan = self._plan([record])
            self._put(ordered, record)
            try:
                register()
            except BaseException:
                self._take_out(ordered, plan)
                raise
            if not self.holds(record):
                # Taken out by a change nested in this one; the
                # registration made last is this one.
                self._put(ordered, record)

    def _put(self, ordered: dict[int, _R], record: _R) -> None:
        ordered[id(record)] = record
        try:
            self._by_key.setdefault((record.required, record.provided), {})[id(record)] = record
        except BaseException:
            del ordered[id(record)]
            raise

    def remove(self, select: Callable[[], Sequence[_R]], unregister: Callable[[], object]) -> list[_R]:
        """Calls ``unregister``, then takes out the records ``select``
        gives; if that call fails, nothing changes. Returns the records it
        took out.

        Code run in the middle (a finalizer run by a collection: the lock
        is reentrant) may add or remove records of the same callable: then
        ``select`` is asked again once the call is made, and records
        removed already are not returned."""
        with self._ordered as ordered:
            self._changes += 1
            mine = self._changes
            records = select()
            plan = self._plan(records)
            taken = [False] * len(records)
            unregister()
            if self._changes != mine:
                records = select()
                plan = self._plan(records)
                taken = [False] * len(records)
            self._take_out(ordered, plan, taken)
        return [record for record, was in zip(records, taken) if was]

    def matching(self, specs: tuple[Specification, ...], provided: object, value: object) -> list[_R]:
        """The records for exactly ``specs`` and ``provided`` whose callable
        is ``value`` (or equal to it); all of them when ``value`` is None."""
        found = self._by_key.get((specs, provided))
        if not found:
            return []
        # Compared from a copy: a comparison runs code, and with it perhaps
        # a finalizer that changes these records.
        return [record for record in list(found.values()) if value is None or _same(record.value, value)]

    @staticmethod
    def _plan(records: Iterable[Any]) -> Iterator[tuple[int, int, tuple[object, object]]]:
        # An iterator made now, before anything changes: taking out must
        # allocate nothing, not even that.
        return iter([(i, id(record), (record.required, record.provided)) for i, record in enumerate(records)])

    def _take_out(
        self,
        ordered: dict[int, _R],
        plan: Iterator[tuple[int, int, tuple[object, object]]],
        taken: list[bool] | None = None,
    ) -> None:
        for i, held, key in plan:
            if ordered.pop(held, None) is None:
                continue  # taken out meanwhile, by a change nested in this one
            same = self._by_key[key]
            del same[held]
            if not same:
                del self._by_key[key]
            if taken is not None:
                taken[i] = True


def _leaves(by_order: list[dict[Any, Any]]) -> Iterator[tuple[tuple[Specification, ...], Any, Any]]:
    """(required, provided, leaf) for every key an adapter registry's
    registrations (``_adapters`` or ``_subscribers``) hold, the leaf being a
    dict by name or a list of subscribers."""
    for order, components in enumerate(by_order):
        stack: list[tuple[tuple[Specification, ...], dict[Any, Any]]] = [((), components)]
        while stack:
            required, level = stack.pop()
            for key, nested in level.items():
                if len(required) < order:
                    stack.append(((*required, key), nested))
                else:
                    yield required, key, nested


# Set while a registration is pickled on its own, to find the one that fails.
_pickling = threading.local()


def _check_picklable(components: Components, protocol: int) -> None:
    """Raise a PicklingError naming the first registration of ``components``
    that cannot be pickled, with the pickler's own error as its cause."""
    import pickle  # only when a registry is pickled: not at start-up

    for base in components.__bases__:
        _check_picklable(base, protocol)
    records: list[Any] = [
        *components._utility_registrations.values(),
        *components._adapter_registrations.values(),
        *components._subscription_registrations,
        *components._handler_registrations,
    ]
    with components._lock:
        parts = components._parts_state(
            list(components._subscription_registrations), list(components._handler_registrations)
        )
    unrecorded = [
        *(
            (part_name, "adapter", provided, name, value)
            for part_name, held in parts.items()
            for _specs, provided, name, value in held["adapters"]
        ),
        *(
            (part_name, "subscriber", provided, "", item)
            for part_name, held in parts.items()
            for _specs, provided, items in held["subscribers"]
            for tag, item in items
            if tag == "v"
        ),
    ]
    _pickling.active = True
    try:
        for record in records:
            try:
                pickle.dumps((record.value, getattr(record, "factory", None), record.info), protocol)
            except Exception as error:
                kind = type(record).__name__.replace("Registration", "").lower()
                provided = getattr(record.provided, "__name__", None)
                raise pickle.PicklingError(
                    f"cannot pickle {components!r}: its {kind} registration for {provided}"
                    f" under the name {record.name!r} ({record.value!r}) cannot be pickled: {error}"
                ) from error
        for part_name, kind, provided, name, value in unrecorded:
            try:
                pickle.dumps(value, protocol)
            except Exception as error:
                label = getattr(provided, "__name__", None)
                raise pickle.PicklingError(
                    f"cannot pickle {components!r}: the {kind} registered through its {part_name} for {label}"
                    f" under the name {name!r} ({value!r}) cannot be pickled: {error}"
                ) from error
    finally:
        _pickling.active = False


def _nothing() -> None:
    pass


def _listing_place(entry: tuple[object, tuple[int, object]]) -> int:
    return entry[1][0]


def _check_callable(ob: object, argument: str) -> None:
    if not callable(ob):
        raise TypeError(f"{argument} must be callable, not {type(ob).__name__} {ob!r}")


def _check_objects(objects: object) -> Sequence[object]:
    if not isinstance(objects, (tuple, list)):
        raise TypeError(f"objects must be a tuple or list of objects, not {type(objects).__name__} {objects!r}")
    return objects


def _check_query(provided: object, name: object) -> None:
    """Raises a TypeError for a query's bad argument, if it has one."""
    check_interface(provided)
    check_string(name, "name")


class Components:
    """A registry of components, consulted after its own registrations
    through its bases, in resolution order.

    ``name`` identifies the registry in reprs; ``bases`` are other
    ``Components`` whose registrations this one inherits (and may hide).

    Its registrations live in two adapter registries, its parts:
    ``utilities`` and ``adapters`` (adapters, subscription adapters and
    handlers). They are live: what code registers, unregisters or
    subscribes on them directly is answered at once by this registry's
    queries and those of the registries built on it. Such a change sends
    no event and makes no record (a record of what it replaces or removes
    goes with it); the ``unregister*`` methods leave what only a part holds
    and return False, the ``register*`` methods replace it and record the
    new registration; pickles and deep copies carry what the parts hold.
    """

    def __init__(self, name: str = "", bases: Iterable[Components] = ()) -> None:
        check_string(name, "name")
        self.__name__ = name
        self._lock = graph_lock
        self.utilities = _Registrations(self)
        self.adapters = _Registrations(self)
        self._utility_registrations: RecordTable[tuple[InterfaceClass, str], UtilityRegistration] = RecordTable()
        self._adapter_registrations: RecordTable[
            tuple[tuple[Specification, ...], InterfaceClass, str], AdapterRegistration
        ] = RecordTable()
        self._subscription_registrations: _Subscriptions[SubscriptionRegistration] = _Subscriptions()
        self._handler_registrations: _Subscriptions[HandlerRegistration] = _Subscriptions()
        # name -> provided -> the utility found there: the hot path of
        # getUtility and queryUtility, two dict reads with no key to build.
        # Whatever drops the cached answers of the utilities registry
        # replaces the dict (_Registrations._drop_caches); a query that
        # misses fills the dict it read before looking up, so an answer
        # computed before a change never lands in the dict that replaced it.
        self._utility_cache: dict[str, dict[object, Any]] = {}
        # The queries on the hot paths, bound once: the registries' cached
        # lookups, which take the specifications that providedBy gives.
        self._lookup_utility = self.utilities.lookup
        self._query_adapter = self.adapters.queryAdapter
        self._subscriptions = self.adapters._v_lookup.subscriptions
        self.__bases__ = bases

    # -- bases ------------------------------------------------------------

    @property
    def __bases__(self) -> tuple[Components, ...]:
        bases = self.utilities.__bases__
        return tuple(base.owner for base in bases if isinstance(base, _Registrations))

    @__bases__.setter
    def __bases__(self, bases: Iterable[Components]) -> None:
        if isinstance(bases, (str, bytes, Components)) or not isinstance(bases, Iterable):
            raise TypeError(f"bases must be a sequence of Components, not {type(bases).__name__} {bases!r}")
        bases = tuple(bases)
        for base in bases:
            if not isinstance(base, Components):
                raise TypeError(f"bases must be Components, not {type(base).__name__} {base!r}")
        with self._lock:
            for base in bases:
                if self.utilities in base.utilities.ro:
                    raise ValueError(f"bases: {base!r} is {self!r} or built on it, which would make a cycle")
            old = self.__bases__
            self.utilities.__bases__ = [base.utilities for base in bases]
            try:
                self.adapters.__bases__ = [base.adapters for base in bases]
            except BaseException:
                self.utilities.__bases__ = [base.utilities for base in old]
                raise

    def _resolution_order(self) -> list[Components]:
        """This registry and its bases, in the order queries consult them."""
        return [registry.owner for registry in self.utilities.ro if isinstance(registry, _Registrations)]

    # -- utilities --------------------------------------------------------

    def registerUtility(
        self,
        component: object = None,
        provided: InterfaceClass | None = None,
        name: str = "",
        factory: Callable[[], object] | None = None,
        *,
        info: str = "",
        event: bool = True,
    ) -> None:
        """Register ``component`` (or what ``factory()`` returns) as the
        utility providing ``provided`` under ``name``, replacing any other.

        When ``provided`` is omitted it is the single interface the
        component provides (declared directly or by its class); a TypeError
        says when there is none or several.

        A ``component`` of None (with ``provided`` given) registers the
        utility as unset: it replaces what was registered here under that
        key and is recorded (``registeredUtilities()`` lists it, with
        component None), and queries answer as if this registry had no
        utility there (a base's, if it has one; else the default, or
        ``ComponentLookupError``).

        The change is announced to the handlers (``Unregistered`` for what
        it replaces, then ``Registered``) unless ``event`` is false.
        """
        check_string(name, "name")
        check_string(info, "info")
        if factory is not None:
            if component is not None:
                raise TypeError("registerUtility takes a component or a factory, not both")
            _check_callable(factory, "factory")
            component = factory()
            if component is None:
                raise TypeError(f"factory {factory!r} returned None, which cannot be a utility")
        elif component is None and provided is None:
            raise TypeError("registerUtility needs a component or a factory, or provided to register None under")
        provided = provided_by_component(component, provided)
        record = UtilityRegistration(self, provided, name, component, info, factory)
        with self._lock:
            old = self._utility_registrations.get((provided, name))
            if old is not None and old.component is component and old.factory is factory and old.info == info:
                return
            self._add_utility(record)
        if event:
            if old is not None:
                self.handle(Unregistered(old))
            self.handle(Registered(record))

    def _add_utility(self, record: UtilityRegistration) -> None:
        assert record.provided is not None
        _with_record(
            self._utility_registrations,
            (record.provided, record.name),
            record,
            lambda: AdapterRegistry.register(self.utilities, (), record.provided, record.name, record.component),
        )

    def unregisterUtility(
        self,
        component: object = None,
        provided: InterfaceClass | None = None,
        name: str = "",
        factory: Callable[[], object] | None = None,
        *,
        event: bool = True,
    ) -> bool:
        """Remove the utility registered for ``provided`` under ``name``;
        when ``component`` or ``factory`` is given, only if it is the one
        registered. Returns whether a utility was removed: False for one
        that only a change made through ``utilities`` registered, which
        stays. The removal is announced (``Unregistered``) unless ``event``
        is false."""
        check_string(name, "name")
        if factory is not None:
            if component is not None:
                raise TypeError("unregisterUtility takes a component or a factory, not both")
            _check_callable(factory, "factory")
        if provided is None:
            if component is not None:
                provided = provided_by_component(component, None)
            elif factory is not None:
                provided = provided_by_factory(factory, None)
            else:
                raise TypeError("unregisterUtility needs provided, or a component or factory to infer it from")
        else:
            provided = check_interface(provided)
        with self._lock:
            old = self._utility_registrations.get((provided, name))
            if old is None:
                return False
            if component is not None and old.component is not component:
                return False
            if factory is not None and (old.factory is None or not _same(old.factory, factory)):
                return False
            old = _without_record(
                self._utility_registrations,
                (provided, name),
                lambda: AdapterRegistry.unregister(self.utilities, (), provided, name),
            )
            if old is None:
                return False
        if event:
            self.handle(Unregistered(old))
        return True

    @overload
    def queryUtility(self, provided: type[_I], name: str = "") -> _I | None: ...
    @overload
    def queryUtility(self, provided: type[_I], name: str, default: _T) -> _I | _T: ...
    @overload
    def queryUtility(self, provided: type[_I], name: str = "", *, default: _T) -> _I | _T: ...
    @overload
    def queryUtility(self, provided: InterfaceClass, name: str = "", default: object = None) -> Any: ...
    def queryUtility(self, provided: InterfaceClass, name: str = "", default: object = None) -> Any:
        """The utility providing ``provided`` under ``name``, or ``default``."""
        try:
            return self._utility_cache[name][provided]
        except (KeyError, TypeError):  # not cached yet, or a key that cannot be
            return self._find_utility(provided, name, default)

    @overload
    def getUtility(self, provided: type[_I], name: str = "") -> _I: ...
    @overload
    def getUtility(self, provided: InterfaceClass, name: str = "") -> Any: ...
    def getUtility(self, provided: InterfaceClass, name: str = "") -> Any:
        """The utility providing ``provided`` under ``name``; raises
        ``ComponentLookupError`` when there is none."""
        try:
            return self._utility_cache[name][provided]
        except (KeyError, TypeError):
            utility = self._find_utility(provided, name, _MISSING)
        if utility is _MISSING:
            raise ComponentLookupError(provided, name, (), self)
        return utility

    def _find_utility(self, provided: object, name: str, default: object) -> Any:
        """The utility from the registries (caching it), or ``default``;
        a TypeError for bad arguments."""
        cache = self._utility_cache
        try:
            utility = self._lookup_utility((), provided, name)
        except (TypeError, ValueError):
            _check_query(provided, name)
            raise
        if utility is None:
            _check_query(provided, name)
            return default
        cache.setdefault(name, {})[provided] = utility
        return utility

    @overload
    def getUtilitiesFor(self, provided: type[_I]) -> Iterator[tuple[str, _I]]: ...
    @overload
    def getUtilitiesFor(self, provided: InterfaceClass) -> Iterator[tuple[str, Any]]: ...
    def getUtilitiesFor(self, provided: InterfaceClass) -> Iterator[tuple[str, Any]]:
        """``(name, utility)`` for every name a utility providing
        ``provided`` is registered under, here or in a base: this registry's
        names first, then each base's, every name once, with the utility
        ``getUtility`` would return for it."""
        check_interface(provided)
        seen: set[str] = set()
        found: list[tuple[str, Any]] = []
        for components in self._resolution_order():
            for _interface, name in components._utilities_for(provided):
                if name in seen:
                    continue
                seen.add(name)
                utility = self._lookup_utility((), provided, name)
                if utility is not None:
                    found.append((name, utility))
        return iter(found)

    def _utilities_for(self, provided: object, values: bool = False) -> list[Any]:
        """(interface, name) of each utility registered here for ``provided``
        or an interface extending it (or, with ``values``, the utility
        itself): the interfaces in the order lookups try them (``provided``
        itself, then the others in registration order), found through the
        registry's table of them, so the cost is what is found, not what
        the registry holds."""
        utilities = self.utilities
        with graph_lock:
            by_order = utilities._adapters
            if not by_order or not by_order[0]:
                return []
            level = by_order[0]
            found: list[Any] = []
            for interface in utilities._extendors_of(provided):
                by_name = level.get(interface)
                if by_name:
                    if values:
                        found.extend(by_name.values())
                    else:
                        found.extend((interface, name) for name in by_name)
            return found

    @overload
    def getAllUtilitiesRegisteredFor(self, provided: type[_I]) -> Iterator[_I]: ...
    @overload
    def getAllUtilitiesRegisteredFor(self, provided: InterfaceClass) -> Iterator[Any]: ...
    def getAllUtilitiesRegisteredFor(self, provided: InterfaceClass) -> Iterator[Any]:
        """Every utility registered here or in a base for ``provided`` (or
        an interface extending it), under any name, each object once, even
        those a registration under the same name hides."""
        check_interface(provided)
        seen: set[int] = set()
        found: list[Any] = []
        for components in self._resolution_order():
            for utility in components._utilities_for(provided, values=True):
                if id(utility) not in seen:
                    seen.add(id(utility))
                    found.append(utility)
        return iter(found)

    def registeredUtilities(self) -> Iterator[UtilityRegistration]:
        """The records of the utilities registered here (not in bases), as
        they are now, whatever changes while they are read."""
        return self._utility_registrations.records()

    # -- adapters ---------------------------------------------------------

    def registerAdapter(
        self,
        factory: Callable[..., object],
        required: Iterable[Required] | None = None,
        provided: InterfaceClass | None = None,
        name: str = "",
        *,
        info: str = "",
        event: bool = True,
    ) -> None:
        """Register ``factory`` to adapt objects providing ``required`` to
        ``provided`` under ``name``, replacing any other.

        ``required`` defaults to what ``adapter_for`` declared on the
        factory, ``provided`` to the single interface the factory (or, for
        a callable object, its class) implements; a TypeError says when
        they cannot be found. The change is announced unless ``event`` is
        false.
        """
        check_string(name, "name")
        check_string(info, "info")
        _check_callable(factory, "factory")
        given = required_for(factory, required)
        interface = provided_by_factory(factory, provided)
        record = AdapterRegistration(self, given, interface, name, factory, info)
        key = (record.required, interface, name)
        with self._lock:
            old = self._adapter_registrations.get(key)
            if old is not None and old.factory is factory and old.info == info:
                return
            self._add_adapter(record)
        if event:
            if old is not None:
                self.handle(Unregistered(old))
            self.handle(Registered(record))

    def _add_adapter(self, record: AdapterRegistration) -> None:
        assert record.provided is not None
        _with_record(
            self._adapter_registrations,
            (record.required, record.provided, record.name),
            record,
            lambda: AdapterRegistry.register(
                self.adapters, record.required, record.provided, record.name, record.factory
            ),
        )

    def unregisterAdapter(
        self,
        factory: Callable[..., object] | None = None,
        required: Iterable[Required] | None = None,
        provided: InterfaceClass | None = None,
        name: str = "",
        *,
        event: bool = True,
    ) -> bool:
        """Remove the adapter registered for ``required`` and ``provided``
        under ``name``; when ``factory`` is given, only if it is the one
        registered (and what it declares fills in the omitted arguments).
        Returns whether an adapter was removed: False for one that only a
        change made through ``adapters`` registered, which stays. The
        removal is announced unless ``event`` is false."""
        check_string(name, "name")
        if factory is None:
            if required is None or provided is None:
                raise TypeError("unregisterAdapter needs required and provided when no factory is given")
            specs = normalize_required(required_for(None, required))
            interface = check_interface(provided)
        else:
            _check_callable(factory, "factory")
            specs = normalize_required(required_for(factory, required))
            interface = provided_by_factory(factory, provided)
        key = (specs, interface, name)
        with self._lock:
            old = self._adapter_registrations.get(key)
            if old is None or (factory is not None and not _same(old.factory, factory)):
                return False
            old = _without_record(
                self._adapter_registrations,
                key,
                lambda: AdapterRegistry.unregister(self.adapters, specs, interface, name),
            )
            if old is None:
                return False
        if event:
            self.handle(Unregistered(old))
        return True

    @overload
    def queryAdapter(self, object: object, provided: type[_I], name: str = "") -> _I | None: ...
    @overload
    def queryAdapter(self, object: object, provided: type[_I], name: str, default: _T) -> _I | _T: ...
    @overload
    def queryAdapter(self, object: object, provided: type[_I], name: str = "", *, default: _T) -> _I | _T: ...
    @overload
    def queryAdapter(self, object: object, provided: InterfaceClass, name: str = "", default: object = None) -> Any: ...
    def queryAdapter(self, object: object, provided: InterfaceClass, name: str = "", default: object = None) -> Any:
        """What the adapter registered for what ``object`` provides makes of
        it for ``provided`` under ``name``; ``default`` when there is no such
        adapter or it returns None."""
        try:
            adapter = self._query_adapter(object, provided, name)
        except (TypeError, ValueError):
            _check_query(provided, name)
            raise
        if adapter is None:  # no adapter, or one that returned None
            _check_query(provided, name)
            return default
        return adapter

    @overload
    def getAdapter(self, object: object, provided: type[_I], name: str = "") -> _I: ...
    @overload
    def getAdapter(self, object: object, provided: InterfaceClass, name: str = "") -> Any: ...
    def getAdapter(self, object: object, provided: InterfaceClass, name: str = "") -> Any:
        """As ``queryAdapter``, but raises ``ComponentLookupError`` where
        that returns the default."""
        try:
            adapter = self._query_adapter(object, provided, name)
        except (TypeError, ValueError):
            _check_query(provided, name)
            raise
        if adapter is None:
            _check_query(provided, name)
            raise ComponentLookupError(provided, name, (object,), self)
        return adapter

    @overload
    def queryMultiAdapter(self, objects: Sequence[object], provided: type[_I], name: str = "") -> _I | None: ...
    @overload
    def queryMultiAdapter(self, objects: Sequence[object], provided: type[_I], name: str, default: _T) -> _I | _T: ...
    @overload
    def queryMultiAdapter(
        self, objects: Sequence[object], provided: type[_I], name: str = "", *, default: _T
    ) -> _I | _T: ...
    @overload
    def queryMultiAdapter(
        self, objects: Sequence[object], provided: InterfaceClass, name: str = "", default: object = None
    ) -> Any: ...
    def queryMultiAdapter(
        self, objects: Sequence[object], provided: InterfaceClass, name: str = "", default: object = None
    ) -> Any:
        """What the adapter registered for what each of ``objects`` provides
        (left to right) makes of them; ``default`` when there is none or it
        returns None."""
        objects = _check_objects(objects)
        try:
            adapter = self.adapters.queryMultiAdapter(objects, provided, name, _MISSING)
        except (TypeError, ValueError):
            _check_query(provided, name)
            raise
        if adapter is _MISSING:
            _check_query(provided, name)
            return default
        return adapter

    @overload
    def getMultiAdapter(self, objects: Sequence[object], provided: type[_I], name: str = "") -> _I: ...
    @overload
    def getMultiAdapter(self, objects: Sequence[object], provided: InterfaceClass, name: str = "") -> Any: ...
    def getMultiAdapter(self, objects: Sequence[object], provided: InterfaceClass, name: str = "") -> Any:
        """As ``queryMultiAdapter``, but raises ``ComponentLookupError``
        where that returns the default."""
        adapter = self.queryMultiAdapter(objects, provided, name, _MISSING)
        if adapter is _MISSING:
            raise ComponentLookupError(provided, name, objects, self)
        return adapter

    @overload
    def getAdapters(self, objects: Sequence[object], provided: type[_I]) -> Iterator[tuple[str, _I]]: ...
    @overload
    def getAdapters(self, objects: Sequence[object], provided: InterfaceClass) -> Iterator[tuple[str, Any]]: ...
    def getAdapters(self, objects: Sequence[object], provided: InterfaceClass) -> Iterator[tuple[str, Any]]:
        """``(name, adapter)`` for every adapter, named or not, registered
        for what ``objects`` provide and ``provided``, that returns
        something other than None. Factories are called as the iterator
        advances."""
        objects = _check_objects(objects)
        check_interface(provided)
        factories = self.adapters.lookupAll([providedBy(ob) for ob in objects], provided)

        def adapters() -> Iterator[tuple[str, Any]]:
            for name, factory in factories:
                adapter = factory(*objects)
                if adapter is not None:
                    yield name, adapter

        return adapters()

    def registeredAdapters(self) -> Iterator[AdapterRegistration]:
        """The records of the adapters registered here (not in bases), as
        they are now, whatever changes while they are read."""
        return self._adapter_registrations.records()

    # -- subscription adapters --------------------------------------------

    def registerSubscriptionAdapter(
        self,
        factory: Callable[..., object],
        required: Iterable[Required] | None = None,
        provided: InterfaceClass | None = None,
        *,
        info: str = "",
        order: Order = None,
        event: bool = True,
    ) -> None:
        """Add ``factory`` to the subscription adapters for ``required`` and
        ``provided`` (found from the factory's declarations when omitted, as
        for ``registerAdapter``). Registering it twice calls it twice.

        ``order="first"`` makes it run before the other subscription
        adapters matching a call, ``order="last"`` after them. The change
        is announced unless ``event`` is false."""
        check_string(info, "info")
        order = check_order(order)
        _check_callable(factory, "factory")
        given = required_for(factory, required)
        interface = provided_by_factory(factory, provided)
        record = SubscriptionRegistration(self, given, interface, "", factory, info, order)
        with self._lock:
            self._add_subscription(record)
        if event:
            self.handle(Registered(record))

    def _add_subscription(self, record: SubscriptionRegistration) -> None:
        self._subscription_registrations.add(
            record,
            lambda: AdapterRegistry.subscribe(self.adapters, record.required, record.provided, _subscribed(record)),
        )

    def unregisterSubscriptionAdapter(
        self,
        factory: Callable[..., object] | None = None,
        required: Iterable[Required] | None = None,
        provided: InterfaceClass | None = None,
        *,
        event: bool = True,
    ) -> bool:
        """Remove ``factory`` from the subscription adapters for ``required``
        and ``provided`` (every registration of it, those made through
        ``adapters`` included), or, with no factory, every subscription
        adapter there. Returns whether a recorded one was removed. Each
        removal is announced unless ``event`` is false."""
        if factory is None:
            if required is None or provided is None:
                raise TypeError("unregisterSubscriptionAdapter needs required and provided when no factory is given")
            specs = normalize_required(required_for(None, required))
            interface = check_interface(provided)
        else:
            _check_callable(factory, "factory")
            specs = normalize_required(required_for(factory, required))
            interface = provided_by_factory(factory, provided)
        with self._lock:
            removed = self._subscription_registrations.matching(specs, interface, factory)
            if removed:
                removed = self._subscription_registrations.remove(
                    lambda: self._subscription_registrations.matching(specs, interface, factory),
                    lambda: AdapterRegistry.unsubscribe(self.adapters, specs, interface, factory),
                )
        if event:
            for record in removed:
                self.handle(Unregistered(record))
        return bool(removed)

    def _subscription_factories(self, objects: Sequence[object], provided: InterfaceClass) -> Sequence[Any]:
        objects = _check_objects(objects)
        check_interface(provided)
        factories = self._subscriptions(tuple(map(providedBy, objects)), provided)
        return arrange(factories) if _arranging else factories

    @overload
    def subscribers(self, objects: Sequence[object], provided: type[_I]) -> list[_I]: ...
    @overload
    def subscribers(self, objects: Sequence[object], provided: InterfaceClass | None) -> list[Any]: ...
    def subscribers(self, objects: Sequence[object], provided: InterfaceClass | None) -> list[Any]:
        """Call every subscription adapter registered for what ``objects``
        provide and ``provided``; returns the results that are not None.

        Handlers are the subscribers that provide nothing: with ``provided``
        None, it calls the handlers registered for ``objects`` as
        ``handle(*objects)`` does, and returns an empty list.

        They run in this order: those registered with ``order="first"``,
        then those with no order, then those with ``order="last"``; within
        each group, the base registries' before this one's, in one registry
        those registered for the most general specifications first, and
        then registration order.

        A subscription adapter that returns an awaitable stops the call
        with a TypeError: ``asubscribers`` is the one that awaits."""
        if provided is None:
            self.handle(*_check_objects(objects))
            return []
        results = []
        for factory in self._subscription_factories(objects, provided):
            result = factory(*objects)
            if result is not None:
                if isawaitable(result):
                    _refuse_awaitable("subscription adapter", factory, result, "asubscribers")
                results.append(result)
        return results

    async def asubscribers(self, objects: Sequence[object], provided: InterfaceClass | None) -> list[Any]:
        """As ``subscribers``, awaiting each result that is awaitable before
        calling the next subscription adapter; returns the results that
        are not None once awaited. With ``provided`` None, it runs the
        handlers as ``ahandle(*objects)`` does and returns an empty list."""
        if provided is None:
            await self.ahandle(*_check_objects(objects))
            return []
        results = []
        for factory in self._subscription_factories(objects, provided):
            result = factory(*objects)
            if result is not None and isawaitable(result):
                result = await result
            if result is not None:
                results.append(result)
        return results

    def registeredSubscriptionAdapters(self) -> Iterator[SubscriptionRegistration]:
        """The records of the subscription adapters registered here, in
        registration order, as they are now, whatever changes while they
        are read."""
        return iter(self._subscription_registrations)

    # -- handlers ---------------------------------------------------------

    def registerHandler(
        self,
        handler: Callable[..., object],
        required: Iterable[Required] | None = None,
        *,
        info: str = "",
        order: Order = None,
        event: bool = True,
    ) -> None:
        """Have ``handle`` call ``handler`` for objects providing
        ``required`` (what ``adapter_for`` declared on it, when omitted).
        Registering it twice calls it twice.

        ``order="first"`` makes it run before the other handlers matching
        an event, ``order="last"`` after them. The change is announced
        unless ``event`` is false."""
        check_string(info, "info")
        order = check_order(order)
        _check_callable(handler, "handler")
        given = required_for(handler, required)
        record = HandlerRegistration(self, given, handler, info, order)
        with self._lock:
            self._add_handler(record)
        if event:
            self.handle(Registered(record))

    def _add_handler(self, record: HandlerRegistration) -> None:
        self._handler_registrations.add(
            record,
            lambda: AdapterRegistry.subscribe(self.adapters, record.required, None, _subscribed(record)),
        )

    def unregisterHandler(
        self,
        handler: Callable[..., object] | None = None,
        required: Iterable[Required] | None = None,
        *,
        event: bool = True,
    ) -> bool:
        """Remove ``handler`` (every registration of it, those made through
        ``adapters`` included) for ``required``, or, with no handler, every
        handler registered for ``required``. Returns whether a recorded one
        was removed. Each removal is announced unless ``event`` is false."""
        if handler is None:
            if required is None:
                raise TypeError("unregisterHandler needs required when no handler is given")
            specs = normalize_required(required_for(None, required))
        else:
            _check_callable(handler, "handler")
            specs = normalize_required(required_for(handler, required))
        with self._lock:
            removed = self._handler_registrations.matching(specs, None, handler)
            if removed:
                removed = self._handler_registrations.remove(
                    lambda: self._handler_registrations.matching(specs, None, handler),
                    lambda: AdapterRegistry.unsubscribe(self.adapters, specs, None, handler),
                )
        if event:
            for record in removed:
                self.handle(Unregistered(record))
        return bool(removed)

    def handle(self, *objects: object) -> None:
        """Call every handler registered for what ``objects`` provide, in the
        order ``subscribers`` uses.

        The first handler that raises stops the call: its exception
        propagates, the handlers before it have run and those after it are
        not called. A handler that returns an awaitable stops the call the
        same way, with a TypeError: ``ahandle`` is the one that awaits."""
        if len(objects) == 1:  # one event, the common case: no star-calls
            (event,) = objects
            handlers = self._subscriptions((providedBy(event),), None)
            if _arranging:
                handlers = arrange(handlers)
            for handler in handlers:
                result = handler(event)
                if result is not None and isawaitable(result):
                    _refuse_awaitable("handler", handler, result, "ahandle")
            return
        handlers = self._subscriptions(tuple(map(providedBy, objects)), None)
        if _arranging:
            handlers = arrange(handlers)
        for handler in handlers:
            result = handler(*objects)
            if result is not None and isawaitable(result):
                _refuse_awaitable("handler", handler, result, "ahandle")

    async def ahandle(self, *objects: object) -> None:
        """Call every handler registered for what ``objects`` provide, in the
        order ``handle`` uses, awaiting what each returns when it is
        awaitable before calling the next: plain functions and ``async def``
        handlers alike. As with ``handle``, the first that raises stops the
        call."""
        handlers = self._subscriptions(tuple(map(providedBy, objects)), None)
        if _arranging:
            handlers = arrange(handlers)
        for handler in handlers:
            result = handler(*objects)
            if result is not None and isawaitable(result):
                await result

    def registeredHandlers(self) -> Iterator[HandlerRegistration]:
        """The records of the handlers registered here, in registration
        order, as they are now, whatever changes while they are read."""
        return iter(self._handler_registrations)

    # -- single records ---------------------------------------------------

    def _discard(self, record: _Record) -> bool:
        """Remove exactly the registration ``record`` records, leaving any
        other registration of the same object, and announce it. Returns
        whether it was still registered here."""
        with self._lock:
            if isinstance(record, UtilityRegistration):
                assert record.provided is not None
                key = (record.provided, record.name)
                if self._utility_registrations.get(key) is not record:
                    return False
                taken = _without_record(
                    self._utility_registrations,
                    key,
                    lambda: AdapterRegistry.unregister(self.utilities, (), record.provided, record.name),
                )
                if taken is not record:
                    return False
            elif isinstance(record, (SubscriptionRegistration, HandlerRegistration)):
                records: _Subscriptions[Any] = (
                    self._handler_registrations
                    if isinstance(record, HandlerRegistration)
                    else self._subscription_registrations
                )
                if not records.holds(record):
                    return False
                # The adapter registry removes every equal subscriber at once;
                # the other records of the same callable go back, in order.
                others = records.matching(record.required, record.provided, record.value)
                changes = records._changes
                gone = records.remove(
                    lambda: [record] if records.holds(record) else [],
                    lambda: AdapterRegistry.unsubscribe(self.adapters, record.required, record.provided, record.value),
                )
                if records._changes != changes + 1:
                    # Changed in the middle (a finalizer): put back what is held now.
                    others = records.matching(record.required, record.provided, record.value)
                for kept in others:
                    if kept is not record and records.holds(kept):
                        AdapterRegistry.subscribe(self.adapters, kept.required, kept.provided, _subscribed(kept))
                if not gone:
                    return False
            else:
                assert record.provided is not None
                key2 = (record.required, record.provided, record.name)
                if self._adapter_registrations.get(key2) is not record:
                    return False
                taken = _without_record(
                    self._adapter_registrations,
                    key2,
                    lambda: AdapterRegistry.unregister(self.adapters, record.required, record.provided, record.name),
                )
                if taken is not record:
                    return False
        self.handle(Unregistered(record))
        return True

    def _restore(self, record: _Record) -> bool:
        """Register again what ``record`` recorded (when its place is free,
        for a utility or an adapter), and announce it. Returns whether it
        was registered."""
        with self._lock:
            if isinstance(record, UtilityRegistration):
                if (record.provided, record.name) in self._utility_registrations:
                    return False
                self._add_utility(record)
            elif isinstance(record, SubscriptionRegistration):
                self._add_subscription(record)
            elif isinstance(record, HandlerRegistration):
                self._add_handler(record)
            else:
                if (record.required, record.provided, record.name) in self._adapter_registrations:
                    return False
                self._add_adapter(record)
        self.handle(Registered(record))
        return True

    # -- explaining --------------------------------------------------------

    def explain(
        self, objects: Sequence[object], provided: InterfaceClass | None, name: str = "", *, kind: Kind = "adapter"
    ) -> Explanation:
        """How a query over ``objects`` for ``provided`` and ``name`` finds
        its answer, read from the registrations without touching any cache.

        ``kind`` is the query: "adapter" (``result`` is the factory
        ``queryMultiAdapter`` would call, or None; ``objects=()`` asks for
        an adapter with no requirements), "utility" (``objects`` empty;
        the utility, or None), "subscribers" (the subscription adapters
        ``subscribers`` calls, in order) or "handlers" (``provided`` None;
        the handlers ``handle`` calls, in order). ``steps`` lists where the
        query looked, in order, each naming the registry, and ``str()``
        tells it, ending with the winner or with hints::

            from trel.component import Components
            from trel.interface import Interface, implementer

            class IA(Interface):
                pass

            class IB(Interface):
                pass

            @implementer(IA)
            class A:
                pass

            registry = Components("r")
            registry.registerAdapter(lambda a: "named", [IA], IB, "named")
            explanation = registry.explain([A()], IB)
            assert explanation.result is None
            assert "'named'" in str(explanation)
        """
        from trel.component.explain import explain

        return explain(self, objects, provided, name, kind)

    # -- pickling and display ---------------------------------------------

    def __reduce__(self) -> tuple[Any, ...]:
        # The records, and what the parts hold beyond them: the parts (and
        # their caches) are rebuilt from these on unpickling.
        with self._lock:
            subscriptions = list(self._subscription_registrations)
            handlers = list(self._handler_registrations)
            state = {
                "bases": self.__bases__,
                "utilities": [
                    (r.provided, r.name, r.component, r.info, r.factory) for r in self._utility_registrations.values()
                ],
                "adapters": [
                    (r._given, r.provided, r.name, r.factory, r.info) for r in self._adapter_registrations.values()
                ],
                "subscriptions": [(r._given, r.provided, r.factory, r.info, r.order) for r in subscriptions],
                "handlers": [(r._given, r.handler, r.info, r.order) for r in handlers],
                "parts": self._parts_state(subscriptions, handlers),
            }
        return (type(self), (self.__name__,), state)

    def _parts_state(
        self, subscriptions: list[SubscriptionRegistration], handlers: list[HandlerRegistration]
    ) -> dict[str, dict[str, list[Any]]]:
        """For each part: the adapters it holds that no record describes
        (registered through it), ``(required, provided, name, value)``; each
        of its lists of subscribers, in order, ``(required, provided,
        items)``, an item being ``("s", i)`` or ``("h", i)`` for the entry
        of the ``i``-th subscription or handler record, or ``("v", value)``
        for one subscribed through the part; and its provided interfaces in
        the order it lists them, which orders the interfaces a query tries.
        Read under the lock."""
        index: dict[int, tuple[str, int]] = {}
        for tag, records in (("s", subscriptions), ("h", handlers)):
            for i, record in enumerate(records):
                index[id(record)] = (tag, i)
        recorded: dict[Any, dict[int, Any]] = {}
        for table in (self._subscription_registrations, self._handler_registrations):
            recorded.update(table._by_key)
        parts: dict[str, dict[str, list[Any]]] = {}
        for part_name in ("utilities", "adapters"):
            part: _Registrations = getattr(self, part_name)
            adapters: list[Any] = []
            for specs, provided, by_name in _leaves(part._adapters):
                for name, value in by_name.items():
                    table, key = part._records(specs, provided, name)
                    held = table.get(key) if table is not None else None
                    if held is None or held.value is not value:
                        adapters.append((specs, provided, name, value))
            lists: list[Any] = []
            for specs, provided, subscribers in _leaves(part._subscribers):
                # The entries the records account for, each once: the
                # callable itself, or the wrapper that carries its order.
                owed = list(recorded.get((specs, provided), {}).values()) if part is self.adapters else []
                items: list[tuple[str, Any]] = []
                for value in subscribers:
                    for i, record in enumerate(owed):
                        if value is record.value or (
                            type(value) is Ordered and value.value is record.value and value.order == record.order
                        ):
                            items.append(index[id(owed.pop(i))])
                            break
                    else:
                        items.append(("v", value))
                lists.append((specs, provided, items))
            listed = sorted(part._listed.items(), key=_listing_place)
            parts[part_name] = {"adapters": adapters, "subscribers": lists, "order": [i for i, _ in listed]}
        return parts

    def __reduce_ex__(self, protocol: SupportsIndex) -> tuple[Any, ...]:
        reduced = self.__reduce__()
        if not getattr(_pickling, "active", False):
            _check_picklable(self, int(protocol))
        return reduced

    def __deepcopy__(self, memo: dict[int, Any]) -> Components:
        cls, args, state = self.__reduce__()
        made: Components = cls(*args)
        memo[id(self)] = made
        made.__setstate__(copy.deepcopy(state, memo))
        return made

    def __setstate__(self, state: dict[str, Any]) -> None:
        # Restoring is not registering: no events are handled.
        with self._lock:
            self.__bases__ = state["bases"]
            for provided, name, component, info, factory in state["utilities"]:
                self._add_utility(UtilityRegistration(self, provided, name, component, info, factory))
            for given, provided, name, factory, info in state["adapters"]:
                self._add_adapter(AdapterRegistration(self, given, provided, name, factory, info))
            parts = state.get("parts")
            # A state saved before orders existed has no order in its tuples.
            subscriptions = [
                SubscriptionRegistration(self, given, provided, "", factory, info, *order)
                for given, provided, factory, info, *order in state["subscriptions"]
            ]
            handlers = [
                HandlerRegistration(self, given, handler, info, *order)
                for given, handler, info, *order in state["handlers"]
            ]
            if parts is None:  # saved before the parts were saved: the records alone
                for subscription in subscriptions:
                    self._add_subscription(subscription)
                for handler in handlers:
                    self._add_handler(handler)
                return
            # The records first, then each part's lists of subscribers in
            # their order, with the records' entries among them.
            for subscription in subscriptions:
                self._subscription_registrations.add(subscription, _nothing)
            for handler in handlers:
                self._handler_registrations.add(handler, _nothing)
            records: dict[str, list[Any]] = {"s": subscriptions, "h": handlers}
            for part_name, held in parts.items():
                part = getattr(self, part_name)
                for specs, provided, name, value in held["adapters"]:
                    AdapterRegistry.register(part, specs, provided, name, value)
                for specs, provided, items in held["subscribers"]:
                    for tag, item in items:
                        value = _subscribed(records[tag][item]) if tag != "v" else item
                        AdapterRegistry.subscribe(part, specs, provided, value)
                part._list_in_order(held["order"])

    def __repr__(self) -> str:
        return f"<{type(self).__name__} {self.__name__!r}>"


# Component registries provide trel.interface.interfaces.IComponents. That
# module declares it when it is loaded after this one; when it was loaded
# first, it is told here. Neither imports the other.
_declare_components = getattr(sys.modules.get("trel.interface.interfaces"), "_declare_components", None)
if _declare_components is not None:
    _declare_components()
