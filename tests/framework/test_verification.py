"""verifyObject and verifyClass: what passes, what each failure reports, and
the exceptions they raise."""

from __future__ import annotations

import inspect
import pickle
from collections.abc import Callable
from typing import Any

import pytest

from implementation_mismatches import MISMATCHES, MISSING
from trel.interface import (
    Attribute,
    BrokenImplementation,
    BrokenMethodImplementation,
    DoesNotImplement,
    Interface,
    Invalid,
    MultipleInvalid,
    implementer,
    verify,
    verifyClass,
    verifyObject,
)


class IBase(Interface):
    colour = Attribute("Its colour.")

    def paint(colour, coats=1):
        "Paint it."


class IShape(IBase):
    def area():
        "Its area."

    def scale(factor, *args, **kw):
        "Scale it."

    def move(x, y, *, relative=False):
        "Move it."


class Good:
    colour = "red"

    def paint(self, colour, coats=2, extra=None):
        pass

    def area(self):
        pass

    def scale(self, *args, **kw):
        pass

    def move(self, x, y, relative=False, **options):
        pass


def shape(name: str, **changes: Any) -> type:
    """A class like Good, with some members replaced (None deletes one)."""
    namespace = {k: v for k, v in vars(Good).items() if not k.startswith("__")}
    namespace.update(changes)
    return type(name, (), {k: v for k, v in namespace.items() if v is not None})


def _unreadable(builtin: Callable[..., Any]) -> bool:
    try:
        inspect.signature(builtin)
    except ValueError:
        return True
    return False


def test_the_verify_module_holds_the_package_functions():
    assert verify.verifyObject is verifyObject and verify.verifyClass is verifyClass


def test_a_declared_class_that_conforms_passes():
    declared = implementer(IShape)(shape("Declared"))
    assert verifyClass(IShape, declared) is True and verifyObject(IShape, declared()) is True


def test_methods_of_every_kind_are_read_as_the_instance_calls_them():
    # Static methods, class methods and callables without a readable
    # signature (some built-ins) pass.
    opaque = next(b for b in (min, getattr, iter, next) if _unreadable(b))
    odd = implementer(IShape)(
        shape(
            "Odd",
            area=staticmethod(lambda: 0),
            paint=classmethod(lambda cls, c, coats=1: 0),
            scale=opaque,
            move=lambda self, *a, **k: 0,
        )
    )
    assert verifyClass(IShape, odd) and verifyObject(IShape, odd())


def test_tentative_checks_an_undeclared_object():
    assert verifyObject(IShape, shape("Undeclared")(), tentative=True)


def test_a_keyword_only_parameter_may_be_positional_or_keyword():
    # Every call the description allows still works.
    class IKeyword(Interface):
        def k(*, z):
            "By keyword."

    class ByKeyword:
        def k(self, z):
            pass

    assert verifyObject(IKeyword, ByKeyword(), tentative=True)


# (what is wrong, the class's changes, the exception, words its message must contain)
FAILURES = [
    ("undeclared", {}, DoesNotImplement, ["Undeclared", "IShape"]),
    ("missing-method", {"area": None}, BrokenImplementation, ["'area'", "IShape"]),
    ("missing-inherited-method", {"paint": None}, BrokenImplementation, ["'paint'"]),
    (
        "fewer-positional",
        {"paint": lambda self: 0},
        BrokenMethodImplementation,
        ["'paint'", "paint(colour, coats=1)", "fewer positional"],
    ),
    ("more-required", {"area": lambda self, unit: 0}, BrokenMethodImplementation, ["'area'", "requires more"]),
    ("no-varargs", {"scale": lambda self, factor, **kw: 0}, BrokenMethodImplementation, ["'scale'", "*args"]),
    ("no-kwargs", {"scale": lambda self, factor, *args: 0}, BrokenMethodImplementation, ["'scale'", "**kw"]),
    ("missing-keyword-only", {"move": lambda self, x, y: 0}, BrokenMethodImplementation, ["'move'", "'relative'"]),
    ("extra-required-keyword", {"area": lambda self, *, unit: 0}, BrokenMethodImplementation, ["'area'", "'unit'"]),
    ("not-callable", {"area": 3}, BrokenMethodImplementation, ["'area'", "not callable"]),
]


@pytest.mark.parametrize("on", ["class", "object"])
@pytest.mark.parametrize(("label", "changes", "expected", "words"), FAILURES, ids=[row[0] for row in FAILURES])
def test_a_broken_implementation_raises_what_is_wrong(label, changes, expected, words, on):
    cls = shape("Undeclared" if expected is DoesNotImplement else "Broken", **changes)
    if expected is not DoesNotImplement:
        implementer(IShape)(cls)
    with pytest.raises(Invalid) as caught:
        if on == "class":
            verifyClass(IShape, cls)
        else:
            verifyObject(IShape, cls())
    error = caught.value
    assert type(error) is expected
    message = str(error)
    assert all(word in message for word in words), message
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is expected and str(copy) == message


def test_only_objects_are_checked_for_attributes():
    no_colour = implementer(IShape)(shape("NoColour", colour=None))
    assert verifyClass(IShape, no_colour)
    with pytest.raises(BrokenImplementation) as caught:
        verifyObject(IShape, no_colour())
    assert caught.value.name == "colour" and "'colour'" in str(caught.value)


def test_several_problems_are_reported_together_and_pickle():
    broken = shape("Broken", area=None, paint=lambda self: 0, colour=None)
    with pytest.raises(MultipleInvalid) as caught:
        verifyObject(IShape, broken())
    error = caught.value
    kinds = sorted(type(e).__name__ for e in error.exceptions)
    assert kinds == ["BrokenImplementation", "BrokenImplementation", "BrokenMethodImplementation", "DoesNotImplement"]
    message = str(error)
    assert "in 4 ways" in message and "'area'" in message and "'colour'" in message and "'paint'" in message
    error.reported_by = "the checker"  # type: ignore[attr-defined]  # what code adds travels with it
    copy = pickle.loads(pickle.dumps(error))
    assert [type(e) for e in copy.exceptions] == [type(e) for e in error.exceptions]
    assert copy.reported_by == "the checker"


def test_a_method_is_read_again_once_it_changes():
    changing = implementer(IShape)(shape("Changing", paint=lambda self, colour, coats=1: 0))
    assert verifyObject(IShape, changing())
    changing.paint.__defaults__ = None  # type: ignore[attr-defined]  # coats becomes required
    with pytest.raises(BrokenMethodImplementation, match="requires more"):
        verifyObject(IShape, changing())


def test_verifying_against_a_class_is_refused():
    with pytest.raises(TypeError, match="iface"):
        verifyObject(Good, Good())  # type: ignore[arg-type]


@pytest.mark.parametrize(("label", "described", "body", "wrong"), MISMATCHES, ids=[row[0] for row in MISMATCHES])
def test_verify_class_judges_the_shared_table_as_the_plugin_does(label, described, body, wrong):
    namespace: dict[str, Any] = {}
    exec(
        f"from trel.interface import Interface\n\nclass I(Interface):\n    {described}\n\nclass C:\n    {body}\n",
        namespace,
    )
    interface, cls = namespace["I"], implementer(namespace["I"])(namespace["C"])
    if wrong is None:
        assert verifyClass(interface, cls)
        return
    with pytest.raises(Invalid) as caught:
        verifyClass(interface, cls)
    error = caught.value
    if wrong == MISSING:
        assert type(error) is BrokenImplementation and error.name == "m"
    else:
        assert type(error) is BrokenMethodImplementation and wrong in str(error)
