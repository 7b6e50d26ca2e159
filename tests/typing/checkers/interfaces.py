"""Interfaces in both styles, declarations, adaptation, narrowing and
interfaces read as mappings: what every checker must accept, and the
misuses (marked) each must report."""

from __future__ import annotations

from typing_extensions import assert_type

from trel.interface import (
    Attribute,
    Interface,
    alsoProvides,
    directlyProvides,
    implementer,
    implementer_only,
    providedBy,
    verifyClass,
    verifyObject,
)


class IGreeter(Interface):
    """Greets people."""

    prefix: str
    motto = Attribute("What it lives by.")

    def greet(self, name: str) -> str:
        """A greeting for name."""
        ...

    def farewell(self, name: str, *, loud: bool = False) -> str: ...


class ILoudGreeter(IGreeter):
    def shout(self) -> None: ...


@implementer(IGreeter)
class Greeter:
    prefix = "Hello"
    motto = "Be kind."

    def greet(self, name: str) -> str:
        return f"{self.prefix}, {name}!"

    def farewell(self, name: str, *, loud: bool = False) -> str:
        return f"Goodbye, {name}."


@implementer_only(ILoudGreeter)
class Shouter(Greeter):
    def shout(self) -> None:
        pass


greeter = Greeter()
assert_type(Greeter(), Greeter)  # the declaration keeps the class's own type
assert_type(IGreeter(greeter), IGreeter)
assert_type(IGreeter(greeter).greet("Ann"), str)
assert_type(IGreeter(greeter).prefix, str)
maybe = IGreeter(object(), None)
assert_type(maybe, "IGreeter | None")
zero = int("0")
assert_type(ILoudGreeter(Shouter(), zero), "ILoudGreeter | int")


def welcome(ob: object) -> str:
    if IGreeter.providedBy(ob):
        assert_type(ob, IGreeter)
        return ob.greet("Ann")
    return "..."


def shouted(ob: Greeter) -> None:
    if ILoudGreeter.providedBy(ob):
        ob.shout()


assert verifyObject(IGreeter, greeter) and verifyClass(IGreeter, Greeter)
alsoProvides(greeter, ILoudGreeter)
directlyProvides(greeter, IGreeter, ILoudGreeter)
spec = providedBy(greeter)
assert IGreeter in list(spec) or IGreeter.extends(IGreeter) is False

# An interface is a read-only mapping of the names it describes.
assert_type(IGreeter["greet"].getDoc(), str)
assert_type("greet" in IGreeter, bool)
assert_type(list(IGreeter), list[str])
assert_type(IGreeter.names(), list[str])
assert_type(ILoudGreeter.names(all=True), list[str])
for name, description in IGreeter.namesAndDescriptions():
    assert_type(name, str)
    print(name, description.getDoc())
assert_type(ILoudGreeter.extends(IGreeter), bool)
assert_type(ILoudGreeter.isOrExtends(IGreeter), bool)
found = IGreeter.get("greet")
if found is not None:
    print(found.getName())
assert_type(IGreeter.get("nothing", zero), "Attribute | int")
assert_type(IGreeter.__name__, str)
assert_type(IGreeter.getName(), str)
assert_type(IGreeter.isEqualOrExtendedBy(ILoudGreeter), bool)


# An interface in a union, evaluated at run time as well.
class Greeting:
    greeter: IGreeter | None = None
    either: IGreeter | ILoudGreeter | None = None


def greet_maybe(greeter: IGreeter | None) -> str:
    return "" if greeter is None else greeter.greet("Ann")


OptionalGreeter = IGreeter | None


# Misuses: each checker reports every one of these lines.
IGreeter(greeter).greet(1)  # error: not a str
IGreeter(greeter).wave()  # error: not described
length: int = IGreeter(greeter).prefix  # error: a str
maybe.greet("Ann")  # error: may be None
implementer(int)  # error: not an interface
verifyObject(Greeter, greeter)  # error: a class, not an interface
alsoProvides(greeter, "IGreeter")  # error: a string
IGreeter.names(True).upper()  # error: a list
IGreeter["greet"].greet  # error: a description has no such attribute
greet_maybe(greeter.greet)  # error: a method, not an IGreeter or None
Greeting().greeter = "Ann"  # error: a str, not an IGreeter or None


def takes_alias(greeter: OptionalGreeter) -> None: ...


takes_alias(1)  # error: an int, not an IGreeter or None


def not_narrowed(ob: object) -> str:
    if not IGreeter.providedBy(ob):
        return ob.greet("Ann")  # error: not known to provide it
    return ""
