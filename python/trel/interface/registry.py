"""Adapter registries: adapters and subscribers registered for specifications.

An adapter is registered for a tuple of required specifications, a provided
interface and a name; a query asks for what adapts objects providing some
specifications to an interface. Registries can have base registries: a
query consults the registry, then its bases, in resolution order (``ro``).

Queries are answered by the registry's lookup object, built on the core's
``LookupBase``, which caches every answer. Each registration bumps the
registry's ``_generation`` and drops the cached answers of the registry and
of every registry built on it (bases hold weak references to them), so no
cached answer is ever stale and a query never checks. A change to a
specification does the same in every registry that cached an answer for it
or holds a registration that provides it: a query's miss records the
registry with each required specification, and a registration with the
interface it provides (``interface._note_user``).

Changes take the graph lock (``trel.interface._graph``), and so does the
computation of a miss; a cached answer is read with no lock. Every change
drops the caches it may affect before it is made, so a change that fails
part way (MemoryError, or an exception from a key's ``__hash__``) leaves
the registrations as they were and the caches empty or agreeing with them.

Each registry keeps, for every specification that a provided interface
registered here extends, those interfaces in registration order
(``_extendors``): kept up to date as registrations are made and removed and
as interfaces change their bases, so no query scans the registrations. A
query about ``provided`` tries ``provided`` itself first, then those.

``VerifyingAdapterRegistry`` is the variant for registries that their bases
may not know about (say, bases restored separately from storage): its
lookup, built on the core's ``VerifyingBase``, compares the generations of
the registries behind it before every query and drops its caches when one
has moved.
"""

from __future__ import annotations

import weakref
from collections.abc import Callable, Iterable, Sequence

from trel.interface._core import LookupBase, SpecificationBase, VerifyingBase, fastpaths, providedBy
from trel.interface._graph import graph_lock
from trel.interface._typing_names import TYPE_CHECKING, Any, Union, cast
from trel.interface.declarations import implementedBy
from trel.interface.interface import Interface, _note_user
from trel.interface.ro import dependency_order, resolution_order

__all__ = ["AdapterRegistry", "VerifyingAdapterRegistry"]

# The registrations of one number of required specifications: dicts nested
# once per required specification, then keyed by the provided interface,
# then (adapters) by name or (subscribers) holding a list. The depth is the
# number of required specifications, known only at run time, so the values
# are left open.
_Components = dict[Any, Any]
# What a registration may name as a required specification.
_Required = Union[SpecificationBase, type, None]


def _as_specification(ob: object, argument: str, index: int) -> SpecificationBase:
    """A required specification: ``None`` means any object, a class means
    what its instances provide."""
    if ob is None:
        return Interface
    if isinstance(ob, SpecificationBase):
        return ob
    if isinstance(ob, type):
        spec: SpecificationBase = implementedBy(ob)
        return spec
    raise TypeError(f"{argument}[{index}] must be a specification, a class or None, not {ob!r}")


def _required(required: object, argument: str = "required") -> tuple[SpecificationBase, ...]:
    """The required specifications of a registration or a query.

    ``required`` must be a list or a tuple. An interface is iterable (over
    what it extends), so passing one where the sequence belongs would
    otherwise mean a registration over several specifications.
    """
    if type(required) is not tuple and type(required) is not list:
        if isinstance(required, SpecificationBase):
            raise TypeError(
                f"{argument} must be a sequence (list or tuple) of specifications, not the single {required!r};"
                f" write [{getattr(required, '__name__', 'spec')}]"
            )
        if not isinstance(required, (list, tuple)):
            raise TypeError(f"{argument} must be a sequence (list or tuple) of specifications, not {required!r}")
    specs = tuple(cast(Sequence[object], required))  # a list or tuple, tested above
    for spec in specs:
        if not isinstance(spec, SpecificationBase):
            return tuple(_as_specification(r, argument, i) for i, r in enumerate(specs))
    return cast(tuple[SpecificationBase, ...], specs)  # every item tested above


def _as_interface(ob: object, handler: bool = False) -> Any:
    """The provided specification; None only for handlers."""
    if isinstance(ob, SpecificationBase) or (handler and ob is None):
        return ob
    expected = "a specification or None" if handler else "a specification"
    raise TypeError(f"provided must be {expected}, not {ob!r}")


def _check_name(name: object) -> None:
    if not isinstance(name, str):
        raise TypeError(f"name must be a str, not {type(name).__name__}")


