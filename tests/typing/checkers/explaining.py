"""Explanations of queries, registrations as rows, and hierarchies as DOT."""

from __future__ import annotations

from trel.component import Components, format_registrations, registrations
from trel.interface import AdapterRegistry, Interface, hierarchy_dot, implementer


class IStorage(Interface):
    def read(self, key: str) -> bytes: ...


@implementer(IStorage)
class MemoryStorage:
    def read(self, key: str) -> bytes:
        return b""


site = Components("site")
site.registerUtility(MemoryStorage(), IStorage)
explanation = site.explain([object()], IStorage, "", kind="adapter")
account: str = str(explanation)
registry_of_first_step: object = explanation.steps[0].registry
hints: list[str] = explanation.hints
utility = site.explain((), IStorage, kind="utility").result
handlers = site.explain([object()], None, kind="handlers").result
subscribers = AdapterRegistry().explain([IStorage], IStorage, kind="subscribers").result
kinds: list[str] = [row.kind for row in registrations(site)]
names: list[str] = [row.name for row in registrations(site)]
table: str = format_registrations(site)
dot: str = hierarchy_dot(IStorage, implementations=[MemoryStorage])

site.explain([object()], IStorage, kind="adapters")  # error: not a kind
site.explain(object(), IStorage)  # error: objects must be a sequence
hierarchy_dot(MemoryStorage)  # error: a class is not an interface
registrations(AdapterRegistry())  # error: rows are of a Components
