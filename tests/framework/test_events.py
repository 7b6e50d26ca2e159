"""Handlers and subscription adapters: their order, async ones through
ahandle/asubscribers, and the plain calls refusing what they cannot await."""

from __future__ import annotations

import asyncio
import inspect
import pickle
from typing import Any

import pytest

import trel.component
from trel.component import (
    Components,
    HandlerRegistration,
    IRegistered,
    global_registry,
    registry_scope,
)
from trel.component.ordering import Order
from trel.interface import Interface, implementer


class IEvent(Interface):
    pass


class ISpecial(IEvent):
    pass


class IResult(Interface):
    pass


@implementer(ISpecial)
class Special:
    pass


def recorder(log: list[str], label: str, result: object = None) -> Any:
    def record(*objects: object) -> object:
        log.append(label)
        return result

    record.__qualname__ = f"record_{label}"
    return record


def arecorder(log: list[str], label: str, result: object = None) -> Any:
    async def record(*objects: object) -> object:
        await asyncio.sleep(0)
        log.append(label)
        return result

    record.__qualname__ = f"arecord_{label}"
    return record


# -- order ----------------------------------------------------------------

# (label, required, order), registered in this order into a base and a registry on it; what runs
# for a Special: "first" ones, then the unordered, then "last" ones, each group in the registry's
# own order (most general registrations and base registries first, then registration order).
REGISTRATIONS: list[tuple[str, str, Any, Order]] = [
    ("base special last", "base", ISpecial, "last"),
    ("special", "site", ISpecial, None),
    ("event last", "site", IEvent, "last"),
    ("special first", "site", ISpecial, "first"),
    ("event", "site", IEvent, None),
    ("base event", "base", IEvent, None),
    ("event first", "site", IEvent, "first"),
    ("base special first", "base", ISpecial, "first"),
]
EXPECTED = [
    "base special first", "event first", "special first",
    "base event", "event", "special",
    "base special last", "event last",
]  # fmt: skip


def base_and_site() -> dict[str, Components]:
    base = Components("base")
    return {"base": base, "site": Components("site", [base])}


def test_handlers_and_subscribers_run_first_unordered_last() -> None:
    registries = base_and_site()
    handled: list[str] = []
    subscribed: list[str] = []
    for label, where, required, order in REGISTRATIONS:
        registries[where].registerHandler(recorder(handled, label), [required], order=order)
        subscriber = recorder(subscribed, label, label)
        registries[where].registerSubscriptionAdapter(subscriber, [required], IResult, order=order)
    site = registries["site"]
    site.handle(Special())
    assert handled == EXPECTED
    assert site.subscribers([Special()], IResult) == EXPECTED and subscribed == EXPECTED
    handled.clear()
    asyncio.run(site.ahandle(Special()))
    assert handled == EXPECTED and asyncio.run(site.asubscribers([Special()], IResult)) == EXPECTED


def test_order_is_in_the_records_events_and_pickles() -> None:
    site = base_and_site()["site"]
    seen: list[Any] = []
    site.registerHandler(seen.append, [IRegistered])
    site.registerHandler(print, [ISpecial], order="last", info="at the end")
    site.registerSubscriptionAdapter(str, [ISpecial], IResult, order="first")
    handler, subscription = (event.object for event in seen[1:])
    assert (handler.order, subscription.order) == ("last", "first")
    assert list(site.registeredHandlers())[1] == handler and list(site.registeredSubscriptionAdapters()) == [
        subscription
    ]
    assert "order='last'" in repr(handler)
    # The order is part of what a record records.
    assert handler != HandlerRegistration(site, (ISpecial,), print, "at the end")
    assert handler == HandlerRegistration(site, (ISpecial,), print, "at the end", "last")
    assert pickle.loads(pickle.dumps(subscription)).order == "first"

    copy = pickle.loads(pickle.dumps(site))
    assert [r.order for r in copy.registeredHandlers()] == [None, "last"]
    assert [r.order for r in copy.registeredSubscriptionAdapters()] == ["first"]
    log: list[str] = []
    copy.registerHandler(recorder(log, "later, unordered"), [ISpecial])
    copy.unregisterHandler(print, [ISpecial])
    copy.registerHandler(recorder(log, "last"), [ISpecial], order="last")
    copy.registerHandler(recorder(log, "first"), [ISpecial], order="first")
    copy.handle(Special())
    assert log == ["first", "later, unordered", "last"]


def test_unregistering_removes_ordered_registrations_too() -> None:
    registry = Components("r")
    log: list[str] = []
    handler = recorder(log, "h")
    registry.registerHandler(handler, [IEvent], order="first")
    registry.registerHandler(handler, [IEvent])
    registry.registerSubscriptionAdapter(handler, [IEvent], IResult, order="last")
    assert registry.unregisterHandler(handler, [IEvent])
    assert registry.unregisterSubscriptionAdapter(handler, [IEvent], IResult)
    registry.handle(Special())
    assert registry.subscribers([Special()], IResult) == [] and log == []
    assert list(registry.registeredHandlers()) == list(registry.registeredSubscriptionAdapters()) == []


