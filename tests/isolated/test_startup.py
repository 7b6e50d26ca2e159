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
