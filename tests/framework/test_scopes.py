"""The current registry: carried into threads by carry_scope, left only
where it was entered, and used by the module-level functions."""

from __future__ import annotations

import asyncio
import contextvars
import inspect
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


# -- bodies that run a step at a time ------------------------------------------

TRIAL = Components("trial")
OTHER = Components("other")


async def _coroutine_body(log: list[Components]) -> str:
    log.append(current_registry())
    await asyncio.sleep(0)
    log.append(current_registry())
    return "done"


def _generator_body(log: list[Components]) -> Any:
    sent = yield current_registry()
    log.append(sent)
    with registry_scope(OTHER):  # the body's own scope, across a yield
        yield current_registry()
        yield current_registry()
    yield current_registry()


async def _async_generator_body(log: list[Components]) -> Any:
    yield current_registry()
    await asyncio.sleep(0)
    yield current_registry()


def _scoped(function: Any) -> Any:
    return registry_scope(TRIAL)(function)


def _carried(function: Any) -> Any:
    with registry_scope(TRIAL):
        return carry_scope(function)


@pytest.mark.parametrize("wrap", [_scoped, _carried], ids=["registry_scope", "carry_scope"])
def test_a_coroutine_body_keeps_the_registry_across_awaits_and_other_tasks_keep_theirs(wrap: Any) -> None:
    body = wrap(_coroutine_body)
    assert inspect.iscoroutinefunction(body)

    async def elsewhere(log: list[Components]) -> None:
        for _ in range(3):
            log.append(current_registry())
            await asyncio.sleep(0)

    async def main() -> tuple[Any, ...]:
        inside: list[Components] = []
        outside: list[Components] = []
        with registry_scope(OTHER):
            results = await asyncio.gather(body(inside), elsewhere(outside))
            mine = current_registry()
        return results[0], inside, outside, mine

    result, inside, outside, mine = asyncio.run(main())
    assert result == "done"
    assert inside == [TRIAL, TRIAL]
    assert outside == [OTHER] * 3 and mine is OTHER


@pytest.mark.parametrize("wrap", [_scoped, _carried], ids=["registry_scope", "carry_scope"])
def test_a_generator_body_keeps_the_registry_across_yields_and_its_caller_keeps_its_own(wrap: Any) -> None:
    log: list[Components] = []
    steps = wrap(_generator_body)(log)
    assert next(steps) is TRIAL and current_registry() is global_registry
    assert steps.send(OTHER) is OTHER and log == [OTHER]
    with registry_scope(Components("caller")) as caller:
        assert next(steps) is OTHER  # the body's own scope lasts across its yield
        assert current_registry() is caller
    assert next(steps) is TRIAL
    with pytest.raises(ValueError, match="thrown in"):
        steps.throw(ValueError("thrown in"))
    assert current_registry() is global_registry


@pytest.mark.parametrize("wrap", [_scoped, _carried], ids=["registry_scope", "carry_scope"])
def test_an_async_generator_body_keeps_the_registry_across_yields(wrap: Any) -> None:
    async def main() -> tuple[list[Components], Components]:
        found = [registry async for registry in wrap(_async_generator_body)([])]
        return found, current_registry()

    found, after = asyncio.run(main())
    assert found == [TRIAL, TRIAL] and after is global_registry


def test_closing_a_scoped_generator_closes_its_body() -> None:
    closed: list[Components] = []

    @registry_scope(TRIAL)
    def body() -> Any:
        try:
            yield 1
            yield 2
        finally:
            closed.append(current_registry())

    steps = body()
    next(steps)
    steps.close()
    assert closed == [TRIAL]
