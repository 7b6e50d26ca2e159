"""test_class_freed_while_its_namespace_is_probed (test_adaptation.py), run in an interpreter of its own:
a fault here must not take the test run down with it."""

import gc
import sys
import types

import _trel_interface_coptimizations as ext

fake = types.ModuleType("trel.interface.declarations")
class Implements(ext.SpecificationBase):
    pass
fake.Implements, fake.BuiltinImplementationSpecifications = Implements, {}
fake._empty = Implements()
fake._empty._implied = {}
fake.implementedByFallback = lambda cls: fake._empty
sys.modules[fake.__name__] = fake

holder = {}

class Colliding(str):
    def __hash__(self):
        return hash("_CALL_CUSTOM_ADAPT")

    def __eq__(self, other):
        iface = holder.pop("iface", None)
        if iface is not None:
            iface.__class__ = Other
            gc.collect()
            [dict.fromkeys(range(8)) for _ in range(2000)]  # reuse the freed memory
        return False

class Other(ext.InterfaceBase):
    pass

holder["iface"] = iface = type("Doomed", (ext.InterfaceBase,), {Colliding(f"x{i}"): i for i in range(3)})("I", "m")
ext.adapter_hooks.append(lambda i, o: "hooked")
print(iface(object(), "alternate"))
