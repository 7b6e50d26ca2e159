"""test_class_freed_while_its_instance_looks_up_provides (test_descriptors.py), run in an interpreter of its own:
a fault here must not take the test run down with it."""

import gc
import sys
import types

import _trel_interface_coptimizations as ext

fake = types.ModuleType("trel.interface.declarations")
class Implements(ext.SpecificationBase):
    pass
fake.Implements, fake._empty, fake.BuiltinImplementationSpecifications = Implements, Implements(), {}
fake.implementedByFallback = lambda cls: ("fallback", cls.__name__)
sys.modules[fake.__name__] = fake

class Other:
    pass

def make():
    class Victim:
        __providedBy__ = ext.ObjectSpecificationDescriptor()

        @property
        def __provides__(self):
            self.__class__ = Other
            gc.collect()
            [bytearray(900) for _ in range(2000)]  # reuse the freed memory
            raise AttributeError("none")

    return Victim()

print(make().__providedBy__)
