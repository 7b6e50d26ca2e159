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
