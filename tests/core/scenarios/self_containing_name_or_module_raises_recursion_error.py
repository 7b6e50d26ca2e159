"""test_self_containing_name_or_module_raises_recursion_error (test_interface.py), run in an interpreter of its own:
a fault here must not take the test run down with it."""

import _trel_interface_coptimizations as ext


def outcome(call):
    try:
        call()
        return "ok"
    except RecursionError:
        return "RecursionError"

named = ext.InterfaceBase()
named.__name__ = named
moduled = ext.InterfaceBase("I", None)
moduled.__ibmodule__ = ("pkg", moduled)
print(outcome(lambda: hash(named)), outcome(lambda: hash(moduled)))
print(outcome(lambda: {named: 1}))
other = ext.InterfaceBase()
other.__name__ = other
print(outcome(lambda: named == other))
named.__name__ = "N"
print(hash(named) == hash(("N", None)))  # nothing was cached by the failures
