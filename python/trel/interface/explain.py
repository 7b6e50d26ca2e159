"""Why a query answers what it answers: the registrations it considers, in
the order it considers them, the one that wins, and hints when none does.

``explain`` walks the registrations of a registry and its bases by the
same rules as the queries' misses (``trel.interface.registry``), reading
them under the graph lock and touching no cache: neither the lookup
object's answers nor the registries' tables of extendors. So explaining a
query changes nothing that a later query sees.

``hierarchy_dot`` draws the hierarchy above some interfaces, and the
classes that implement them, as Graphviz DOT text.
"""

from __future__ import annotations

from collections.abc import Callable, Iterable, Iterator, Sequence
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Literal

from trel.interface._core import implementedBy
from trel.interface._graph import graph_lock
from trel.interface.interface import InterfaceClass

if TYPE_CHECKING:
    from trel.interface.registry import AdapterRegistry

__all__ = ["Explanation", "Step", "hierarchy_dot"]

Kind = Literal["adapter", "utility", "subscribers", "handlers"]
KINDS: tuple[str, ...] = ("adapter", "utility", "subscribers", "handlers")

# How many entries of each list a hint shows before counting the rest.
SHOWN = 3
# How many specifications of an object's resolution order a hint shows.
SHOWN_ORDER = 6


def spec_name(spec: object) -> str:
    """A short name: an interface's name, ``implementedBy(C)`` for a
    class's declaration, and the repr of anything else."""
    if spec is None:
        return "None"
    if isinstance(spec, InterfaceClass):
        return spec.__name__
    name = getattr(spec, "__name__", None)
    if isinstance(name, str) and name:
        return f"implementedBy({name.rsplit('.', 1)[-1]})"
    return repr(spec)


def registry_name(registry: object) -> str:
    """How an explanation names a registry: an adapter registry by its
    label, anything else by its repr."""
    label = getattr(registry, "_label", None)
    return str(label()) if callable(label) else repr(registry)


def _names(specs: Iterable[object]) -> str:
    return ", ".join(spec_name(spec) for spec in specs)


def _value_name(value: object) -> str:
    name = getattr(value, "__qualname__", None)
    return name if isinstance(name, str) else repr(value)


def _shortened(items: Sequence[str], shown: int = SHOWN) -> str:
    if len(items) <= shown:
        return ", ".join(items)
    return ", ".join(items[:shown]) + f", and {len(items) - shown} more"


@dataclass(frozen=True)
class Step:
    """One place a query looked: in ``registry``, the registrations for
    exactly the specifications ``required``, giving ``provided``.

    ``candidate`` is what was found there: for an adapter or a utility, the
    factory or component registered under the name asked for (None when
    there is none, and the query looks further); for subscribers and
    handlers, the tuple of those registered there, which the query calls in
    that order. ``order`` is the order the registration was given, for
    registrations that carry one, and None otherwise.
    """

    registry: object
    required: tuple[Any, ...]
    candidate: Any
    provided: Any = None
    order: Any = None

    def __str__(self) -> str:
        where = f"for ({_names(self.required)})" if self.required else "for no object"
        gives = f" giving {spec_name(self.provided)}" if self.provided is not None else ""
        if isinstance(self.candidate, tuple):
            found = _shortened([_value_name(c) for c in self.candidate], 8) if self.candidate else "nothing"
        else:
            found = _value_name(self.candidate) if self.candidate is not None else "no match"
        order = f" (order {self.order!r})" if self.order is not None else ""
        return f"{registry_name(self.registry)}: {where}{gives}: {found}{order}"


@dataclass
class Explanation:
    """How a query found what it found.

    ``result`` is the query's answer (see ``AdapterRegistry.explain``);
    ``steps`` the places it looked, in order (``Step``); ``hints``, when
    an adapter or utility query found nothing, what is registered nearby:
    what the required specifications are, in resolution order, and what
    provides the interface under other names or for other
    specifications. ``str()`` gives a readable account.
    """

    kind: str
    required: tuple[Any, ...]
    provided: Any
    name: str
    result: Any
    steps: list[Step] = field(default_factory=list)
    hints: list[str] = field(default_factory=list)

    def __str__(self) -> str:
        lines = [self._question()]
        if not self.steps:
            lines.append("  no registration was considered")
        for number, step in enumerate(self.steps, 1):
            lines.append(f"  {number}. {step}")
        if self.kind in ("subscribers", "handlers"):
            if self.result:
                lines.append(f"result, in call order: {', '.join(_value_name(r) for r in self.result)}")
            else:
                lines.append("nothing matched")
        elif self.result is not None:
            lines.append(f"winner: {_value_name(self.result)}")
        else:
            lines.append("nothing matched")
            lines.extend(f"  {hint}" for hint in self.hints)
        return "\n".join(lines)

    def _question(self) -> str:
        required = f"({_names(self.required)})"
        if self.kind == "handlers":
            return f"handlers for {required}:"
        what = spec_name(self.provided)
        if self.kind == "subscribers":
            return f"subscribers giving {what} for {required}:"
        if self.kind == "utility":
            return f"utility {what} under the name {self.name!r}:"
        return f"adapter to {what} under the name {self.name!r} for {required}:"


