"""What a ``Components`` holds and why its queries answer as they do.

``registrations(registry)`` lists the registrations of a registry and its
bases as rows, ``format_registrations`` as a text table;
``Components.explain`` (built here) tells how a query finds its answer;
and the hints of a ``ComponentLookupError`` are built here when its
message is first read.
"""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from trel.component.declarations import check_interface
from trel.component.ordering import Ordered, arrange
from trel.interface import providedBy
from trel.interface._graph import graph_lock
from trel.interface.explain import Explanation, check_kind, explain_query, hint_lines, spec_name

if TYPE_CHECKING:
    from trel.component.registry import Components
    from trel.interface.explain import Kind

__all__ = ["RegistrationRow", "format_registrations", "registrations"]


def _owner(registry: Any) -> Any:
    """The ``Components`` an adapter registry serves (itself otherwise)."""
    return getattr(registry, "owner", registry)


def _record_order(record: object) -> Any:
    # Registrations that carry an order give it as ``order``.
    return getattr(record, "order", None)


def _order_of(registry: Any, required: tuple[Any, ...], provided: Any, name: str, value: object) -> Any:
    """The order of the registration behind a step's candidate, or None."""
    components = _owner(registry)
    if registry is getattr(components, "utilities", None):
        return _record_order(components._utility_registrations.get((provided, name)))
    record = components._adapter_registrations.get((required, provided, name))
    if record is not None and record.factory is value:
        return _record_order(record)
    if type(value) is Ordered:  # what a registration with an order puts in the registry
        return value.order
    return None


def _subject(ob: object) -> str:
    text = repr(ob)
    return text if len(text) <= 48 else text[:45] + "..."


def explain(
    components: Components, objects: Sequence[object], provided: Any, name: str = "", kind: Kind = "adapter"
) -> Explanation:
    """``Components.explain``: the explanation of a query over objects."""
    if not isinstance(objects, (list, tuple)):
        raise TypeError(f"objects must be a tuple or list of objects, not {type(objects).__name__} {objects!r}")
    kind = check_kind(kind, objects, provided)
    registry = components.utilities if kind == "utility" else components.adapters
    required = tuple(providedBy(ob) for ob in objects)
    if kind in ("adapter", "utility") or provided is not None:
        check_interface(provided)
    if not isinstance(name, str):
        raise TypeError(f"name must be a str, not {type(name).__name__}")
    explanation = explain_query(
        registry, required, provided, name, kind, _owner, _order_of, [_subject(ob) for ob in objects]
    )
    if kind in ("subscribers", "handlers"):
        # The order a call runs them in: "first" ones, the rest, "last" ones.
        explanation.result = arrange(explanation.result)
    return explanation


def error_hints(components: Components, provided: object, name: str, objects: Sequence[object]) -> list[str]:
    """The hints of a ``ComponentLookupError``: what the objects provide,
    and what provides the interface under other names or for other
    objects."""
    registry = components.adapters if objects else components.utilities
    required = tuple(providedBy(ob) for ob in objects)
    return hint_lines(registry, required, provided, name, _owner, [_subject(ob) for ob in objects])


# -- rows -----------------------------------------------------------------


@dataclass(frozen=True)
class RegistrationRow:
    """One registration, as ``registrations`` lists it.

    ``kind`` is "utility", "adapter", "subscriber" or "handler";
    ``required`` the specifications it is registered for (empty for a
    utility); ``provided`` the interface it provides (None for a handler);
    ``name`` its name; ``value`` the component, factory or handler;
    ``registry`` the ``Components`` it was registered in; ``info`` what was
    said about it. ``overridden`` tells that a registry nearer the one
    listed holds a registration for the same specifications, interface and
    name, which queries find first. ``order`` is the order the registration
    was given, for registrations that carry one, and None otherwise.
    """

    kind: str
    required: tuple[Any, ...]
    provided: Any
    name: str
    value: Any
    registry: Components
    info: str = ""
    overridden: bool = False
    order: Any = None


def registrations(registry: Components) -> list[RegistrationRow]:
    """The registrations of ``registry`` and of its bases, in the order
    queries consult the registries: for each, its utilities, adapters,
    subscribers and handlers, each in registration order. Those a nearer
    registry overrides are listed too, marked ``overridden``::

        from trel.component import Components, registrations
        from trel.interface import Interface

        class IGreeting(Interface):
            pass

        site = Components("site")
        site.registerUtility("hello", IGreeting)
        local = Components("local", bases=[site])
        local.registerUtility("hi", IGreeting)
        rows = registrations(local)
        assert [(row.value, row.overridden) for row in rows] == [("hi", False), ("hello", True)]
    """
    rows: list[RegistrationRow] = []
    seen: set[tuple[Any, ...]] = set()
    with graph_lock:
        for components in registry._resolution_order():
            records: list[tuple[str, Any]] = [
                *(("utility", r) for r in components._utility_registrations.values()),
                *(("adapter", r) for r in components._adapter_registrations.values()),
                *(("subscriber", r) for r in components._subscription_registrations),
                *(("handler", r) for r in components._handler_registrations),
            ]
            for kind, record in records:
                # Utilities and adapters replace one another by key; the
                # others add up.
                key = (kind, record.required, record.provided, record.name)
                rows.append(_row(kind, record, kind in ("utility", "adapter") and key in seen))
                seen.add(key)
    return rows


def _row(kind: str, record: Any, overridden: bool) -> RegistrationRow:
    return RegistrationRow(
        kind,
        tuple(record.required),
        record.provided,
        record.name,
        record.value,
        record.registry,
        record.info,
        overridden,
        _record_order(record),
    )


def _value_text(value: object) -> str:
    name = getattr(value, "__qualname__", None)
    return name if isinstance(name, str) else repr(value)


def format_registrations(registry: Components) -> str:
    """``registrations(registry)`` as a text table, one registration a
    line; an overridden registration's kind is marked with a ``*``::

        from trel.component import Components, format_registrations
        from trel.interface import Interface

        class IGreeting(Interface):
            pass

        site = Components("site")
        site.registerUtility("hello", IGreeting, "en")
        print(format_registrations(site))
    """
    rows = registrations(registry)
    headers = ["registry", "kind", "required", "provided", "name", "value"]
    with_order = any(row.order is not None for row in rows)
    if with_order:
        headers.append("order")
    table = [headers]
    for row in rows:
        line = [
            repr(row.registry.__name__) if row.registry.__name__ else repr(row.registry),
            row.kind + ("*" if row.overridden else ""),
            ", ".join(spec_name(spec) for spec in row.required) or "-",
            spec_name(row.provided) if row.provided is not None else "-",
            repr(row.name),
            _value_text(row.value),
        ]
        if with_order:
            line.append("" if row.order is None else repr(row.order))
        table.append(line)
    widths = [max(len(line[i]) for line in table) for i in range(len(headers))]
    text = ["  ".join(cell.ljust(width) for cell, width in zip(line, widths)).rstrip() for line in table]
    text.insert(1, "  ".join("-" * width for width in widths))
    if any(row.overridden for row in rows):
        text.append("* overridden by a registration in a nearer registry")
    return "\n".join(text)
