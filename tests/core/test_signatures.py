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

import pytest

from conftest import CORES

cpp_core, pure_core = CORES["cpp"], CORES["pure"]

# The C++ core's own, which may not be reached through the plain core's
# module (its public names also include what it imports).
_DUNDER_METHODS = ("__adapt__", "__get__")


def _public_callables(core):
    found = {}
    for name in dir(cpp_core):
        if name.startswith("_"):
            continue
        ob = getattr(core, name)
        if isinstance(ob, type):
            for attribute in vars(getattr(cpp_core, name)):
                if attribute.startswith("_") and attribute not in _DUNDER_METHODS:
                    continue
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
    assert _shape(CPP[name]) == _shape(PURE[name])


@pytest.mark.parametrize("name", sorted(CPP))
def test_the_text_signature_stays_out_of_the_docstring(name):
    # A table entry whose signature line is malformed (a wrong name, a
    # missing "--" line) leaves it in __doc__ and gives no signature.
    function = CPP[name]
    assert function.__text_signature__ is not None
    assert "--" not in (function.__doc__ or "")