@pytest.mark.parametrize("order", ["middle", "First", 1, ("first",)])
def test_an_unknown_order_is_a_value_error(order: Any) -> None:
    registry = Components("r")
    for register in (
        lambda: registry.registerHandler(print, [IEvent], order=order),
        lambda: registry.registerSubscriptionAdapter(str, [IEvent], IResult, order=order),
        lambda: trel.component.provideHandler(print, [IEvent], order=order),
        lambda: trel.component.provideSubscriptionAdapter(str, [IEvent], IResult, order=order),
    ):
        with pytest.raises(ValueError, match="order"):
            register()
    assert list(registry.registeredHandlers()) == [] and list(global_registry.registeredHandlers()) == []


# -- async ------------------------------------------------------------------


def test_ahandle_awaits_each_handler_before_the_next() -> None:
    registry = Components("r")
    log: list[str] = []
    registry.registerHandler(arecorder(log, "async 1"), [IEvent])
    registry.registerHandler(recorder(log, "plain"), [IEvent])
    registry.registerHandler(arecorder(log, "async 2"), [IEvent])
    registry.registerHandler(lambda a, b: log.append("pair"), [IEvent, None])

    async def main() -> None:
        await registry.ahandle(Special())
        await registry.ahandle(Special(), 1)

    asyncio.run(main())
    assert log == ["async 1", "plain", "async 2", "pair"]


def test_asubscribers_awaits_results_then_leaves_out_none() -> None:
    registry = Components("r")
    log: list[str] = []
    registry.registerSubscriptionAdapter(arecorder(log, "async", "a"), [IEvent], IResult)
    registry.registerSubscriptionAdapter(arecorder(log, "async none"), [IEvent], IResult)
    registry.registerSubscriptionAdapter(recorder(log, "plain", "p"), [IEvent], IResult)
    registry.registerSubscriptionAdapter(recorder(log, "plain none"), [IEvent], IResult)
    assert asyncio.run(registry.asubscribers([Special()], IResult)) == ["a", "p"]
    assert log == ["async", "async none", "plain", "plain none"]


def test_module_level_ahandle_uses_the_registry_current_when_called() -> None:
    registry = Components("r")
    log: list[str] = []
    registry.registerHandler(arecorder(log, "scoped"), [IEvent])
    registry.registerSubscriptionAdapter(arecorder(log, "subscriber", "s"), [IEvent], IResult)
    with registry_scope(registry):
        handling = trel.component.ahandle(Special())
        subscribing = trel.component.asubscribers([Special()], IResult)

    async def main() -> list[Any]:
        await handling
        return await subscribing

    assert asyncio.run(main()) == ["s"] and log == ["scoped", "subscriber"]


class Waitable:
    """An awaitable that is not a coroutine."""

    def __await__(self) -> Any:
        return iter(())


PLAIN_CALLS = {
    "handle": (
        lambda registry, f: registry.registerHandler(f, [IEvent]),
        lambda registry: registry.handle(Special()),
        r"handler .*record_bad.* ahandle\(\)",
    ),
    "handle, two objects": (
        lambda registry, f: registry.registerHandler(f, [IEvent, None]),
        lambda registry: registry.handle(Special(), 2),
        r"handler .*record_bad.* ahandle\(\)",
    ),
    "subscribers": (
        lambda registry, f: registry.registerSubscriptionAdapter(f, [IEvent], IResult),
        lambda registry: registry.subscribers([Special()], IResult),
        r"subscription adapter .*record_bad.* asubscribers\(\)",
    ),
}


async def never_run() -> None:
    raise AssertionError("a refused coroutine ran")


@pytest.mark.parametrize("register, call, message", PLAIN_CALLS.values(), ids=PLAIN_CALLS.keys())
@pytest.mark.parametrize("make", [never_run, Waitable], ids=["coroutine", "other awaitable"])
def test_plain_calls_refuse_awaitables_and_stop_there(register: Any, call: Any, message: str, make: Any) -> None:
    registry = Components("r")
    log: list[str] = []
    returned: list[Any] = []

    def bad(*objects: object) -> object:
        returned.append(make())
        return returned[-1]

    bad.__qualname__ = "record_bad"
    register(registry, recorder(log, "before", "b"))
    register(registry, bad)
    register(registry, recorder(log, "after", "a"))
    with pytest.raises(TypeError, match=message):
        call(registry)
    assert log == ["before"] and len(returned) == 1
    if inspect.iscoroutine(returned[0]):  # closed, so never reported as not awaited
        assert inspect.getcoroutinestate(returned[0]) == inspect.CORO_CLOSED
