"""The current registry: carried into threads by carry_scope, left only
where it was entered, and used by the module-level functions."""

from __future__ import annotations

import asyncio
import contextvars
import threading
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable

import pytest

import trel.component
from trel.component import Components, carry_scope, current_registry, global_registry, registry_scope
from trel.interface import Interface, implementer


class IThing(Interface):
    pass


class IView(Interface):
    pass


@implementer(IThing)
class Thing:
    pass


def in_thread(function: Callable[[], Any]) -> Any:
    results: list[Any] = []
    thread = threading.Thread(target=lambda: results.append(function()))
    thread.start()
    thread.join()
    return results[0]


def in_pool(function: Callable[[], Any]) -> Any:
    with ThreadPoolExecutor(1) as pool:
        return pool.submit(function).result()


def in_executor(function: Callable[[], Any]) -> Any:
    async def main() -> Any:
        return await asyncio.get_running_loop().run_in_executor(None, function)

    return asyncio.run(main())


def in_task(function: Callable[[], Any]) -> Any:
    async def main() -> Any:
        async def task() -> Any:
            return function()

        return await asyncio.create_task(task())

    return asyncio.run(main())


RUNNERS = {"Thread": in_thread, "ThreadPoolExecutor": in_pool, "run_in_executor": in_executor, "task": in_task}


@pytest.mark.parametrize("run", RUNNERS.values(), ids=RUNNERS.keys())
def test_carry_scope_takes_the_scope_where_it_was_called(run: Callable[[Callable[[], Any]], Any]) -> None:
    scoped = Components("scoped")
    with registry_scope(scoped):
        carried = carry_scope(current_registry)
        plain = current_registry
        # A task carries the scope by itself; threads see the global registry without carry_scope.
        assert run(plain) is (scoped if run is in_task else global_registry)
    assert run(carried) is scoped
    assert current_registry() is global_registry


def test_each_call_runs_in_its_own_copy_at_the_same_time() -> None:
    scoped, inner = Components("scoped"), Components("inner")
    barrier = threading.Barrier(3)

    def work(label: str, *, enter: bool, wait: bool = True) -> tuple[str, Components, Components]:
        before = current_registry()
        if enter:  # a scope entered by one call is not seen by the others, running meanwhile
            registry_scope(inner).__enter__()
        if wait:
            barrier.wait(timeout=60)
        return label, before, current_registry()

    with registry_scope(scoped):
        carried = carry_scope(work)
    with ThreadPoolExecutor(3) as pool:
        futures = [pool.submit(carried, str(i), enter=i == 0) for i in range(3)]
        results = [future.result() for future in futures]
    assert results == [("0", scoped, inner), ("1", scoped, scoped), ("2", scoped, scoped)]
    # And not by a later call either.
    assert in_pool(carry_scope(current_registry)) is global_registry
    assert in_pool(lambda: carried("3", enter=False, wait=False)[1:]) == (scoped, scoped)


def test_carry_scope_needs_a_callable_and_keeps_its_name() -> None:
    with pytest.raises(TypeError, match="callable"):
        carry_scope(42)  # type: ignore[arg-type]
    assert carry_scope(in_pool).__name__ == "in_pool"


def test_leaving_a_scope_from_another_context_is_refused_and_changes_nothing() -> None:
    scoped = Components("scoped")
    scope = registry_scope(scoped)
    scope.__enter__()
    other = contextvars.copy_context()
    with pytest.raises(RuntimeError, match="left where it was entered") as raised:
        other.run(scope.__exit__, None, None, None)
    assert isinstance(raised.value.__cause__, ValueError)
    assert current_registry() is scoped and other.run(current_registry) is scoped
    scope.__exit__(None, None, None)
    assert current_registry() is global_registry
    with pytest.raises(RuntimeError, match="not entered"):
        scope.__exit__(None, None, None)


def test_leaving_a_scope_in_another_task_is_refused() -> None:
    scoped = Components("scoped")

    async def main() -> Components:
        scope = registry_scope(scoped)

        async def enter() -> None:
            scope.__enter__()

        await asyncio.create_task(enter())
        with pytest.raises(RuntimeError, match="left where it was entered"):
            scope.__exit__(None, None, None)
        return current_registry()

    assert asyncio.run(main()) is global_registry


def test_a_scope_decorates_each_call_anew() -> None:
    scoped = Components("scoped")

    @registry_scope(scoped)
    def nested(depth: int) -> list[Components]:
        inner = nested(depth - 1) if depth else []
        return [current_registry(), *inner]

    assert nested(2) == [scoped] * 3 and current_registry() is global_registry


def test_module_level_functions_use_the_current_registry() -> None:
    scoped = Components("scoped", [global_registry])
    thing = Thing()
    with registry_scope(scoped):
        trel.component.provideUtility(thing, IThing, "one")
        trel.component.provideAdapter(lambda ob: "default view", [IThing], IView)
        trel.component.provideAdapter(lambda ob: "named view", [IThing], IView, "named")
        trel.component.provideSubscriptionAdapter(lambda ob: "late", [IThing], IView, order="last")
        trel.component.provideSubscriptionAdapter(lambda ob: "early", [IThing], IView, order="first")
        trel.component.provideSubscriptionAdapter(lambda ob: "middle", [IThing], IView)
        assert list(trel.component.getUtilitiesFor(IThing)) == [("one", thing)]
        assert sorted(trel.component.getAdapters([thing], IView)) == [("", "default view"), ("named", "named view")]
        assert trel.component.subscribers([thing], IView) == ["early", "middle", "late"]
    assert list(trel.component.getUtilitiesFor(IThing)) == [] and list(trel.component.getAdapters([thing], IView)) == []
    assert [r.order for r in scoped.registeredSubscriptionAdapters()] == ["last", "first", None]
