"""What an interface says about one name: an attribute, or a method and
the calls it accepts.

An interface's methods describe the call as the user of a providing object
makes it. They may be written as Protocol and ABC methods are, with
``self`` first and a ``...`` body, or without ``self``; a first parameter
named ``self`` is the receiver and is not part of the description.
"""

from __future__ import annotations

import functools
import importlib
from collections.abc import Callable

from trel.interface._typing_names import TYPE_CHECKING, Any, TypedDict, cast

if TYPE_CHECKING:
    import inspect

    from trel.interface.interface import InterfaceClass

__all__ = [
    "Attribute",
    "Method",
    "SignatureInfo",
    "described_signature",
    "incompatibility",
    "read_signature",
    "signature_info",
    "without_receiver",
]


class SignatureInfo(TypedDict):
    """The calls a callable accepts, as ``Method.getSignatureInfo`` gives them."""

    positional: list[str]  # every parameter that can be passed by position, in order
    positional_only: list[str]  # those of them that cannot be passed by keyword
    required: list[str]  # the positional ones without a default
    optional: dict[str, Any]  # name -> default, positional and keyword-only alike
    keyword_only: list[str]  # parameters only passed by keyword, in order
    keyword_required: list[str]  # those of them without a default
    varargs: str | None  # the name of *args, if any
    kwargs: str | None  # the name of **kw, if any


def read_signature(function: Callable[..., object]) -> inspect.Signature:
    """``function``'s signature. From 3.14 annotations are evaluated when
    read, and what a signature is wanted for here never needs their values:
    a name they mention that is defined later, or only for type checkers,
    stays a forward reference, and one that cannot be evaluated at all is
    kept as its source text. Raises TypeError or ValueError as
    ``inspect.signature`` does for what has no signature."""
    # inspect is imported on the first signature asked for, not with the
    # package: it is about a fifth of the package's import time.
    import inspect

    formats = _annotation_formats()
    if formats is None:
        return inspect.signature(function)
    forward_ref, string = formats
    try:
        return inspect.signature(function, annotation_format=forward_ref)  # type: ignore[call-arg,unused-ignore]
    except Exception:
        # Whether it has no signature or its annotations cannot be
        # evaluated, the source text tells: it raises only for the first.
        return inspect.signature(function, annotation_format=string)  # type: ignore[call-arg,unused-ignore]


@functools.cache
def _annotation_formats() -> tuple[object, object] | None:
    """annotationlib's FORWARDREF and STRING formats, where there is one;
    looked for on the first signature read, not at import."""
    try:
        annotationlib: Any = importlib.import_module("annotationlib")
    except ImportError:
        return None
    return annotationlib.Format.FORWARDREF, annotationlib.Format.STRING


def described_signature(function: Callable[..., object]) -> inspect.Signature:
    """The call an interface's method describes: its signature, less a first
    positional parameter named ``self`` (the receiver, as in a Protocol)."""
    signature = read_signature(function)
    parameters = list(signature.parameters.values())
    if parameters and parameters[0].name == "self":
        first = parameters[0]
        if first.kind in (first.POSITIONAL_ONLY, first.POSITIONAL_OR_KEYWORD):
            return signature.replace(parameters=parameters[1:])
    return signature


def empty_signature_info() -> SignatureInfo:
    """A ``SignatureInfo`` of no parameters, to be filled in."""
    return SignatureInfo(
        positional=[],
        positional_only=[],
        required=[],
        optional={},
        keyword_only=[],
        keyword_required=[],
        varargs=None,
        kwargs=None,
    )


def signature_info(signature: inspect.Signature) -> SignatureInfo:
    """Describe ``signature`` as a ``SignatureInfo``."""
    info = empty_signature_info()
    for parameter in signature.parameters.values():
        kind, name, default = parameter.kind, parameter.name, parameter.default
        if kind in (parameter.POSITIONAL_ONLY, parameter.POSITIONAL_OR_KEYWORD):
            info["positional"].append(name)
            if kind is parameter.POSITIONAL_ONLY:
                info["positional_only"].append(name)
            if default is parameter.empty:
                info["required"].append(name)
            else:
                info["optional"][name] = default
        elif kind is parameter.KEYWORD_ONLY:
            info["keyword_only"].append(name)
            if default is parameter.empty:
                info["keyword_required"].append(name)
            else:
                info["optional"][name] = default
        elif kind is parameter.VAR_POSITIONAL:
            info["varargs"] = name
        else:
            info["kwargs"] = name
    return info


def without_receiver(info: SignatureInfo) -> SignatureInfo:
    """``info`` for the callable bound to its first positional parameter,
    as a method is to its instance."""
    if not info["positional"]:
        return info
    first = info["positional"][0]
    optional = dict(info["optional"])
    optional.pop(first, None)
    return SignatureInfo(
        positional=info["positional"][1:],
        positional_only=[name for name in info["positional_only"] if name != first],
        required=[name for name in info["required"] if name != first],
        optional=optional,
        keyword_only=info["keyword_only"],
        keyword_required=info["keyword_required"],
        varargs=info["varargs"],
        kwargs=info["kwargs"],
    )


