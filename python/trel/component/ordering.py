"""The order in which the handlers or subscription adapters matching one
call run.

Registered with ``order="first"``, a handler runs before every other one
that matches the call; with ``order="last"``, after them; with no order, in
between. Within each of the three groups the registry's own order holds:
the registrations for the most general specifications first (and those of
base registries before their dependents'), then registration order.

A registration with an order puts an ``Ordered`` wrapper in the adapter
registry in place of the bare callable, and ``arrange`` moves the wrapped
ones to the front or the back of a query's answer, unwrapped. While no
registration anywhere has an order, there is nothing to arrange, and the
registry skips ``arrange`` altogether.
"""

from __future__ import annotations

from collections.abc import Sequence

from trel.interface._typing_names import Any, Literal, Optional

__all__ = ["ORDERS", "Order", "Ordered", "arrange", "check_order"]

Order = Optional[Literal["first", "last"]]
ORDERS = (None, "first", "last")


def check_order(order: object) -> Order:
    """``order`` if it is one of ``ORDERS``; a ValueError otherwise."""
    if order is None or (isinstance(order, str) and order in ("first", "last")):
        return order  # type: ignore[return-value]
    raise ValueError(f'order must be None, "first" or "last", not {order!r}')


class Ordered:
    """What the adapter registry holds for a registration with an order.

    It calls through to the registered callable, and is equal to it, so
    that unsubscribing the callable removes it as it removes a bare one.
    """

    __slots__ = ("order", "value")

    def __init__(self, value: Any, order: str) -> None:
        self.value = value
        self.order = order

    def __call__(self, *objects: object) -> Any:
        return self.value(*objects)

    def __eq__(self, other: object) -> bool:
        if type(other) is Ordered:
            return self.order == other.order and bool(self.value == other.value)
        return self.value is other or bool(self.value == other)

    def __hash__(self) -> int:
        return hash(self.value)

    def __repr__(self) -> str:
        return f"Ordered({self.value!r}, {self.order!r})"


def arrange(values: Sequence[Any]) -> Sequence[Any]:
    """``values`` with those registered ``"first"`` in front and those
    registered ``"last"`` at the back, each group in its given order, and
    every wrapper replaced by what it wraps."""
    for value in values:
        if type(value) is Ordered:
            break
    else:  # nothing here has an order: the answer as it is
        return values
    first: list[Any] = []
    middle: list[Any] = []
    last: list[Any] = []
    for value in values:
        if type(value) is Ordered:
            (first if value.order == "first" else last).append(value.value)
        else:
            middle.append(value)
    if first:
        first.extend(middle)
        middle = first
    if last:
        middle.extend(last)
    return middle
