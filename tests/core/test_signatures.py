"""Both cores report the same signature for every public function and
method: the C++ core's come from the text signatures in its method tables,
the plain core's from its definitions, which mirror them (positional-only
where the C++ core's are). Annotations, which only the plain core has, are
left out of the comparison.

``__call__`` is left out too: the C++ types fill the interpreter's call
slot, whose signature is the interpreter's generic ``(self, /, *args,
**kwargs)``, while the plain core names the arguments it takes.
"""

import inspect
import sys

import pytest

from conftest import CORES

cpp_core, pure_core = CORES["cpp"], CORES["pure"]

# Protocol methods the cores define beside their public ones.
_DUNDER_METHODS = ("__adapt__", "__get__")


def _public_callables(core):
    """Each public function of ``core`` and public method of its types, by
    qualified name (the plain core's public names are its ``__all__``; the
    rest of its namespace is what it imports)."""
    found = {}
    for name in getattr(core, "__all__", None) or [name for name in dir(core) if not name.startswith("_")]:
        ob = getattr(core, name)
        if isinstance(ob, type):
            for attribute, value in vars(ob).items():
                if callable(value) and (not attribute.startswith("_") or attribute in _DUNDER_METHODS):
                    found[f"{name}.{attribute}"] = getattr(ob, attribute)
        elif callable(ob):
            found[name] = ob
    return found


CPP = _public_callables(cpp_core)
PURE = _public_callables(pure_core)


def _shape(function):
    """The signature without annotations: names, kinds and defaults."""
    signature = inspect.signature(function)
    return [(parameter.name, parameter.kind, parameter.default) for parameter in signature.parameters.values()]


def test_every_public_callable_is_compared():
    # A method added to one core only, or a type whose methods are not
    # reached, shows here rather than escaping the comparison below.
    assert sorted(CPP) == sorted(PURE)
    assert {"providedBy", "implementedBy", "getObjectSpecification", "LookupBase.lookup"} <= set(CPP)


@pytest.mark.parametrize("name", sorted(CPP))
def test_both_cores_report_the_same_signature(name):
    if name.endswith(".__get__") and sys.version_info < (3, 10):
        # The descriptor slot's signature is the interpreter's: before 3.10
        # it gives the owner no default.
        pytest.skip("the interpreter's own signature for __get__")
    assert _shape(CPP[name]) == _shape(PURE[name])


@pytest.mark.parametrize("name", sorted(CPP))
def test_the_text_signature_stays_out_of_the_docstring(name):
    # A table entry whose signature line is malformed (a wrong name, a
    # missing "--" line) leaves it in __doc__ and gives no signature.
    function = CPP[name]
    assert function.__text_signature__ is not None
    assert "--" not in (function.__doc__ or "")
