"""Interfaces written as Protocols are (``self`` first, ``...`` body) and
written without ``self`` describe the same calls, and may be mixed."""

from __future__ import annotations

import pydoc
from typing import cast

import pytest

from trel.interface import BrokenMethodImplementation, Interface, Method, implementer, verifyClass, verifyObject


class IWithSelf(Interface):
    """Greets."""

    def welcome(self, name: str, *, loud: bool = False) -> str:
        """A welcome for name."""
        ...

    def leave(self, /, name: str) -> None: ...


class IWithoutSelf(Interface):
    """Greets."""

    def welcome(name: str, *, loud: bool = False) -> str:
        """A welcome for name."""

    def leave(name: str, /) -> None:
        """Goodbye."""


class IMixed(Interface):
    def welcome(self, name: str, *, loud: bool = False) -> str:
        """A welcome for name."""
        ...

    def leave(name: str) -> None:
        """Goodbye."""


STYLES = [IWithSelf, IWithoutSelf, IMixed]


class Doorman:
    def welcome(self, name: str, *, loud: bool = False) -> str:
        return f"Welcome, {name}."

    def leave(self, name: str) -> None:
        pass


class Rude:
    def welcome(self) -> str:
        return "Go away."

    def leave(self, name: str) -> None:
        pass


@pytest.mark.parametrize("iface", STYLES, ids=lambda i: i.__name__)
def test_both_styles_describe_the_call_without_the_receiver(iface: type[Interface]) -> None:
    welcome = cast(Method, iface["welcome"])
    assert welcome.getSignatureString().startswith("(name: ")
    info = welcome.getSignatureInfo()
    assert info["positional"] == ["name"] and info["required"] == ["name"] and info["keyword_only"] == ["loud"]
    assert cast(Method, iface["leave"]).getSignatureInfo()["positional"] == ["name"]
    assert welcome.getDoc() == "A welcome for name."
    assert "welcome(name: " in pydoc.render_doc(iface) and "self" not in (iface.__doc__ or "")


@pytest.mark.parametrize("iface", STYLES, ids=lambda i: i.__name__)
def test_both_styles_verify_alike(iface: type[Interface]) -> None:
    assert verifyObject(iface, Doorman(), tentative=True)
    assert verifyClass(iface, Doorman, tentative=True)
    with pytest.raises(BrokenMethodImplementation, match="fewer positional arguments"):
        verifyObject(iface, Rude(), tentative=True)


def test_a_first_parameter_not_named_self_is_part_of_the_call() -> None:
    class IPair(Interface):
        def join(this: str, that: str) -> str:
            """Both, joined."""

    assert cast(Method, IPair["join"]).getSignatureInfo()["positional"] == ["this", "that"]

    @implementer(IPair)
    class OneArgument:
        def join(self, that: str) -> str:
            return that

    with pytest.raises(BrokenMethodImplementation, match="fewer positional arguments"):
        verifyObject(IPair, OneArgument())


def test_self_only_as_a_keyword_is_part_of_the_call() -> None:
    class IOdd(Interface):
        def call(*, self: int) -> None:
            """Takes a keyword named self."""

    assert cast(Method, IOdd["call"]).getSignatureInfo()["keyword_only"] == ["self"]
