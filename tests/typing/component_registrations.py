"""Registrations whose declarations say they cannot work (needs trel.component)."""

from __future__ import annotations

from trel.component import Components, adapter_for, provideAdapter, provideUtility
from trel.interface import Implementation, Interface, implementer


class IStorage(Interface):
    def read(self, key: str) -> bytes: ...


class IGreeter(Interface):
    def greet(self, name: str) -> str: ...


class IPerson(Interface):
    name: str


@implementer(IStorage)
class MemoryStorage:
    def read(self, key: str) -> bytes:
        return b""


@implementer(IGreeter)
class Greeter:
    def greet(self, name: str) -> str:
        return name


class LoudGreeter(Greeter):
    """Declares nothing itself: what its base declares is what it provides."""


@adapter_for(IPerson)
@implementer(IGreeter)
class PersonGreeter:
    def __init__(self, person: IPerson) -> None:
        self.person = person

    def greet(self, name: str) -> str:
        return name


site = Components("site")
greeter = Greeter()

# A utility of a class that declares other interfaces.
site.registerUtility(greeter, IStorage)
site.registerUtility(LoudGreeter(), provided=IStorage, name="loud")
provideUtility(Greeter(), IStorage)

# The class, where its instances were meant.
site.registerUtility(MemoryStorage, IStorage)
provideUtility(component=MemoryStorage, provided=IStorage)

# Factories that make what declares other interfaces.
site.registerUtility(factory=Greeter, provided=IStorage)
site.registerAdapter(PersonGreeter, [IPerson], IStorage)
site.registerAdapter(PersonGreeter, provided=IStorage, name="named")
site.registerSubscriptionAdapter(PersonGreeter, [IPerson], IStorage)
provideAdapter(PersonGreeter, provided=IStorage)


class Doorman(Implementation, IGreeter):
    def greet(self, name: str) -> str:
        return name


# Declared by naming the interface beside Implementation: checked alike.
site.registerUtility(Doorman(), IStorage)
site.registerUtility(Doorman(), IGreeter, name="doorman")