class _UncachedQueries:
    """What the core's caches call on a miss: the answers computed from the
    registrations of a registry and its bases.

    Each holds the graph lock, so it reads no registration half made, and
    records the registry with each required specification, so a change to
    one of them drops the answer computed here."""

    _registry: AdapterRegistry

    def __init__(self, registry: AdapterRegistry) -> None:
        self._registry = registry

    def _uncached_lookup(self, required: Sequence[SpecificationBase], provided: object, name: str = "") -> Any:
        """The most specific adapter: the first registry in ``ro`` that has
        one, and in it the first match along each required specification's
        resolution order, left to right."""
        with graph_lock:
            registry = self._registry
            for spec in required:
                _note_user(spec, registry)
            ro = registry.ro
            if _crowded(ro, provided):
                return _most_specific_in_python(ro, required, provided, name)
            return _most_specific(ro, required, provided, name)

    def _uncached_lookupAll(
        self, required: Sequence[SpecificationBase], provided: object
    ) -> tuple[tuple[str, Any], ...]:
        """Every (name, adapter) pair; for each name the most specific wins."""
        result: dict[str, Any] = {}
        self._each_registration("_adapters", required, provided, result.update)
        return tuple(result.items())

    def _uncached_subscriptions(
        self, required: Sequence[SpecificationBase], provided: object
    ) -> tuple[Any, ...]:
        """Every matching subscriber, most general registrations first."""
        result: list[Any] = []
        self._each_registration("_subscribers", required, provided, result.extend)
        return tuple(result)

    def _each_registration(
        self,
        kind: str,
        required: Sequence[SpecificationBase],
        provided: object,
        collect: Callable[[Any], object],
    ) -> None:
        """Hands ``collect`` every registration of ``kind`` (``_adapters``
        or ``_subscribers``) that matches, in the registries of ``ro``, the
        most general registry first and in it the least specific first."""
        with graph_lock:
            registry = self._registry
            for spec in required:
                _note_user(spec, registry)
            for base in reversed(registry.ro):
                by_order = getattr(base, kind)
                if len(required) < len(by_order):
                    _each_leaf(by_order[len(required)], required, _extendors(base, provided), collect)


def _extendors(registry: AdapterRegistry, provided: object) -> tuple[object, ...] | _Crowd:
    """``registry._extendors_of(provided)``, from its table when it has it;
    a ``_Crowd`` when many registered interfaces extend ``provided``."""
    found = registry._v_extendors.get(provided)
    if found is not None:
        return found
    if registry._relist:
        registry._apply_relisting()
    others = registry._extendors.get(provided)
    if others is not None and len(others) > _FEW and provided not in others:
        return _Crowd(provided, others)
    return registry._extendors_of(provided)


# More registered interfaces than this extending the one asked for, and a
# query tries whichever is fewer: those, or the registrations it reaches.
_FEW = 32


def _crowded(ro: Sequence[AdapterRegistry], provided: object) -> bool:
    """Whether a registry of ``ro`` has more than a few registered
    interfaces that extend ``provided``."""
    for registry in ro:
        others = registry._extendors.get(provided)
        if others is not None and len(others) > _FEW:
            return True
    return False


class _Crowd:
    """The interfaces a query about ``provided`` tries, when many registered
    interfaces extend it: ``provided``, then those (``others``, each with
    its place in registration order). Each walk goes over the fewer of
    ``others`` and the registrations it reaches, so a registry whose
    interfaces share a base answers a first query in a time that does not
    grow with how many there are. Each walk reads a copy of the keys it
    goes over: a comparison may run code, and with it a change."""

    __slots__ = ("others", "provided")

    def __init__(self, provided: object, others: dict[Any, int]) -> None:
        self.provided, self.others = provided, others

    def named(self, components: _Components, name: str) -> Any:
        by_name = components.get(self.provided)
        if by_name:
            found = by_name.get(name)
            if found is not None:
                return found
        others = self.others
        if len(others) <= len(components):
            return _named(components, list(others), name)
        best, first = None, 0
        for key in list(components):
            place = others.get(key)
            if place is not None and (best is None or place < first):
                by_name = components.get(key)
                found = by_name.get(name) if by_name else None
                if found is not None:
                    best, first = found, place
        return best

    def leaves(self, components: _Components) -> list[Any]:
        """The registrations reached, least specific first."""
        others = self.others
        if len(others) <= len(components):
            keys = list(others)
        else:
            placed = [(others[key], key) for key in list(components) if key in others]
            placed.sort(key=_place)
            keys = [key for _, key in placed]
        found = [components.get(key) for key in reversed(keys)]
        found.append(components.get(self.provided))
        return [leaf for leaf in found if leaf]