def incompatibility(described: SignatureInfo, implemented: SignatureInfo) -> str | None:
    """What call the description allows that the implementation refuses, in
    words (``"it takes fewer positional arguments"``), or None when it
    accepts every one. Run-time verification and the type checker's plugin
    both judge implementations with it, so they agree on what is broken."""
    if implemented["varargs"] is None:
        if len(implemented["positional"]) < len(described["positional"]):
            return "it takes fewer positional arguments"
        if described["varargs"] is not None:
            return "it does not accept variable positional arguments (*args)"
    # Required parameters beyond the described ones are refused, unless the
    # description requires each of them by keyword and it can be passed so.
    for name in implemented["required"][len(described["required"]) :]:
        if name not in described["keyword_required"] or name in implemented["positional_only"]:
            return "it requires more positional arguments"
    if described["kwargs"] is not None and implemented["kwargs"] is None:
        return "it does not accept arbitrary keyword arguments (**kwargs)"
    by_keyword = set(implemented["keyword_only"]) | {
        name for name in implemented["positional"] if name not in implemented["positional_only"]
    }
    for name in described["keyword_only"]:
        if name not in by_keyword and implemented["kwargs"] is None:
            return f"it does not accept the keyword argument {name!r}"
    for name in implemented["keyword_required"]:
        if name not in described["keyword_required"]:
            return f"it requires the keyword argument {name!r}"
    return None


class Attribute:
    """An attribute an interface describes: ``name = Attribute("What it is.")``.

    Once the interface is made, ``__name__`` is the name it was given there
    and ``interface`` the interface that describes it.
    """

    def __init__(self, doc: str = "") -> None:
        if not isinstance(doc, str):
            raise TypeError(f"doc must be a str, not {type(doc).__name__}")
        self.__doc__ = doc
        self.__name__: str | None = None
        self.interface: InterfaceClass | None = None

    if TYPE_CHECKING:
        # Read from what provides its interface, a described attribute is a
        # value of any type (an annotation in the interface gives it one).
        def __get__(self, instance: object, owner: object = None) -> Any: ...

    def getName(self) -> str | None:
        """The name the interface gives this attribute."""
        return self.__name__

    def getDoc(self) -> str:
        """What the interface says about it."""
        return self.__doc__ or ""

    def _owner(self) -> str:
        interface = self.interface
        return "?" if interface is None else f"{interface.__ibmodule__}.{interface.__name__}"

    def __repr__(self) -> str:
        return f"<{type(self).__name__} {self._owner()}.{self.__name__}>"

    def __reduce__(self) -> Any:
        # Descriptions belong to their interface: they pickle as a lookup in it.
        if self.interface is None or self.__name__ is None:
            return super().__reduce__()
        return _direct_description, (self.interface, self.__name__)


class Method(Attribute):
    """A method an interface describes, with the calls it accepts.

    Made from each function in an interface's class statement; the
    function's parameters are the contract, less a first one named
    ``self``, which stands for the providing object.

    The parts of ``getSignatureInfo()`` are attributes too:
    ``positional``, ``positional_only``, ``required``, ``optional``,
    ``keyword_only``, ``keyword_required``, ``varargs`` and ``kwargs``,
    each a new list or dict at every read. Code builds calls from them:
    ``dict.fromkeys(I["m"].positional)``.
    """

    def __init__(self, function: Callable[..., object]) -> None:
        if not callable(function):
            raise TypeError(f"function must be callable, not {function!r}")
        super().__init__(function.__doc__ or "")
        self.function = function
        # Read on first use: most interfaces are defined far more often
        # than their signatures are asked about.
        self._info: SignatureInfo | None = None
        self._text = ""

    def _signature_info(self) -> SignatureInfo:
        """The description, shared: callers must not change it."""
        info = self._info
        if info is None:
            signature = described_signature(self.function)
            self._text = str(signature)
            info = self._info = signature_info(signature)
        return info

    def getSignatureInfo(self) -> SignatureInfo:
        """The parameters: ``positional`` (names, in order), ``required``
        (the positional ones without defaults), ``optional`` (name ->
        default), ``varargs`` and ``kwargs`` (names or None), and the
        ``positional_only``, ``keyword_only`` and ``keyword_required`` names.

        A new dict each time, so callers may change it.
        """
        info = self._signature_info()
        return cast(SignatureInfo, {key: value.copy() if isinstance(value, (list, dict)) else value
                                    for key, value in info.items()})

    # The parts of getSignatureInfo(), one at a time; each a new list or
    # dict, so callers may change it.

    @property
    def positional(self) -> list[str]:
        """Every parameter that can be passed by position, in order."""
        return list(self._signature_info()["positional"])

    @property
    def positional_only(self) -> list[str]:
        """The positional parameters that cannot be passed by keyword."""
        return list(self._signature_info()["positional_only"])

    @property
    def required(self) -> list[str]:
        """The positional parameters without a default."""
        return list(self._signature_info()["required"])

    @property
    def optional(self) -> dict[str, Any]:
        """Each parameter with a default (positional or keyword-only) -> the default."""
        return dict(self._signature_info()["optional"])

    @property
    def keyword_only(self) -> list[str]:
        """The parameters passed only by keyword, in order."""
        return list(self._signature_info()["keyword_only"])

    @property
    def keyword_required(self) -> list[str]:
        """The keyword-only parameters without a default."""
        return list(self._signature_info()["keyword_required"])

    @property
    def varargs(self) -> str | None:
        """The name of ``*args``, or None."""
        return self._signature_info()["varargs"]

    @property
    def kwargs(self) -> str | None:
        """The name of ``**kw``, or None."""
        return self._signature_info()["kwargs"]

    def getSignatureString(self) -> str:
        """The parameter list as written, e.g. ``(a, b=1, *args, **kw)``."""
        self._signature_info()
        return self._text

    def __repr__(self) -> str:
        return f"<{type(self).__name__} {self._owner()}.{self.__name__}{self.getSignatureString()}>"


def _direct_description(interface: InterfaceClass, name: str) -> Attribute | None:
    return interface.direct(name)
