"""The framework's C++ extension reports the signatures of the Python code
it stands in for: the registry's queries over several objects and over
specifications, its adaptations (the lookup's own), the C3 merge, a
specification's orders and the uncached lookup."""

from __future__ import annotations

import inspect
from collections.abc import Callable
from typing import Any

import pytest

from trel.interface import _pure, interface, registry, ro

fastpaths = pytest.importorskip("_trel_interface_fastpaths")

QUERIES = ["queryMultiAdapter", "subscribers", "lookup", "lookup1", "lookupAll", "subscriptions"]

PAIRS: list[tuple[str, Callable[..., Any], Callable[..., Any]]] = [
    *(
        (f"RegistryBase.{name}", getattr(fastpaths.RegistryBase, name), getattr(registry._MultiQueries, name))
        for name in QUERIES
    ),
    *(
        (f"RegistryBase.{name}", getattr(fastpaths.RegistryBase, name), getattr(_pure.LookupBase, name))
        for name in ("queryAdapter", "adapter_hook")
    ),
    ("c3_merge", fastpaths.c3_merge, ro._merge),
    ("specification_orders", fastpaths.specification_orders, interface._specification_orders),
    ("uncached_lookup", fastpaths.uncached_lookup, registry._most_specific_in_python),
]


def _shape(function: Callable[..., Any]) -> list[tuple[str, Any, Any]]:
    """The signature without annotations: names, kinds and defaults."""
    parameters = inspect.signature(function).parameters.values()
    return [(parameter.name, parameter.kind, parameter.default) for parameter in parameters]


def test_every_function_and_method_is_compared() -> None:
    public = {name for name in vars(fastpaths.RegistryBase) if not name.startswith("_")}
    public |= {
        name for name, value in vars(fastpaths).items() if not name.startswith("_") and not isinstance(value, type)
    }
    assert {label.rpartition(".")[2] for label, _, _ in PAIRS} == public


@pytest.mark.parametrize(("label", "compiled", "python"), PAIRS, ids=[label for label, _, _ in PAIRS])
def test_the_extension_reports_the_python_signature(
    label: str, compiled: Callable[..., Any], python: Callable[..., Any]
) -> None:
    assert _shape(compiled) == _shape(python)