def _place(placed: tuple[int, object]) -> int:
    return placed[0]


class AdapterLookup(_UncachedQueries, LookupBase):
    """The cached queries of one registry and its bases, dropped by
    notification when any of them changes."""


class VerifyingAdapterLookup(_UncachedQueries, VerifyingBase):
    """The cached queries of one registry and its bases, dropped when a
    generation behind them has moved, as checked before every query."""


def _most_specific_in_python(
    ro: Sequence[AdapterRegistry], required: Sequence[SpecificationBase], provided: object, name: str, /
) -> Any:
    order = len(required)
    for registry in ro:
        by_order = registry._adapters
        if order < len(by_order) and by_order[order]:
            found = _first(by_order[order], required, _extendors(registry, provided), name)
            if found is not None:
                return found
    return None


# The same walk in C++, with the C++ core.
_most_specific: Callable[[Sequence[AdapterRegistry], Sequence[SpecificationBase], object, str], Any] = (
    fastpaths.uncached_lookup if fastpaths is not None else _most_specific_in_python
)


def _first(
    components: _Components,
    required: Sequence[SpecificationBase],
    extendors: Sequence[object] | _Crowd,
    name: str,
) -> Any:
    """The first registration found along each required specification's
    resolution order, left to right, then along ``extendors``."""
    depth = len(required)
    if not depth:
        return _named(components, extendors, name)
    # One entry per required specification being walked: the registrations
    # reached so far, and the rest of that specification's order.
    stack = [(components, iter(required[0].__sro__))]
    while stack:
        level, specs = stack[-1]
        for spec in specs:
            nested = level.get(spec)
            if nested:
                break
        else:
            stack.pop()
            continue
        if len(stack) < depth:
            stack.append((nested, iter(required[len(stack)].__sro__)))
            continue
        found = _named(nested, extendors, name)
        if found is not None:
            return found
    return None


def _named(components: _Components, extendors: Sequence[object] | _Crowd, name: str) -> Any:
    if type(extendors) is _Crowd:
        return extendors.named(components, name)
    for provided in extendors:  # type: ignore[union-attr]  # not a _Crowd, tested above
        by_name = components.get(provided)
        if by_name:
            found = by_name.get(name)
            if found is not None:
                return found
    return None


def _each_leaf(
    components: _Components,
    required: Sequence[SpecificationBase],
    extendors: Sequence[object] | _Crowd,
    collect: Callable[[Any], object],
    i: int = 0,
) -> None:
    """Hands every registration matching the required specifications to
    ``collect``, least specific first, so that later ones take precedence."""
    if i < len(required):
        for spec in reversed(required[i].__sro__):
            nested = components.get(spec)
            if nested:
                _each_leaf(nested, required, extendors, collect, i + 1)
        return
    if type(extendors) is _Crowd:
        for leaf in extendors.leaves(components):
            collect(leaf)
        return
    for provided in reversed(extendors):  # type: ignore[arg-type]  # not a _Crowd, tested above
        leaf = components.get(provided)
        if leaf:
            collect(leaf)


def _registry_bases(registry: AdapterRegistry) -> tuple[AdapterRegistry, ...]:
    return registry.__bases__


def _registry_order(registry: AdapterRegistry) -> tuple[AdapterRegistry, ...]:
    return registry.ro


def _subregistries(registry: AdapterRegistry) -> list[AdapterRegistry]:
    return list(registry._v_subregistries)