def check_kind(kind: object, required: object, provided: object) -> Kind:
    """``kind``, checked against the query's other arguments."""
    if kind not in KINDS:
        raise ValueError(f"kind must be one of {', '.join(map(repr, KINDS))}, not {kind!r}")
    if kind == "utility" and (not isinstance(required, (list, tuple)) or len(required)):
        raise ValueError(f"a utility is looked up for no object: required must be empty, not {required!r}")
    if kind == "handlers" and provided is not None:
        raise ValueError(f"handlers provide nothing: provided must be None, not {provided!r}")
    if kind == "subscribers" and provided is None:
        raise ValueError("subscribers provide an interface: for those that provide None, use kind='handlers'")
    return kind  # type: ignore[return-value]  # one of KINDS, tested above


# -- walking the registrations --------------------------------------------


def _extendors_now(registry: AdapterRegistry, provided: object) -> tuple[Any, ...]:
    """``registry._extendors_of(provided)`` as it would be now, computed
    without entering anything in the registry's tables: the interfaces
    whose order changed since they were entered are placed by their
    current order here."""
    found = registry._extendors.get(provided)
    members: list[Any] = list(found) if found else []
    pending = registry._relist
    if pending:
        listed = registry._listed
        members = [m for m in members if m not in pending]
        for interface in pending:
            if interface in listed and provided in tuple(interface.__sro__):
                members.append(interface)
        members.sort(key=lambda m: listed[m][0])
    return (provided, *[m for m in members if m is not provided])


def _most_specific_first(
    components: dict[Any, Any], required: Sequence[Any], i: int = 0, path: tuple[Any, ...] = ()
) -> Iterator[tuple[tuple[Any, ...], dict[Any, Any]]]:
    """The registrations for each combination of the required
    specifications' orders that has any, most specific first (left to
    right), as an adapter lookup tries them."""
    if i == len(required):
        yield path, components
        return
    for spec in required[i].__sro__:
        nested = components.get(spec)
        if nested:
            yield from _most_specific_first(nested, required, i + 1, (*path, spec))


def _least_specific_first(
    components: dict[Any, Any], required: Sequence[Any], i: int = 0, path: tuple[Any, ...] = ()
) -> Iterator[tuple[tuple[Any, ...], dict[Any, Any]]]:
    """The same combinations, least specific first, as subscriptions
    collect them (so that later ones take precedence)."""
    if i == len(required):
        yield path, components
        return
    for spec in reversed(required[i].__sro__):
        nested = components.get(spec)
        if nested:
            yield from _least_specific_first(nested, required, i + 1, (*path, spec))


Owner = Callable[[Any], Any]
Order = Callable[[Any, tuple[Any, ...], Any, str, Any], Any]


def _no_order(registry: object, required: tuple[Any, ...], provided: object, name: str, value: object) -> None:
    return None


def _walk_lookup(
    registry: AdapterRegistry,
    required: tuple[Any, ...],
    provided: object,
    name: str,
    steps: list[Step],
    owner: Owner,
    order_of: Order,
) -> Any:
    """The adapter a lookup finds: in the first registry of ``ro`` that
    has one, the first combination that has one under ``name``, along the
    provided interfaces that are or extend ``provided``."""
    depth = len(required)
    for base in registry.ro:
        by_order = base._adapters
        if depth >= len(by_order) or not by_order[depth]:
            continue
        extendors = _extendors_now(base, provided)
        for specs, components in _most_specific_first(by_order[depth], required):
            found, at = None, provided
            for interface in extendors:
                by_name = components.get(interface)
                if by_name:
                    candidate = by_name.get(name)
                    if candidate is not None:
                        found, at = candidate, interface
                        break
            order = order_of(base, specs, at, name, found) if found is not None else None
            steps.append(Step(owner(base), specs, found, at, order))
            if found is not None:
                return found
    return None


