"""What interfaces describe: signatures, the mapping of names, invariants,
tagged values and documentation."""

from __future__ import annotations

import pickle
import pydoc
import sys
from collections.abc import Callable
from typing import Any

import pytest

import trel.interface
from trel.interface import (
    Attribute,
    Interface,
    InterfaceClass,
    Invalid,
    Method,
    invariant,
    taggedValue,
    verifyObject,
)


class IShapes(Interface):
    def none():
        pass

    def plain(a, b):
        pass

    def defaults(a, b=1, c=None):
        pass

    def star(a, *args):
        pass

    def kw(**kw):
        pass

    def everything(a, b=1, *args, **kw):
        pass

    def positional_only(a, b=2, /, c=3):
        pass

    def keyword_only(a, *, k, m=4):
        pass


N = None
# name: (signature string, positional, required, optional, varargs, kwargs, positional-only,
#        keyword-only, required keyword-only)
SIGNATURES = {
    "none": ("()", [], [], {}, N, N, [], [], []),
    "plain": ("(a, b)", ["a", "b"], ["a", "b"], {}, N, N, [], [], []),
    "defaults": ("(a, b=1, c=None)", ["a", "b", "c"], ["a"], {"b": 1, "c": None}, N, N, [], [], []),
    "star": ("(a, *args)", ["a"], ["a"], {}, "args", N, [], [], []),
    "kw": ("(**kw)", [], [], {}, N, "kw", [], [], []),
    "everything": ("(a, b=1, *args, **kw)", ["a", "b"], ["a"], {"b": 1}, "args", "kw", [], [], []),
    "positional_only": ("(a, b=2, /, c=3)", ["a", "b", "c"], ["a"], {"b": 2, "c": 3}, N, N, ["a", "b"], [], []),
    "keyword_only": ("(a, *, k, m=4)", ["a"], ["a"], {"m": 4}, N, N, [], ["k", "m"], ["k"]),
}
INFO_KEYS = (
    "positional",
    "required",
    "optional",
    "varargs",
    "kwargs",
    "positional_only",
    "keyword_only",
    "keyword_required",
)


@pytest.mark.parametrize("name", SIGNATURES)
def test_method_signatures(name):
    text, *expected = SIGNATURES[name]
    method = IShapes.getDescriptionFor(name)
    assert isinstance(method, Method)
    assert method.getSignatureString() == text
    assert method.getSignatureInfo() == dict(zip(INFO_KEYS, expected))
    assert [getattr(method, key) for key in INFO_KEYS] == expected
    assert method.__name__ == name and method.interface is IShapes


def test_a_signature_read_as_attributes_is_the_caller_s_to_change():
    method = IShapes.getDescriptionFor("defaults")
    assert isinstance(method, Method)
    arguments = dict.fromkeys(method.positional, 0)  # what code builds calls from
    method.positional.append("z")
    method.optional["b"] = "changed"
    arguments.pop("a")
    assert method.positional == ["a", "b", "c"] and method.optional == {"b": 1, "c": None}
    assert method.getSignatureInfo()["positional"] == ["a", "b", "c"]


def test_method_repr():
    assert repr(IShapes["plain"]) == f"<Method {__name__}.IShapes.plain(a, b)>"


class IBase(Interface):
    size = Attribute("How big.")

    def grow(by):
        "Grow."


class IDerived(IBase):
    def grow(by, limit=None):
        "Grow, up to a limit."

    def shrink():
        "Shrink."


def test_an_interface_is_a_mapping_of_what_it_describes():
    assert list(IDerived) == ["size", "grow", "shrink"] and list(IBase) == ["size", "grow"]
    assert IDerived.names() == ["grow", "shrink"] and IDerived.names(all=True) == list(IDerived)
    grow: Any = IDerived["grow"]
    assert isinstance(grow, Method) and grow.interface is IDerived and grow.getDoc() == "Grow, up to a limit."
    assert IDerived["size"] is IBase["size"] and IDerived.getDescriptionFor("size") is IBase.direct("size")
    assert IDerived.direct("size") is None and IDerived.direct("shrink") is IDerived["shrink"]
    assert "size" in IDerived and "shrink" not in IBase and 3 not in IBase
    assert IDerived.get("missing") is None and IDerived.get("missing", 0) == 0
    assert IDerived.queryDescriptionFor("missing", "d") == "d"
    assert dict(IDerived.namesAndDescriptions()) == {"grow": grow, "shrink": IDerived["shrink"]}
    assert dict(IDerived.namesAndDescriptions(all=True)) == {
        "size": IBase["size"],
        "grow": grow,
        "shrink": IDerived["shrink"],
    }


