"""The plain core's interfaces refuse a call with no object, or with more
than an object and an alternate, before the core's generic argument error,
as the framework's extension does on the C++ core (its adapting_call):
with a message naming the interface and the calls it takes, the same text
on both cores."""

from __future__ import annotations

from trel.interface._core import InterfaceBase
from trel.interface._typing_names import Any

# Stands for an argument not given: None is a valid object and alternate.
_ABSENT: Any = object()


def call_shape_error(name: str, positional: int, keywords: dict[str, object]) -> TypeError | None:
    """The error for calling the interface ``name`` with ``positional``
    arguments and ``keywords``, or None when the core is to judge the call."""
    given = positional + len(keywords)
    if given <= 2:
        if positional or "obj" in keywords:
            return None
        return TypeError(
            f"{name}() takes the object to adapt: {name}(obj), or {name}(obj, alternate) to get alternate back"
            " when obj cannot be adapted; it was given no object"
        )
    return TypeError(
        f"{name}() takes the object to adapt and an optional alternate, {name}(obj) or {name}(obj, alternate),"
        f" but was given {given} arguments; to adapt several objects together, look up a"
        f" multi-adapter: getMultiAdapter((first, second, ...), {name})"
    )


class CheckedCallInterfaceBase(InterfaceBase):
    """The core's InterfaceBase, whose call refuses a wrong number of
    arguments with the framework's message."""

    __slots__ = ()

    def __call__(self, obj: object = _ABSENT, alternate: object = _ABSENT, /, *more: object, **keywords: object) -> Any:
        # Named parameters, not *args: the common calls pay one check more
        # than the core's own call, and nothing is packed.
        if obj is not _ABSENT and not more and not keywords:
            if alternate is _ABSENT:
                return InterfaceBase.__call__(self, obj)
            return InterfaceBase.__call__(self, obj, alternate)
        args = tuple(arg for arg in (obj, alternate) if arg is not _ABSENT) + more
        error = call_shape_error(self.__name__, len(args), keywords)
        if error is not None:
            raise error
        return InterfaceBase.__call__(self, *args, **keywords)
