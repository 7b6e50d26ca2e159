"""Registrations the plugin cannot fault: what is registered provides the
interface, or its declarations are not known statically (needs trel.component)."""

from __future__ import annotations

from typing import Any

from trel.component import Components, adapter_for, provideAdapter, provideUtility
from trel.interface import Interface, alsoProvides, classImplements, directlyProvides, implementer, provider


class IStorage(Interface):
    def read(self, key: str) -> bytes: ...


class IFileStorage(IStorage):
    def path(self, key: str) -> str: ...


class IGreeter(Interface):
    def greet(self, name: str) -> str: ...


class IPerson(Interface):
    name: str


class IStorageFactory(Interface):
    def __call__(self) -> IStorage: ...


@implementer(IGreeter, IFileStorage)
class FileStorage:
    def greet(self, name: str) -> str:
        return name

    def read(self, key: str) -> bytes:
        return b""

    def path(self, key: str) -> str:
        return key


class DeclaredLater:
    def read(self, key: str) -> bytes:
        return b""


classImplements(DeclaredLater, IStorage)


@implementer(IGreeter)
class Greeter:
    def greet(self, name: str) -> str:
        return name


@provider(IStorageFactory)
@implementer(IStorage)
class SelfMaking:
    """The class is a factory of storages, and its instances are storages."""

    def read(self, key: str) -> bytes:
        return b""


class Undeclared:
    def read(self, key: str) -> bytes:
        return b""


@adapter_for(IPerson)
@implementer(IFileStorage)
class PersonStorage(FileStorage):
    def __init__(self, person: IPerson) -> None:
        self.person = person


def storage_for(person: IPerson) -> Greeter:
    # Whatever it returns is given the interface at run time.
    made = Greeter()
    alsoProvides(made, IStorage)
    return made


class SiteManager(Components):
    pass


class Holder:
    def __init__(self) -> None:
        self.greeter = Greeter()


site = SiteManager("site")

# Declared, directly, through an extending interface, by classImplements.
site.registerUtility(FileStorage(), IStorage)
site.registerUtility(FileStorage(), IGreeter, "both")
provideUtility(DeclaredLater(), IStorage)
site.registerUtility(factory=FileStorage, provided=IFileStorage)
site.registerUtility(SelfMaking, IStorageFactory)
site.registerUtility(SelfMaking, IStorage, "the class provides it too")

# Given the interface at run time.
greeter = Greeter()
alsoProvides(greeter, IStorage)
site.registerUtility(greeter, IStorage)
holder = Holder()
directlyProvides(holder.greeter, IStorage)
site.registerUtility(holder.greeter, IStorage, "attribute")
site.registerUtility(IStorage(Greeter(), None), IStorage, "adapted")

# Nothing known: undeclared classes, values typed object or Any, interfaces.
site.registerUtility(Undeclared(), IStorage, "undeclared")
site.registerUtility("a string", IStorage, "str")
anything: Any = Greeter()
something: object = Greeter()
site.registerUtility(anything, IStorage, "any")
site.registerUtility(something, IStorage, "object")
site.registerUtility(IGreeter(something), IStorage, "another interface")
site.registerUtility(Greeter, IStorage, "a class whose instances provide something else")
site.registerUtility(Greeter(), name="no interface named")

# Adapters: declared for what they provide, functions, no interface named.
site.registerAdapter(PersonStorage, [IPerson], IStorage)
site.registerAdapter(PersonStorage)
site.registerAdapter(storage_for, [IPerson], IStorage)
site.registerSubscriptionAdapter(PersonStorage, [IPerson], IFileStorage)
provideAdapter(PersonStorage, provided=IStorage)
provideAdapter(lambda person: Greeter(), [IPerson], IStorage)