class _MultiQueries:
    """The queries over several objects, and the entry points of those over
    specifications, in Python: what the plain-Python core runs (the
    framework's C++ extension has the same with the C++ core, and passes
    input the checks take unchanged straight to the cached lookup)."""

    _v_lookup: LookupBase

    def _check_query(self, objects: object, provided: object, name: object = "", handler: bool = False) -> None:
        raise NotImplementedError

    def _checked_lookup(
        self, required: Sequence[_Required], provided: Any, name: str = "", default: object = None
    ) -> Any:
        raise NotImplementedError

    def _checked_lookup1(self, required: _Required, provided: Any, name: str = "", default: object = None) -> Any:
        raise NotImplementedError

    def _checked_lookupAll(self, required: Sequence[_Required], provided: Any) -> tuple[tuple[str, Any], ...]:
        raise NotImplementedError

    def _checked_subscriptions(self, required: Sequence[_Required], provided: Any) -> tuple[Any, ...]:
        raise NotImplementedError

    def _drop_native_caches(self) -> None:
        """What the C++ registry base keeps beside the lookup's caches: here, nothing."""

    def lookup(self, /, required: Sequence[_Required], provided: Any, name: str = "", default: object = None) -> Any:
        """The most specific adapter factory registered for objects
        providing ``required``, giving ``provided`` under ``name``; else
        ``default``."""
        return self._checked_lookup(required, provided, name, default)

    def lookup1(self, /, required: _Required, provided: Any, name: str = "", default: object = None) -> Any:
        """``lookup`` for a single required specification."""
        return self._checked_lookup1(required, provided, name, default)

    def lookupAll(self, /, required: Sequence[_Required], provided: Any) -> tuple[tuple[str, Any], ...]:
        """Every ``(name, factory)`` that applies to objects providing
        ``required``, for each name the most specific."""
        return self._checked_lookupAll(required, provided)

    def subscriptions(self, /, required: Sequence[_Required], provided: Any) -> tuple[Any, ...]:
        """Every subscriber that applies to objects providing ``required``,
        most general registrations first (``provided`` None: handlers)."""
        return self._checked_subscriptions(required, provided)

    def queryMultiAdapter(
        self, /, objects: Sequence[object], provided: Any, name: str = "", default: object = None
    ) -> Any:
        """Adapt several objects at once with an adapter registered for
        what each of them provides."""
        self._check_query(objects, provided, name)
        factory = self._v_lookup.lookup([providedBy(ob) for ob in objects], provided, name)
        if factory is None:
            return default
        result = factory(*objects)
        return default if result is None else result

    def subscribers(self, /, objects: Sequence[object], provided: Any) -> Sequence[Any]:
        """Call every subscriber for what ``objects`` provide; returns the
        results that are not None (nothing, for handlers)."""
        self._check_query(objects, provided, "", True)
        subscriptions = self._v_lookup.subscriptions([providedBy(ob) for ob in objects], provided)
        if provided is None:
            for subscriber in subscriptions:
                subscriber(*objects)
            return ()
        results: list[Any] = []
        for subscriber in subscriptions:
            result = subscriber(*objects)
            if result is not None:
                results.append(result)
        return results


if TYPE_CHECKING:
    # The same queries, typed by the interface asked for.
    from trel.interface._typing import TypedQueries as _RegistryBase
    from trel.interface.explain import Explanation, Kind
else:
    _RegistryBase = fastpaths.RegistryBase if fastpaths is not None else _MultiQueries