def _walk_subscriptions(
    registry: AdapterRegistry,
    required: tuple[Any, ...],
    provided: object,
    steps: list[Step],
    owner: Owner,
    order_of: Order,
) -> list[Any]:
    """The subscribers a subscription query collects: base registries and
    least specific registrations first."""
    result: list[Any] = []
    depth = len(required)
    for base in reversed(registry.ro):
        by_order = base._subscribers
        if depth >= len(by_order):
            continue
        extendors = _extendors_now(base, provided)
        for specs, components in _least_specific_first(by_order[depth], required):
            for interface in reversed(extendors):
                leaf = components.get(interface)
                if leaf:
                    found = tuple(leaf)
                    orders = tuple(order_of(base, specs, interface, "", value) for value in found)
                    order = orders if any(o is not None for o in orders) else None
                    steps.append(Step(owner(base), specs, found, interface, order))
                    result.extend(found)
    return result


def _applies(registered: tuple[Any, ...], required: tuple[Any, ...]) -> bool:
    """Whether a registration for ``registered`` applies to objects
    providing ``required``."""
    return len(registered) == len(required) and all(
        spec in tuple(asked.__sro__) for spec, asked in zip(registered, required)
    )


def _adapter_registrations(
    registry: AdapterRegistry, provided: object, depths: Iterable[int] | None = None
) -> Iterator[tuple[AdapterRegistry, tuple[Any, ...], Any, str, Any]]:
    """(registry, required, provided, name, value) for every adapter in the
    registry and its bases that provides ``provided`` or an interface
    extending it, nearest registry first; those a nearer one hides are left
    out. Registries with no such interface registered are skipped by their
    index of provided interfaces, without reading their registrations."""
    seen: set[tuple[Any, ...]] = set()
    for base in registry.ro:
        extendors = _extendors_now(base, provided)
        registered = [e for e in extendors if e in base._provided]
        if not registered:
            continue
        wanted = set(registered)
        for depth, components in enumerate(base._adapters):
            if depths is not None and depth not in depths:
                continue
            for specs, leaf in _every_combination(components, depth):
                for interface, by_name in leaf.items():
                    if interface not in wanted:
                        continue
                    for name, value in by_name.items():
                        key = (specs, interface, name)
                        if key not in seen:
                            seen.add(key)
                            yield base, specs, interface, name, value


def _every_combination(
    components: dict[Any, Any], depth: int, path: tuple[Any, ...] = ()
) -> Iterator[tuple[tuple[Any, ...], dict[Any, Any]]]:
    """Every combination of specifications registered at ``depth``."""
    if len(path) == depth:
        yield path, components
        return
    for spec, nested in components.items():
        yield from _every_combination(nested, depth, (*path, spec))


def hint_lines(
    registry: AdapterRegistry,
    required: tuple[Any, ...],
    provided: object,
    name: str,
    owner: Owner = lambda registry: registry,
    subjects: Sequence[str] | None = None,
) -> list[str]:
    """What would help a query for an adapter (or, with no required
    specifications, a utility) that found nothing: what each required
    specification is, in resolution order; what provides ``provided``
    under other names; and what does under ``name`` for other
    specifications. Each list is cut to its first few, with a count of
    the rest. ``subjects`` names the required specifications (say, the
    objects they were taken from)."""
    lines: list[str] = []
    with graph_lock:
        for i, spec in enumerate(required):
            order = [spec_name(s) for s in spec.__sro__]
            subject = subjects[i] if subjects is not None else f"required[{i}]"
            lines.append(f"{subject} provides, in resolution order: {_shortened(order, SHOWN_ORDER)}")
        other_names: list[str] = []
        other_required: list[str] = []
        for base, specs, interface, registered_name, _value in _adapter_registrations(registry, provided):
            what = spec_name(interface)
            if required or specs:
                what += f" for ({_names(specs)})"
            where = f"{what} in {registry_name(owner(base))}" if base is not registry else what
            if registered_name != name:
                applies = " (matches)" if required and _applies(specs, required) else ""
                other_names.append(f"{registered_name!r}: {where}{applies}")
            elif not _applies(specs, required):
                other_required.append(where)
    if other_names:
        lines.append(f"registered under other names: {_shortened(other_names)}")
    if other_required:
        needs = "objects" if subjects is not None else "specifications"
        lines.append(f"registered under {name!r} for other {needs}: {_shortened(other_required)}")
    if not other_names and not other_required:
        lines.append(f"nothing provides {spec_name(provided)}, under any name")
    return lines