@pytest.mark.parametrize(
    "lookup",
    [lambda: IDerived["missing"], lambda: IDerived.getDescriptionFor("missing")],
    ids=["item", "getDescriptionFor"],
)
def test_a_name_nothing_describes_is_a_key_error(lookup):
    with pytest.raises(KeyError) as caught:
        lookup()
    assert caught.value.args == ("missing",)


def test_an_empty_interface_is_true():
    # No length makes an interface false.
    assert bool(Interface) and list(Interface) == []


def test_annotations_in_the_body_describe_attributes():
    class IAnnotated(Interface):
        weight: float
        label: str = Attribute("Its label.")

    assert IAnnotated.names() == ["label", "weight"] and IAnnotated["label"].getDoc() == "Its label."
    assert isinstance(IAnnotated["weight"], Attribute) and IAnnotated["weight"].interface is IAnnotated


class IRecord(Interface):
    key: str
    size: int = Attribute("How big.")  # both: the Attribute describes it

    def read():
        "Read it."

    tags: list[Undefined]  # type: ignore[name-defined]  # noqa: F821  # only the name is read


class Record:
    key, size = "k", 1
    tags: list[str] = []  # noqa: RUF012 (read, never changed)

    def read(self):
        pass


def test_annotated_names_are_attributes():
    assert sorted(IRecord) == ["key", "read", "size", "tags"]
    assert IRecord.__name__ == "IRecord" and pickle.loads(pickle.dumps(IRecord)) is IRecord
    assert type(IRecord["key"]) is Attribute and IRecord["size"].getDoc() == "How big."
    assert isinstance(IRecord["read"], Method) and IRecord["key"].interface is IRecord


def test_annotations_made_on_demand_give_only_their_names():
    # A class body's __annotate__, from 3.14; one that fails is tested with
    # the class statements.
    made = InterfaceClass("IMade", attrs={"__annotate__": lambda format: {"size": int}, "__module__": __name__})
    assert list(made) == ["size"]


def test_annotated_attributes_are_verified():
    assert verifyObject(IRecord, Record(), tentative=True)
    untagged = type("Untagged", (), {"key": "k", "size": 1, "read": lambda self: None})
    with pytest.raises(Invalid, match="'tags'"):
        verifyObject(IRecord, untagged(), tentative=True)


def has_name(ob: Any) -> None:
    if not ob.name:
        raise Invalid("no name")


class INamed(Interface):
    invariant(has_name)


class IRange(INamed):
    @invariant
    def ordered(ob):
        if ob.low > ob.high:
            raise Invalid("low above high")


class Thing:
    def __init__(self, name: str, low: int, high: int) -> None:
        self.name, self.low, self.high = name, low, high


def test_invariants_hold():
    assert IRange.names() == []  # the decorated check is not a described method
    assert IRange.validateInvariants(Thing("ok", 1, 2)) is None
    errors: list[Invalid] = []
    IRange.validateInvariants(Thing("ok", 1, 2), errors)
    assert errors == []


def test_without_a_list_the_first_failure_is_raised():
    # The interface's own checks run before its bases'.
    with pytest.raises(Invalid) as caught:
        IRange.validateInvariants(Thing("", 3, 2))
    assert caught.value.args == ("low above high",)


def test_with_a_list_every_failure_is_collected():
    errors: list[Invalid] = []
    with pytest.raises(Invalid) as caught:
        IRange.validateInvariants(Thing("", 3, 2), errors)
    assert caught.value.args == (errors,) and [e.args[0] for e in errors] == ["low above high", "no name"]


def test_an_invariant_s_own_error_propagates():
    with pytest.raises(AttributeError):
        INamed.validateInvariants(object())


def test_invariant_outside_an_interface_body_is_refused():
    with pytest.raises(TypeError, match="class statement"):
        invariant(has_name)


class ITagA(Interface):
    taggedValue("colour", "red")
    taggedValue("size", 1)


class ITagB(Interface):
    taggedValue("colour", "blue")
    taggedValue("shape", "round")


class ITagC(ITagA, ITagB):
    taggedValue("size", 3)


def test_tagged_values_follow_the_resolution_order():
    assert ITagC.getTaggedValue("size") == 3 and ITagC.getTaggedValue("colour") == "red"  # ITagA before ITagB
    assert ITagC.getTaggedValue("shape") == "round"
    assert ITagC.getTaggedValueTags() == ["size", "colour", "shape"]
    assert ITagC.getDirectTaggedValueTags() == ["size"] and ITagC.queryDirectTaggedValue("colour") is None
    assert ITagC.queryTaggedValue("missing") is None and ITagC.queryTaggedValue("missing", 0) == 0


