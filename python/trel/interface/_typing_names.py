"""The names from typing that the modules of ``trel.interface`` and
``trel.component`` loaded at start-up use, without importing typing when
they run.

typing, with re, enum and contextlib, which it imports, is most of what
``from trel.interface import Interface`` would otherwise cost. Type checkers
see typing's own names here (they read ``TYPE_CHECKING`` as true); at run
time each name does what those modules need of it: ``Protocol``,
``TypedDict``, ``Generic`` and ``TypeVar`` make plain classes and markers
used only in annotations and casts (``Generic[...]`` is ``Generic``, and
a ``TypedDict`` class makes plain dicts), ``overload`` and ``cast`` hand
back their argument, and ``Union[...]``, ``Optional[...]`` and
``Literal[...]`` give aliases that only annotations read. Evaluating these
modules' annotations at run time (``typing.get_type_hints``) is not
supported: many name what is imported for type checkers only. A module that
needs more of typing at run time imports typing itself (the structural
import test then names it).
"""

from __future__ import annotations

TYPE_CHECKING = False

if TYPE_CHECKING:
    from typing import Any as Any
    from typing import ClassVar as ClassVar
    from typing import Generic as Generic
    from typing import Literal as Literal
    from typing import Optional as Optional
    from typing import Protocol as Protocol
    from typing import SupportsIndex as SupportsIndex
    from typing import TypedDict as TypedDict
    from typing import TypeVar as TypeVar
    from typing import Union as Union
    from typing import cast as cast
    from typing import overload as overload
else:

    class _Marker:
        """A name that only annotations read: subscripting it gives itself."""

        __slots__ = ("_name",)

        def __init__(self, name):
            self._name = name

        def __getitem__(self, _parameters):
            return self

        def __repr__(self):
            return f"<{self._name}, for annotations only>"

    Any = _Marker("Any")
    ClassVar = _Marker("ClassVar")
    Union = _Marker("Union")
    Optional = _Marker("Optional")
    Literal = _Marker("Literal")
    SupportsIndex = _Marker("SupportsIndex")

    def TypeVar(name, *constraints, **options):  # typing's name
        return _Marker(name)

    def cast(_type, value):
        return value

    def overload(function):
        return function

    class Protocol:
        """The base of protocols used only in annotations and casts."""

        __slots__ = ()

    class Generic:
        """The base of generic classes: subscripting one gives the class."""

        __slots__ = ()

        def __class_getitem__(cls, _parameters):
            return cls

    class _TypedDictMeta(type):
        # As typing's: calling the class makes a plain dict.
        def __call__(cls, *args, **kwargs):
            return dict(*args, **kwargs)

    class TypedDict(metaclass=_TypedDictMeta):
        """The base of dict shapes: their instances are plain dicts."""

__all__ = [
    "TYPE_CHECKING",
    "Any",
    "ClassVar",
    "Generic",
    "Literal",
    "Optional",
    "Protocol",
    "SupportsIndex",
    "TypeVar",
    "TypedDict",
    "Union",
    "cast",
    "overload",
]