class AdapterRegistry(_RegistryBase):
    """Adapters and subscribers, with base registries and cached queries.

    ``bases`` are the registries consulted after this one's own
    registrations; ``name`` only labels the registry in its repr.

    Besides the methods below, every registry answers these queries (its
    own, reading a table of answers beside its cached lookup, with the
    framework's extension; its cached lookup's, bound when it is made,
    otherwise):

    - ``queryAdapter(ob, provided, name="", default=None)``: the adapter of
      ``ob`` to ``provided``, made by the most specific factory registered;
    - ``adapter_hook(provided, ob, name="", default=None)``: the same, in
      the argument order of ``adapter_hooks``, so the registry can be one.

    ``lookup``, ``lookup1``, ``lookupAll`` and ``subscriptions`` ask about
    specifications: a list or tuple of them (classes and None stand for
    what their instances provide and for any object), a provided interface
    (or None, for handlers' subscriptions) and a name.

    Registries may be changed and queried from several threads at once (see
    ``trel.interface._graph`` for what a query made during a change sees).
    A registry pickles, and deep-copies, with its registrations and its
    bases: the copy is a registry of its own, whose answers follow its own
    registrations. ``copy.copy`` is refused, as a shallow copy would share
    the original's registrations.
    """

    # This registry, then its bases' registries, most specific first.
    ro: tuple[AdapterRegistry, ...]
    _lookup_class: Callable[[AdapterRegistry], LookupBase] = AdapterLookup

    def __init__(self, bases: Iterable[AdapterRegistry] = (), name: str = "") -> None:
        if not isinstance(name, str):
            raise TypeError(f"name must be a str, not {type(name).__name__}")
        self.__name__ = name
        # by number of required specifications: nested dicts keyed by each
        # required specification, then the provided interface, then the name
        self._adapters: list[_Components] = []
        # the same shape, ending in a list of subscribers instead of a name
        self._subscribers: list[_Components] = []
        # provided interface -> number of registrations that provide it
        self._provided: dict[Any, int] = {}
        # specification -> the provided interfaces registered here that
        # extend it (not itself), in registration order: a dict of each
        # to its place in that order.
        # An interface that nothing registered extends has no entry, so the
        # table holds only the interfaces that others extend: a query about
        # an interface of its own probes a small table, not one entry per
        # registered interface.
        self._extendors: dict[object, dict[Any, int]] = {}
        # provided interface -> (its place in registration order, the
        # resolution order it is entered in _extendors under)
        self._listed: dict[Any, tuple[int, tuple[Any, ...]]] = {}
        self._listings = 0
        # provided interfaces whose resolution order changed since they were
        # entered in _extendors: entered again before the next miss reads it
        self._relist: dict[Any, None] = {}
        # provided -> (provided, *the others that extend it): what misses
        # read; replaced whole by every change
        self._v_extendors: dict[object, tuple[object, ...]] = {}
        self._generation = 1
        # What specifications keep to tell this registry of their changes.
        self._v_ref = weakref.ref(self)
        self._v_subregistries: weakref.WeakSet[AdapterRegistry] = weakref.WeakSet()
        self._v_lookup = lookup = self._lookup_class(self)
        if fastpaths is None:
            # The plain registry base has no adaptation queries of its own:
            # the lookup object's are bound once, so a query costs its
            # cached routine and nothing more.
            self.queryAdapter = lookup.queryAdapter
            self.adapter_hook = lookup.adapter_hook
        self._bases: tuple[AdapterRegistry, ...] = ()
        self.__bases__ = bases

    @property
    def __bases__(self) -> tuple[AdapterRegistry, ...]:
        return self._bases

    @__bases__.setter
    def __bases__(self, bases: Iterable[AdapterRegistry]) -> None:
        if isinstance(bases, AdapterRegistry):
            raise TypeError(f"bases must be a sequence of registries, not the single {bases!r}")
        new = tuple(bases)
        with graph_lock:
            for i, base in enumerate(new):
                if not isinstance(base, AdapterRegistry):
                    raise TypeError(f"bases[{i}] must be an AdapterRegistry, not {base!r}")
                if base is self or self in base.ro:
                    raise ValueError(f"bases[{i}] is {self!r} or built on it: registries cannot form a cycle")
            for base in self._bases:
                base._v_subregistries.discard(self)
            self._bases = new
            for base in self._bases:
                base._v_subregistries.add(self)
            self._rebuild_ro()

    def __repr__(self) -> str:
        bases = ", ".join(base._label() for base in self._bases)
        return f"<{type(self).__name__} {self._label(kind=False)} bases=[{bases}]>"

    def _label(self, kind: bool = True) -> str:
        label = repr(self.__name__) if self.__name__ else f"at {id(self):#x}"
        return f"{type(self).__name__} {label}" if kind else label

    def _rebuild_ro(self) -> None:
        """Recompute this registry's order, then that of every registry
        built on it (each once, after its bases), then drop their answers."""
        for registry in dependency_order(self, _subregistries):
            registry.ro = tuple(resolution_order(registry, _registry_bases, _registry_order))
        self.changed(self)

    def changed(self, originally_changed: object) -> None:
        """Move to a new generation and drop the cached answers of this
        registry and of every registry built on it."""
        with graph_lock:
            registries = dependency_order(self, _subregistries) if self._v_subregistries else (self,)
            self._generation += 1
            self._v_extendors = {}
            for registry in registries:
                registry._drop_caches(originally_changed)

    def _drop_caches(self, originally_changed: object) -> None:
        """Drop this registry's cached answers (a change behind them)."""
        self._v_lookup.changed(originally_changed)
        self._drop_native_caches()

    def _changed_alone(self, generation: int) -> bool:
        """``changed``, before a change prepared at ``generation``; returns
        whether no other change was made since. Code run by the preparation
        or by dropping the answers (a finalizer run by a collection, say)
        may change this registry in between (the lock is reentrant), and
        the change must then be prepared again from what is there now. The
        caller makes its change without running code in between: it holds
        whatever the change drops until the change is complete."""
        expected = generation + 1
        self.changed(self)
        return self._generation == expected

    def _specifications_changing(self, specs: Sequence[object]) -> None:
        """``specs`` are about to change what they imply: drop every answer
        that may depend on them, and enter the provided interfaces among
        them in ``_extendors`` again before the next miss reads it."""
        with graph_lock:
            listed = self._listed
            for spec in specs:
                entry = listed.get(spec)
                # The interface registered, not one equal to it (the same
                # name and module, as a reloaded module makes): that
                # one's order is not the registered one's.
                if entry is not None and entry[1][0] is spec:
                    self._relist[spec] = None
            self.changed(self)

    # -- the provided interfaces and what they extend ----------------------

    def _extendors_of(self, provided: object) -> tuple[object, ...]:
        """The provided interfaces registered here that are or extend
        ``provided``: itself first, then the others in registration order."""
        with graph_lock:
            if self._relist:
                self._apply_relisting()
            table = self._v_extendors
            found = self._extendors.get(provided)
            if found and provided in found:
                # An interface equal to ``provided`` but not it (the same
                # name and module) entered itself under this key: trying it
                # would try the registrations of ``provided`` again.
                found = dict(found)
                del found[provided]
            extendors = (provided, *found) if found else (provided,)
            table[provided] = extendors
            return extendors

    def _list(self, interface: Any) -> None:
        """Enter a provided interface registered here for the first time
        under every specification in its order, after those before it."""
        order = tuple(interface.__sro__)
        place = self._listings + 1
        extendors = self._extendors
        try:
            for spec in order:
                if spec is not interface:
                    extendors.setdefault(spec, {})[interface] = place
            _note_user(interface, self)
            self._listed[interface] = (place, order)
        except BaseException:
            self._unenter(interface, order)
            raise
        self._listings = place
        self._v_extendors = {}

    def _unlist(self, interface: Any) -> None:
        """Take out a provided interface no longer registered here."""
        self._unlisting(interface)()

    def _unlisting(self, interface: Any) -> Callable[[], None]:
        """What takes out ``interface``, allocating nothing, so it cannot
        fail part way: a table of extendors keeping an interface that is no
        longer listed would give it a stale place when it is registered
        again."""
        entry = self._listed.get(interface)
        steps = iter(entry[1] if entry is not None else ())
        emptied: dict[object, tuple[object, ...]] = {}

        def unlist() -> None:
            self._listed.pop(interface, None)
            self._relist.pop(interface, None)
            self._unenter(interface, steps)
            self._v_extendors = emptied

        return unlist

    def _unenter(self, interface: Any, order: Iterable[object]) -> None:
        extendors = self._extendors
        for spec in order:
            found = extendors.get(spec) if spec is not interface else None
            if found is not None:
                found.pop(interface, None)
                if not found:
                    del extendors[spec]

    def _apply_relisting(self) -> None:
        """Enter again, under their current orders, the provided interfaces
        whose orders changed. Each step can be repeated, so a failure part
        way leaves the rest for the next miss."""
        listed = self._listed
        extendors = self._extendors
        while self._relist:
            interface = next(iter(self._relist))
            entry = listed.get(interface)
            if entry is not None:
                place, old = entry
                new = tuple(interface.__sro__)
                kept = {id(spec) for spec in new}
                self._unenter(interface, [spec for spec in old if id(spec) not in kept])
                for spec in new:
                    if spec is interface:
                        continue
                    found = extendors.get(spec)
                    if found is None or interface not in found:
                        extendors[spec] = _entered(found, interface, place)
                listed[interface] = (place, new)
            del self._relist[interface]

    def _count_provided(self, interface: Any, change: int) -> Callable[[], None]:
        """Prepare a change of the number of registrations that provide
        ``interface``; returns what makes it, which cannot fail."""
        count = self._provided.get(interface, 0) + change
        if change > 0 and not self._provided.get(interface):
            if interface in self._listed:
                # Left listed by a change that failed: listed anew, at the
                # place of this registration, as a fresh registry would.
                self._unlist(interface)
            self._list(interface)
        self._provided.setdefault(interface, 0)
        if count:

            def commit() -> None:
                self._provided[interface] = count

            return commit
        unlist = self._unlisting(interface)

        def commit_last() -> None:
            del self._provided[interface]
            unlist()

        return commit_last

    def _abandon(self, interface: Any) -> None:
        """Undo what ``_count_provided`` prepared for a change that failed."""
        if not self._provided.get(interface):
            self._provided.pop(interface, None)
            if interface in self._listed:
                self._unlist(interface)

    # -- registrations ----------------------------------------------------

    def register(self, required: Sequence[_Required], provided: Any, name: str, value: object) -> None:
        """Register ``value`` (an adapter factory) for objects providing the
        ``required`` specifications, giving ``provided`` under ``name``.
        Registering ``None`` removes the registration."""
        specs = _required(required)
        interface = _as_interface(provided)
        _check_name(name)
        if value is None:
            self.unregister(specs, interface, name)
            return
        with graph_lock:
            while True:
                generation = self._generation
                components = _level(self._adapters, len(specs))
                for spec in specs:
                    components = components.setdefault(spec, {})
                by_name = components.setdefault(interface, {})
                # Held until the change is made: dropping it may run code.
                old = by_name.get(name)
                if old is value:
                    return
                try:
                    commit = self._count_provided(interface, 1 if old is None else 0)
                    if self._changed_alone(generation):
                        by_name[name] = value
                        break
                except BaseException:
                    self._abandon(interface)
                    raise
                self._abandon(interface)
            commit()

    def _components(self, by_order: list[_Components], specs: tuple[SpecificationBase, ...]) -> _Components | None:
        """The registrations for exactly ``specs``, or None when there are none."""
        if len(specs) >= len(by_order):
            return None
        components: _Components | None = by_order[len(specs)]
        for spec in specs:
            components = components.get(spec)  # type: ignore[union-attr]  # None ends the loop below
            if components is None:
                return None
        return components

    def unregister(self, required: Sequence[_Required], provided: Any, name: str = "", value: object = None) -> bool:
        """Remove the registration (only if it is ``value``, when given).
        Returns whether anything was removed."""
        specs = _required(required)
        interface = _as_interface(provided)
        _check_name(name)
        with graph_lock:
            while True:
                generation = self._generation
                components = self._components(self._adapters, specs)
                by_name = components.get(interface) if components is not None else None
                # Held until the change is made: dropping it may run code.
                old = by_name.get(name) if by_name else None
                if old is None or (value is not None and old is not value):
                    return False
                assert by_name is not None  # old came from it
                commit = self._count_provided(interface, -1)
                if self._changed_alone(generation):
                    break
                self._abandon(interface)
            del by_name[name]
            commit()
            return True

    def registered(self, required: Sequence[_Required], provided: Any, name: str = "") -> Any:
        """What is registered for exactly these specifications, or None."""
        specs = _required(required)
        interface = _as_interface(provided)
        _check_name(name)
        with graph_lock:
            components = self._components(self._adapters, specs)
            if components is None:
                return None
            return components.get(interface, {}).get(name)

    def subscribe(self, required: Sequence[_Required], provided: Any, value: object) -> None:
        """Add a subscriber for objects providing ``required``; ``provided``
        may be None for subscribers called only for their effect (handlers)."""
        specs = _required(required)
        interface = _as_interface(provided, handler=True)
        with graph_lock:
            while True:
                generation = self._generation
                components = _level(self._subscribers, len(specs))
                for spec in specs:
                    components = components.setdefault(spec, {})
                subscribers = components.setdefault(interface, [])
                try:
                    commit = self._count_provided(interface, 1) if interface is not None else _nothing
                    if self._changed_alone(generation):
                        subscribers.append(value)
                        break
                except BaseException:
                    if interface is not None:
                        self._abandon(interface)
                    raise
                if interface is not None:
                    self._abandon(interface)
            commit()

    def unsubscribe(self, required: Sequence[_Required], provided: Any, value: object = None) -> bool:
        """Remove the subscribers registered for exactly ``required`` and
        ``provided``: those equal to ``value``, or all of them when it is
        None. Returns whether anything was removed."""
        specs = _required(required)
        interface = _as_interface(provided, handler=True)
        with graph_lock:
            while True:
                generation = self._generation
                components = self._components(self._subscribers, specs)
                # Held until the change is made: dropping it may run code.
                subscribers = components.get(interface) if components is not None else None
                if not subscribers:
                    return False
                if value is None:
                    kept: list[object] = []
                else:
                    kept = [s for s in subscribers if not (s is value or s == value)]
                removed = len(subscribers) - len(kept)
                if not removed:
                    return False
                assert components is not None  # subscribers came from it
                commit = self._count_provided(interface, -removed) if interface is not None else _nothing
                if self._changed_alone(generation):
                    break
                if interface is not None:
                    self._abandon(interface)
            if kept:
                components[interface] = kept
            else:
                del components[interface]
            commit()
            return True

    # -- queries ----------------------------------------------------------

    def _checked_lookup(
        self, required: Sequence[_Required], provided: Any, name: str = "", default: object = None
    ) -> Any:
        """``lookup``, with every argument checked, classes and None in
        ``required`` standing for what they mean."""
        specs = _required(required)
        _as_interface(provided)
        _check_name(name)
        return self._v_lookup.lookup(specs, provided, name, default)

    def _checked_lookup1(self, required: _Required, provided: Any, name: str = "", default: object = None) -> Any:
        if not isinstance(required, SpecificationBase):
            required = _as_specification(required, "required", 0)
        _as_interface(provided)
        _check_name(name)
        return self._v_lookup.lookup1(required, provided, name, default)

    def _checked_lookupAll(self, required: Sequence[_Required], provided: Any) -> tuple[tuple[str, Any], ...]:
        specs = _required(required)
        _as_interface(provided)
        return self._v_lookup.lookupAll(specs, provided)  # type: ignore[no-any-return]

    def _checked_subscriptions(self, required: Sequence[_Required], provided: Any) -> tuple[Any, ...]:
        specs = _required(required)
        _as_interface(provided, handler=True)
        return self._v_lookup.subscriptions(specs, provided)  # type: ignore[no-any-return]

    def _check_query(self, objects: object, provided: object, name: object = "", handler: bool = False) -> None:
        """Raise the TypeError that names the bad argument of a query over
        several objects."""
        _check_objects(objects)
        _as_interface(provided, handler=handler)
        _check_name(name)

    def explain(
        self, required: Sequence[_Required], provided: Any, name: str = "", *, kind: Kind = "adapter"
    ) -> Explanation:
        """How a query for ``required``, ``provided`` and ``name`` finds its
        answer, read from the registrations without touching any cache.

        ``kind`` is the query: "adapter" (``lookup``; ``result`` is the
        factory found, or None), "utility" (the same with ``required``
        empty), "subscribers" (``subscriptions``; ``result`` is the list of
        subscribers in the order they are called) or "handlers" (the same,
        with ``provided`` None). ``steps`` lists where the query looked, in
        order, and ``str()`` of the explanation tells it::

            from trel.interface import AdapterRegistry, Interface

            class IA(Interface):
                pass

            class IB(Interface):
                pass

            registry = AdapterRegistry()
            registry.register([IA], IB, "", "a-to-b")
            explanation = registry.explain([IA], IB)
            assert explanation.result == registry.lookup([IA], IB) == "a-to-b"
            print(explanation)
        """
        from trel.interface.explain import check_kind, explain_query

        kind = check_kind(kind, required, provided)
        specs = _required(required)
        _as_interface(provided, handler=kind in ("subscribers", "handlers"))
        _check_name(name)
        return explain_query(self, specs, provided, name, kind)

    # -- copies -----------------------------------------------------------

    def __reduce__(self) -> tuple[Any, ...]:
        with graph_lock:
            state = {
                "name": self.__name__,
                "bases": self._bases,
                "adapters": self._adapters,
                "subscribers": self._subscribers,
                "provided": list(self._provided.items()),
            }
        return (_restored, (type(self),), state)

    def __setstate__(self, state: dict[str, Any]) -> None:
        with graph_lock:
            self._adapters = state["adapters"]
            self._subscribers = state["subscribers"]
            self._provided = dict(state["provided"])
            for interface in self._provided:
                self._list(interface)
            self.__name__ = state["name"]
            self.__bases__ = state["bases"]

    def __copy__(self) -> AdapterRegistry:
        raise TypeError(
            f"a shallow copy of {type(self).__name__} would share its registrations; use copy.deepcopy"
        )


def _restored(cls: type[AdapterRegistry]) -> AdapterRegistry:
    """An empty registry of ``cls``, for unpickling to fill."""
    return cls()


def _nothing() -> None:
    pass


def _entered(extendors: dict[Any, int] | None, interface: Any, place: int) -> dict[Any, int]:
    """``extendors`` with ``interface`` entered at its place in registration order."""
    if not extendors:
        return {interface: place}
    items = list(extendors.items())
    at = len(items)
    for i, (_, other) in enumerate(items):
        if other > place:
            at = i
            break
    items.insert(at, (interface, place))
    return dict(items)


def _check_objects(objects: object) -> None:
    if not isinstance(objects, (list, tuple)):
        raise TypeError(f"objects must be a sequence (list or tuple), not {objects!r}")


def _level(by_order: list[_Components], order: int) -> _Components:
    while len(by_order) <= order:
        by_order.append({})
    return by_order[order]


class VerifyingAdapterRegistry(AdapterRegistry):
    """An adapter registry whose cached answers are checked against the
    generations of the registries behind it before every query, instead of
    being dropped by notification: for registries their bases may not know
    about."""

    _lookup_class = VerifyingAdapterLookup