def test_a_tag_set_later_on_a_base_is_seen_through_the_derived_interface():
    class IBottom(Interface):
        pass

    class ITop(IBottom):
        pass

    IBottom.setTaggedValue("weight", 5)
    assert ITop.queryTaggedValue("weight") == 5 and IBottom.getDirectTaggedValue("weight") == 5


@pytest.mark.parametrize(
    "missing",
    [lambda: ITagC.getTaggedValue("missing"), lambda: ITagC.getDirectTaggedValue("colour")],
    ids=["getTaggedValue", "getDirectTaggedValue"],
)
def test_a_missing_tag_is_a_key_error(missing):
    with pytest.raises(KeyError):
        missing()


@pytest.mark.parametrize(
    "bad",
    [
        lambda: ITagC.setTaggedValue(1, "x"),  # type: ignore[arg-type]
        lambda: taggedValue("k", "v"),
    ],
    ids=["tag-not-a-str", "outside-a-body"],
)
def test_a_bad_tag_is_refused(bad):
    with pytest.raises(TypeError):
        bad()


class IGreeter(Interface):
    """Greets people."""

    volume = Attribute("How loud.")

    def greet(name, polite=True):
        """A greeting for name.

        More detail that the summary leaves out."""


def test_an_interface_documents_what_it_describes():
    assert IGreeter.getDoc() == "Greets people."
    assert (
        IGreeter.__doc__
        == """Greets people.

Attributes:
  volume -- How loud.

Methods:
  greet(name, polite=True) -- A greeting for name."""
    )
    page = pydoc.render_doc(IGreeter, renderer=pydoc.plaintext)  # type: ignore[attr-defined]
    assert "greet(name, polite=True)" in page and "How loud." in page


def test_the_package_and_the_framework_classes_render_as_documentation():
    core_base = InterfaceClass.__mro__[1]  # the core's base type
    assert isinstance(core_base.__module__, str)
    for thing in (trel.interface, InterfaceClass, sys.modules[core_base.__module__]):
        assert pydoc.render_doc(thing, renderer=pydoc.plaintext)  # type: ignore[attr-defined]


def test_modules_and_reprs_name_where_interfaces_are_defined():
    assert InterfaceClass.__module__ == "trel.interface.interface" and IGreeter.__module__ == __name__
    assert repr(IGreeter) == f"<InterfaceClass {__name__}.IGreeter>"


def test_a_subclass_of_interface_class_keeps_its_own_module_and_docstring():
    class TaggedInterfaceClass(InterfaceClass):
        """Interfaces with something extra."""

    special = TaggedInterfaceClass("ISpecial", __doc__="Special.", __module__="elsewhere")
    assert special.__module__ == "elsewhere" and special.__doc__ == "Special."
    assert TaggedInterfaceClass.__module__ == __name__
    assert TaggedInterfaceClass.__doc__ == "Interfaces with something extra."


BAD_INTERFACES: list[tuple[str, Callable[[], object], str]] = [
    ("name", lambda: InterfaceClass(42), "name must be a str"),  # type: ignore[arg-type]
    ("bases-not-a-sequence", lambda: InterfaceClass("I", IGreeter), "bases must be a sequence"),  # type: ignore[arg-type]
    ("bases-item", lambda: InterfaceClass("I", [IGreeter, object]), "bases[1]"),  # type: ignore[list-item]
    ("attrs-value", lambda: InterfaceClass("I", attrs={"x": 3}), "x = 3"),
    ("module", lambda: InterfaceClass("I", __module__=3), "__module__ must be a str"),  # type: ignore[arg-type]
    ("attrs-not-a-mapping", lambda: InterfaceClass("I", attrs=[("x", 3)]), "attrs must be a mapping"),  # type: ignore[arg-type]
    ("doc", lambda: InterfaceClass("I", __doc__=b"doc"), "__doc__ must be a str"),  # type: ignore[arg-type]
]


@pytest.mark.parametrize(("bad", "words"), [row[1:] for row in BAD_INTERFACES], ids=[row[0] for row in BAD_INTERFACES])
def test_bad_arguments_to_interface_class_are_refused(bad, words):
    with pytest.raises(TypeError) as caught:
        bad()
    assert words in str(caught.value)
