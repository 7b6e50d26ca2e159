"""Plugins found in the entry points of the installed distributions.

A distribution offers a plugin by naming a callable under an entry-point
group the application chooses, in its ``pyproject.toml``::

    [project.entry-points."myapp.plugins"]
    markdown = "myapp_markdown:configure"

and ``load_plugins("myapp.plugins")`` calls ``configure(registry)`` for each
such entry point, which registers what the plugin provides. A plugin that
fails does not stop the others: it is reported, and what it registered
before failing is taken back.
"""

from __future__ import annotations

import threading
import warnings
import weakref
from collections.abc import Iterator

from trel.component.declarations import check_string
from trel.component.globalregistry import current_registry, registry_scope
from trel.component.registrations import (
    AdapterRegistration,
    HandlerRegistration,
    SubscriptionRegistration,
    UtilityRegistration,
)
from trel.component.registry import Components
from trel.interface._typing_names import TYPE_CHECKING, Any, Union

if TYPE_CHECKING:
    import importlib.metadata

__all__ = ["PluginError", "PluginLoad", "PluginWarning", "load_plugins"]

_Record = Union[UtilityRegistration, AdapterRegistration, SubscriptionRegistration, HandlerRegistration]


class PluginError(Exception):
    """A plugin failed to load (``load_plugins(..., strict=True)``).

    ``entry_point`` and ``distribution`` name it; the exception it raised
    is this one's ``__cause__``.
    """

    def __init__(self, message: str, entry_point: str = "", distribution: str = "") -> None:
        super().__init__(message)
        self.entry_point = entry_point
        self.distribution = distribution

    def __reduce__(self) -> tuple[Any, ...]:
        return (type(self), (str(self), self.entry_point, self.distribution), self.__dict__)


class PluginWarning(UserWarning):
    """A plugin failed to load, and ``load_plugins`` went on with the others."""


class PluginLoad:
    """What one ``load_plugins`` call did.

    ``loaded`` holds the names of the entry points it loaded, in the order
    it loaded them (not those loaded by an earlier call); ``failed`` holds
    an ``(entry point name, exception)`` pair for each plugin that failed.
    """

    def __init__(self) -> None:
        self.loaded: list[str] = []
        self.failed: list[tuple[str, Exception]] = []

    def __repr__(self) -> str:
        failed = [name for name, _ in self.failed]
        return f"PluginLoad(loaded={self.loaded!r}, failed={failed!r})"


class _EntryPoint:
    """An entry point with the name of the distribution that offers it."""

    __slots__ = ("distribution", "entry_point")

    def __init__(self, distribution: str, entry_point: importlib.metadata.EntryPoint) -> None:
        self.distribution = distribution
        self.entry_point = entry_point

    @property
    def key(self) -> tuple[str, str, str]:
        """What identifies the plugin: its distribution, name and value."""
        return (_normalized(self.distribution), self.entry_point.name, self.entry_point.value)


def _normalized(name: str) -> str:
    # Distribution names compare as installers compare them: "My_Plugin"
    # and "my-plugin" are one distribution. re, like importlib.metadata, is
    # imported only when plugins are loaded.
    import re

    return re.sub(r"[-_.]+", "-", name).lower()


def _distribution_name(distribution: importlib.metadata.Distribution) -> str:
    try:
        metadata = distribution.metadata
        return str(metadata["Name"]) if "Name" in metadata else ""
    except Exception:  # unreadable metadata: a distribution with no name
        return ""


def _entry_points(group: str) -> list[_EntryPoint]:
    """The group's entry points, each with its distribution's name, in the
    order of their names and then their distributions' names.

    The distributions are read one by one, as older Pythons' entry points
    do not say which distribution they come from. A distribution found
    twice on the path counts once, as the first one found, which is the
    one an import would find."""
    # Imported here, when plugins are loaded, not with trel.component: it
    # costs more than the rest of the package's import put together.
    import importlib.metadata

    found: list[_EntryPoint] = []
    seen: set[str] = set()
    for distribution in importlib.metadata.distributions():
        name = _distribution_name(distribution)
        if name:
            if _normalized(name) in seen:
                continue
            seen.add(_normalized(name))
        found.extend(_EntryPoint(name, ep) for ep in distribution.entry_points if ep.group == group)
    found.sort(key=lambda found: (found.entry_point.name, _normalized(found.distribution)))
    return found


# The plugins each registry has loaded, by the key of _EntryPoint; one lock
# for all of them, taken for a whole load (a plugin may load others).
_loaded: weakref.WeakKeyDictionary[Components, set[tuple[str, str, str]]] = weakref.WeakKeyDictionary()
_lock = threading.RLock()


def _records(registry: Components) -> Iterator[_Record]:
    yield from registry.registeredUtilities()
    yield from registry.registeredAdapters()
    yield from registry.registeredSubscriptionAdapters()
    yield from registry.registeredHandlers()


def _take_back(registry: Components, before: list[_Record]) -> None:
    """Undo the registrations made in ``registry`` since ``before`` was
    taken: remove the ones added, newest first, and register again the ones
    removed, such as a utility the failed plugin replaced. Each change is
    announced as any other is."""
    earlier = {id(record) for record in before}
    now = list(_records(registry))
    present = {id(record) for record in now}
    for record in reversed(now):
        if id(record) not in earlier:
            registry._discard(record)
    for record in before:
        if id(record) not in present:
            registry._restore(record)


def _describe_error(error: BaseException) -> str:
    return f"{type(error).__name__}: {error}" if str(error) else type(error).__name__


def load_plugins(group: str, registry: Components | None = None, *, strict: bool = False) -> PluginLoad:
    """Load the plugins of the entry-point group ``group`` into ``registry``
    (the current registry when it is None).

    Each entry point names a callable, which is called with the registry
    and registers what the plugin provides. The registry is also the
    current one while it runs, so ``provideUtility`` and the other
    module-level functions register there too. The plugins load in the
    order of their entry points' names, then of their distributions' names.

    A plugin that fails to import, or raises while registering, is listed
    in the result's ``failed`` and named in a ``PluginWarning``, and what it
    registered before it failed is taken back; the others still load. With
    ``strict=True`` the first failure raises a ``PluginError`` instead.

    A plugin counts as loaded into a registry once its callable has
    returned: loading the group into that registry again skips it (a
    failed one is tried again).
    """
    check_string(group, "group")
    if registry is None:
        registry = current_registry()
    elif not isinstance(registry, Components):
        raise TypeError(f"registry must be a Components or None, not {type(registry).__name__} {registry!r}")
    load = PluginLoad()
    with _lock:
        done = _loaded.setdefault(registry, set())
        for found in _entry_points(group):
            if found.key in done:
                continue
            entry_point = found.entry_point
            before = list(_records(registry))
            try:
                plugin = entry_point.load()
                if not callable(plugin):
                    raise TypeError(f"{entry_point.value} is {type(plugin).__name__} {plugin!r}, not a callable")
                with registry_scope(registry):
                    plugin(registry)
            except Exception as error:
                _take_back(registry, before)
                where = f"plugin {entry_point.name!r} ({entry_point.value}) of distribution {found.distribution!r}"
                if strict:
                    raise PluginError(
                        f"{where} failed to load: {_describe_error(error)}", entry_point.name, found.distribution
                    ) from error
                load.failed.append((entry_point.name, error))
                warnings.warn(
                    PluginWarning(f"{where} failed to load, and was left out: {_describe_error(error)}"),
                    stacklevel=2,
                )
                continue
            done.add(found.key)
            load.loaded.append(entry_point.name)
    return load
