"""What the framework does when it is first imported: which core it
chooses, and the one adapter hook the component layer installs."""

from __future__ import annotations

import textwrap

import pytest

pytestmark = pytest.mark.isolated


@pytest.mark.parametrize(
    ("setup", "expected"),
    [
        pytest.param("", "c++", id="default"),
        pytest.param("import os; os.environ['TREL_INTERFACE_PURE'] = '1'", "python", id="environment"),
        pytest.param("import os; os.environ['TREL_INTERFACE_PURE'] = '0'", "c++", id="environment-off"),
        pytest.param("import sys; sys.modules['_trel_interface_coptimizations'] = None", "python", id="no-extension"),
    ],
)
def test_core_selection(fresh, setup, expected):
    code = f"""
{setup}
import trel.interface, trel.interface._core as chosen
from trel.interface import Interface
print(trel.interface.CORE, chosen.core.__name__, chosen.core.InterfaceBase in type(Interface).__mro__)
"""
    core, module, built_on_it = fresh(["-c", code]).split()
    assert core == expected and built_on_it == "True"
    assert module == ("_trel_interface_coptimizations" if expected == "c++" else "trel.interface._pure")


def test_importing_again_even_reloading_leaves_one_hook(python):
    code = textwrap.dedent("""
        import importlib
        from trel.interface import adapter_hooks
        import trel.component
        import trel.component.globalregistry as module
        importlib.reload(module)
        import trel.component
        print(len(adapter_hooks), adapter_hooks[0] is module._adapt_through_current_registry)
    """)
    assert python(["-c", code]).split() == ["1", "True"]


@pytest.mark.parametrize(
    "first",
    ["trel.interface.interfaces", "trel.component"],
    ids=["interfaces-first", "components-first"],
)
def test_the_framework_s_interfaces_load_alone_and_declare_either_way(python, first):
    code = textwrap.dedent(f"""
        import sys
        import {first}
        import trel.interface.interfaces as interfaces
        loaded_alone = "trel.component" not in sys.modules
        import trel.component
        from trel.interface import Interface
        print(loaded_alone, interfaces.IComponents.providedBy(trel.component.Components()),
              interfaces.IInterface.providedBy(Interface),
              interfaces.IRegistered is trel.component.IRegistered)
    """)
    expected_alone = "True" if first == "trel.interface.interfaces" else "False"
    assert python(["-c", code]).split() == [expected_alone, "True", "True", "True"]


def test_importing_the_package_does_not_load_the_framework_s_interfaces(python):
    code = "import sys, trel.interface, trel.component; print('trel.interface.interfaces' in sys.modules)"
    assert python(["-c", code]).split() == ["False"]


# Modules that importing the framework and using it as a plugin host does at
# start-up must not load: each costs a noticeable part of the import time,
# and each is needed only by something rarer (loading plugins, pickling,
# reading signatures, listing registrations, type checking).
DEFERRED = ("importlib.metadata", "pickle", "inspect", "dataclasses", "typing", "re")
# What the framework's modules import from the standard library at start-up:
# a module these load themselves on some interpreter is not the framework's.
STDLIB_USED = "import collections.abc, contextlib, contextvars, copy, functools, importlib, threading, types, weakref"

HOST = """
from trel.interface import Interface, implementer
import trel.component
from trel.component import Components, handle, provideHandler

class IGreeter(Interface):
    def greet(self, name: str) -> str: ...

@implementer(IGreeter)
class Greeter:
    def greet(self, name: str) -> str:
        return "hello " + name

site = Components("site")
site.registerUtility(Greeter(), IGreeter)
provideHandler(lambda event: None, [IGreeter])
handle(Greeter())
assert site.getUtility(IGreeter).greet("x") == "hello x"
assert IGreeter(Greeter()) is not None
"""

# What needs each deferred module still works.
NEEDS = """
import pickle, sys
from trel.component import Components, load_plugins, registrations
from trel.interface import Interface

class IThing(Interface):
    def run(self, a, b=1): ...

assert IThing["run"].getSignatureString() == "(a, b=1)"
assert registrations(Components("x")) == []
assert load_plugins("trel.no-such-group").loaded == []
assert pickle.loads(pickle.dumps(Components("y"))).__name__ == "y"
"""


def _loaded_by(python, setup: str, code: str) -> set[str]:
    """The modules ``code`` loads, after ``setup``, in a fresh interpreter."""
    program = f"import sys\n{setup}\nbefore = set(sys.modules)\n{code}\nprint(*sorted(set(sys.modules) - before))"
    return set(python(["-c", program]).split())


def test_start_up_leaves_heavy_modules_unloaded(python):
    by_stdlib = _loaded_by(python, "", STDLIB_USED)
    loaded = _loaded_by(python, STDLIB_USED, HOST)
    assert [name for name in DEFERRED if name in loaded and name not in by_stdlib] == []
    python(["-c", NEEDS])
