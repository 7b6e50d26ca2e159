"""Registries and the component layer, typed by the interface asked for."""

from __future__ import annotations

from collections.abc import Iterator

from typing_extensions import assert_type

from trel.component import (
    Components,
    getAdapter,
    getMultiAdapter,
    getUtility,
    queryAdapter,
    queryMultiAdapter,
    queryUtility,
    subscribers,
)
from trel.interface import AdapterRegistry, Interface, implementer


class IStorage(Interface):
    def read(self, key: str) -> bytes: ...


class ILabel(Interface):
    text: str


@implementer(IStorage)
class MemoryStorage:
    def read(self, key: str) -> bytes:
        return b""


@implementer(ILabel)
class Label:
    def __init__(self, ob: object) -> None:
        self.text = repr(ob)


site = Components("site")
site.registerUtility(MemoryStorage(), IStorage)
site.registerAdapter(Label, [IStorage], ILabel)
ob = object()
zero = int("0")

assert_type(site.getUtility(IStorage), IStorage)
assert_type(site.queryUtility(IStorage), "IStorage | None")
assert_type(site.queryUtility(IStorage, default=zero), "IStorage | int")
assert_type(site.queryUtility(IStorage, "named", zero), "IStorage | int")
assert_type(site.getAdapter(ob, ILabel), ILabel)
assert_type(site.queryAdapter(ob, ILabel), "ILabel | None")
assert_type(site.getMultiAdapter([ob, ob], ILabel), ILabel)
assert_type(site.queryMultiAdapter([ob, ob], ILabel), "ILabel | None")
assert_type(site.subscribers([ob], ILabel), list[ILabel])
assert_type(site.getUtilitiesFor(IStorage), Iterator[tuple[str, IStorage]])
assert_type(site.getAdapters([ob], ILabel), Iterator[tuple[str, ILabel]])
for name, storage in site.getUtilitiesFor(IStorage):
    print(name, storage.read("k"))

assert_type(getUtility(IStorage), IStorage)
assert_type(queryUtility(IStorage, "named"), "IStorage | None")
assert_type(getAdapter(ob, ILabel), ILabel)
assert_type(queryAdapter(ob, ILabel), "ILabel | None")
assert_type(getMultiAdapter([ob], ILabel), ILabel)
assert_type(queryMultiAdapter([ob], ILabel, default=zero), "ILabel | int")
assert_type(subscribers([ob], ILabel), list[ILabel])

registry = AdapterRegistry()
registry.register([IStorage], ILabel, "", Label)
# A registry's queryAdapter and adapter_hook are bound when it is made; ty
# adds the binding's own type (Any) to theirs, so they are checked by use.
adapted: ILabel | None = registry.queryAdapter(ob, ILabel)
adapted_or_zero: ILabel | int = registry.queryAdapter(ob, ILabel, "", zero)
hooked: ILabel | None = registry.adapter_hook(ILabel, ob)
assert_type(registry.queryMultiAdapter([ob, ob], ILabel), "ILabel | None")
assert_type(registry.subscribers([ob], ILabel), list[ILabel])
print(getUtility(IStorage).read("k").decode())

# Misuses: each checker reports every one of these lines.
getUtility(IStorage).write("k")  # error: not described
queryUtility(IStorage).read("k")  # error: may be None
site.getUtility(int)  # error: not an interface
length: int = site.getAdapter(ob, ILabel).text  # error: a str
registry.queryAdapter(ob, ILabel).text  # error: may be None
for label in subscribers([ob], ILabel):
    label.text.decode()  # error: a str has no decode
