"""load_plugins against real distributions: ``*.dist-info`` folders with an
``entry_points.txt``, written to a folder put on ``sys.path``."""

from __future__ import annotations

import importlib
import re
import sys
import textwrap
import warnings
from collections.abc import Iterator
from pathlib import Path
from typing import Any, Callable

import pytest

from trel.component import (
    Components,
    IRegistrationEvent,
    PluginError,
    PluginWarning,
    Registered,
    Unregistered,
    UtilityRegistration,
    global_registry,
    load_plugins,
    registry_scope,
)
from trel.interface import Interface

GROUP = "trel-tests.plugins"


class IRenderer(Interface):
    """What the plugins in these tests register."""


Install = Callable[..., str]


@pytest.fixture
def install(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[Install]:
    """``install(distribution, {entry point: plugin source}, group=GROUP)``
    installs a distribution whose entry points name ``plugin`` in modules
    of their own, each made of the source given; returns the folder it went
    to. Another ``folder=`` installs in front of the others on the path;
    another ``version=`` in the same folder replaces the one there, as an
    upgrade does. Installing what is installed changes nothing, so a test
    may run twice."""
    modules: set[str] = set()

    def install(
        distribution: str, plugins: dict[str, str], group: str = GROUP, folder: str = "site", version: str = "1.0"
    ) -> str:
        site = tmp_path / folder
        if not site.exists():
            site.mkdir()
            monkeypatch.syspath_prepend(str(site))
        info = site / f"{distribution.replace('-', '_')}.dist-info"
        info.mkdir(exist_ok=True)
        (info / "METADATA").write_text(f"Metadata-Version: 2.1\nName: {distribution}\nVersion: {version}\n")
        lines = [f"[{group}]"]
        for name, source in plugins.items():
            module = re.sub(r"\W", "_", f"trel_test_plugin_{folder}_{distribution}_{version}_{name}")
            modules.add(module)
            (site / f"{module}.py").write_text(textwrap.dedent(source))
            lines.append(f"{name} = {module}:plugin")
        (info / "entry_points.txt").write_text("\n".join(lines) + "\n")
        importlib.invalidate_caches()
        return str(site)

    yield install
    for module in modules:
        sys.modules.pop(module, None)


def registers(label: str) -> str:
    """A plugin registering a renderer named ``label``."""
    return f"""
        from test_plugins import IRenderer
        def plugin(registry):
            registry.registerUtility(object(), IRenderer, {label!r})
    """


shared_calls: list[object] = []


def shared_handler(event: object) -> None:
    shared_calls.append(event)


def provides(label: str) -> str:
    """A plugin registering a renderer named ``label`` in the current registry."""
    return f"""
        from test_plugins import IRenderer
        from trel.component import provideUtility
        def plugin(registry):
            provideUtility(object(), IRenderer, {label!r})
    """


def names(registry: Components) -> list[str]:
    return [record.name for record in registry.registeredUtilities()]


@pytest.fixture(autouse=True)
def importable_tests(monkeypatch: pytest.MonkeyPatch) -> None:
    # The plugins import IRenderer from this module.
    sys.modules.setdefault("test_plugins", sys.modules[__name__])


def test_loads_by_entry_point_name_then_distribution_into_the_current_registry(install: Install) -> None:
    install("zeta", {"a": registers("zeta a"), "c": registers("zeta c")})
    install("Alpha", {"b": registers("alpha b")})
    # The same distribution twice on the path counts once, as the one found first.
    install("beta", {"a": registers("beta a, shadowed")}, folder="behind")
    install("beta", {"a": registers("beta a")}, folder="in front")
    install("other", {"a": registers("elsewhere")}, group="another.group")
    registry = Components("app")
    with registry_scope(registry):
        load = load_plugins(GROUP)
    assert load.loaded == ["a", "a", "b", "c"] and load.failed == []
    assert names(registry) == ["beta a", "zeta a", "alpha b", "zeta c"]


FAILURES = {
    "imports a missing module": ("import trel_no_such_module\ndef plugin(registry):\n    pass\n", ModuleNotFoundError),
    "raises on import": ("1 / 0\ndef plugin(registry):\n    pass\n", ZeroDivisionError),
    "not callable": ("plugin = 42\n", TypeError),
    "raises while registering": ("def plugin(registry):\n    raise RuntimeError('no renderer today')\n", RuntimeError),
}


@pytest.mark.parametrize("source, error", FAILURES.values(), ids=FAILURES.keys())
def test_a_failed_plugin_is_reported_and_the_others_load(install: Install, source: str, error: type) -> None:
    install("good", {"first": registers("first"), "last": registers("last")})
    install("broken-dist", {"middle": source})
    registry = Components("app")
    with pytest.warns(PluginWarning) as caught:
        load = load_plugins(GROUP, registry)
    assert load.loaded == ["first", "last"] and names(registry) == ["first", "last"]
    ((name, exception),) = load.failed
    assert name == "middle" and type(exception) is error
    (warning,) = caught
    message = str(warning.message)
    assert "'middle'" in message and "'broken-dist'" in message and error.__name__ in message
    assert warning.filename == __file__  # reported where load_plugins was called


def test_strict_raises_for_the_first_failure_naming_it(install: Install) -> None:
    install("good", {"a": registers("a")})
    install("broken-dist", {"b": "def plugin(registry):\n    raise KeyError('renderer')\n"})
    install("late", {"c": registers("c")})
    registry = Components("app")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(PluginError, match=r"'b'.*'broken-dist'.*KeyError") as raised:
            load_plugins(GROUP, registry, strict=True)
    assert isinstance(raised.value.__cause__, KeyError)
    assert (raised.value.entry_point, raised.value.distribution) == ("b", "broken-dist")
    assert names(registry) == ["a"]
    # What loaded before the failure counts as loaded; the failed one is tried again.
    with pytest.warns(PluginWarning):
        assert load_plugins(GROUP, registry).loaded == ["c"]


def test_what_a_failed_plugin_registered_is_taken_back(install: Install) -> None:
    install(
        "half-done",
        {
            "half": """
                from trel.interface import Interface
                from test_plugins import IRenderer, shared_handler
                def handler(event):
                    pass
                def plugin(registry):
                    registry.registerHandler(shared_handler, [Interface])  # the application has it too
                    registry.registerUtility(object(), IRenderer, "html")   # replaces the application's
                    registry.registerUtility(object(), IRenderer, "pdf")
                    registry.registerHandler(handler, [Interface])
                    registry.registerHandler(handler, [Interface])
                    registry.registerSubscriptionAdapter(lambda ob: ob, [None], IRenderer)
                    raise RuntimeError("half done")
            """
        },
    )
    registry = Components("app")
    html = object()
    events: list[object] = []

    registry.registerUtility(html, IRenderer, "html")
    registry.registerHandler(events.append, [IRegistrationEvent])
    registry.registerHandler(shared_handler, [Interface])
    before = list(registry.registeredUtilities()), list(registry.registeredHandlers())
    del events[:]
    with pytest.warns(PluginWarning, match="half done"):
        load_plugins(GROUP, registry)

    assert (list(registry.registeredUtilities()), list(registry.registeredHandlers())) == before
    assert list(registry.registeredSubscriptionAdapters()) == []
    assert registry.getUtility(IRenderer, "html") is html
    shared_calls.clear()
    registry.handle(html)
    assert shared_calls == [html]
    # The events tell every change, the taking back included: each registration the plugin added is
    # removed, and the utility it replaced comes back.
    added = [id(e.object) for e in events if isinstance(e, Registered) and getattr(e.object, "value", None) is not html]
    removed = [
        id(e.object) for e in events if isinstance(e, Unregistered) and getattr(e.object, "value", None) is not html
    ]
    assert sorted(removed) == sorted(added) and len(added) == 6
    assert events[-1] == Registered(UtilityRegistration(registry, IRenderer, "html", html))


def test_loading_again_skips_what_loaded_and_retries_what_failed(install: Install) -> None:
    install(
        "flaky",
        {
            "needs-setup": """
                from test_plugins import IRenderer
                def plugin(registry):
                    registry.registerHandler(lambda event: None, [IRenderer])
                    registry.getUtility(IRenderer, "setup")
                    registry.registerUtility(object(), IRenderer, "flaky")
            """
        },
    )
    install("steady", {"steady": provides("steady")})  # the registry loaded into is the current one
    registry, other = Components("app"), Components("other")
    with pytest.warns(PluginWarning, match="ComponentLookupError"):
        first = load_plugins(GROUP, registry)
    assert first.loaded == ["steady"] and [name for name, _ in first.failed] == ["needs-setup"]
    registry.registerUtility(object(), IRenderer, "setup")
    second = load_plugins(GROUP, registry)
    assert (second.loaded, second.failed) == (["needs-setup"], [])
    assert names(registry) == ["steady", "setup", "flaky"] and len(list(registry.registeredHandlers())) == 1
    third = load_plugins(GROUP, registry)
    assert (third.loaded, third.failed) == ([], [])
    # A new release whose entry point names another callable is another plugin.
    install("steady", {"steady": registers("steady 2")}, version="2.0")
    assert load_plugins(GROUP, registry).loaded == ["steady"]
    assert names(registry) == ["steady", "setup", "flaky", "steady 2"]
    # Another registry has loaded nothing yet.
    other.registerUtility(object(), IRenderer, "setup")
    assert load_plugins(GROUP, other).loaded == ["needs-setup", "steady"]
    assert names(other) == ["setup", "flaky", "steady 2"]
    assert global_registry.queryUtility(IRenderer, "steady 2") is None


@pytest.mark.parametrize(
    "arguments, error",
    [((b"group",), TypeError), ((GROUP, object()), TypeError)],
    ids=["group not a string", "registry not a Components"],
)
def test_bad_arguments(arguments: tuple[Any, ...], error: type) -> None:
    with pytest.raises(error):
        load_plugins(*arguments)