def explain_query(
    registry: AdapterRegistry,
    required: tuple[Any, ...],
    provided: object,
    name: str,
    kind: str,
    owner: Owner = lambda registry: registry,
    order_of: Order = _no_order,
    subjects: Sequence[str] | None = None,
) -> Explanation:
    """The explanation of a query whose arguments are already checked."""
    steps: list[Step] = []
    hints: list[str] = []
    with graph_lock:
        if kind in ("adapter", "utility"):
            result: Any = _walk_lookup(registry, required, provided, name, steps, owner, order_of)
            if result is None:
                hints = hint_lines(registry, required, provided, name, owner, subjects)
        else:
            result = _walk_subscriptions(registry, required, provided, steps, owner, order_of)
    return Explanation(kind, required, provided, name, result, steps, hints)


# -- pictures -------------------------------------------------------------


def _dot_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def hierarchy_dot(*interfaces: InterfaceClass, implementations: Iterable[type] = ()) -> str:
    """The Graphviz DOT text of the hierarchy above ``interfaces``: every
    interface they are or extend, as a node, with an edge from each to the
    interfaces it extends directly; and each class of ``implementations``,
    as a box, with an edge to each interface it declares it implements (and
    a dashed one to each of its base classes that is drawn too). Render it
    with Graphviz (``dot -Tsvg``) or the Sphinx graphviz extension::

        from trel.interface import Interface, hierarchy_dot, implementer

        class IReader(Interface):
            pass

        class IStore(IReader):
            pass

        @implementer(IStore)
        class MemoryStore:
            pass

        dot = hierarchy_dot(IStore, implementations=[MemoryStore])
        assert dot.startswith("digraph")
        assert '"IStore" -> "IReader"' in dot
    """
    classes = list(implementations)
    for ob in interfaces:
        if not isinstance(ob, InterfaceClass):
            raise TypeError(f"hierarchy_dot takes interfaces, not {ob!r}")
    for cls in classes:
        if not isinstance(cls, type):
            raise TypeError(f"implementations must be classes, not {cls!r}")
    with graph_lock:
        declared = {cls: tuple(implementedBy(cls).declared) for cls in classes}
        # The interfaces given and what they extend, nearest first; then
        # those the classes declare that are not among them.
        nodes: dict[InterfaceClass, None] = {}
        for start in (interfaces, [i for found in declared.values() for i in found]):
            pending = list(start)
            while pending:
                interface = pending.pop(0)
                if interface not in nodes:
                    nodes[interface] = None
                    pending.extend(b for b in interface.__bases__ if isinstance(b, InterfaceClass))
        edges = [
            (interface, base) for interface in nodes for base in interface.__bases__ if isinstance(base, InterfaceClass)
        ]
    # Ids, not names, tell nodes apart: two interfaces may share a name.
    ids: dict[object, str] = {}
    labels: dict[str, int] = {}
    drawn: list[InterfaceClass | type] = [*nodes, *classes]
    for item in drawn:
        label = item.__name__
        count = labels.get(label, 0)
        labels[label] = count + 1
        ids[item] = _dot_string(label if not count else f"{label} ({count + 1})")
    lines = ["digraph hierarchy {", "  rankdir=BT;", '  node [shape=ellipse, fontname="Helvetica"];']
    for interface in nodes:
        tooltip = f"{interface.__module__}.{interface.__name__}"
        lines.append(f"  {ids[interface]} [tooltip={_dot_string(tooltip)}];")
    for cls in classes:
        lines.append(f"  {ids[cls]} [shape=box, tooltip={_dot_string(cls.__module__ + '.' + cls.__qualname__)}];")
    for interface, base in edges:
        lines.append(f"  {ids[interface]} -> {ids[base]};")
    for cls in classes:
        for interface in declared[cls]:
            lines.append(f"  {ids[cls]} -> {ids[interface]} [style=bold];")
        for base_class in cls.__bases__:
            if base_class in ids:
                lines.append(f"  {ids[cls]} -> {ids[base_class]} [style=dashed];")
    lines.append("}")
    return "\n".join(lines) + "\n"
