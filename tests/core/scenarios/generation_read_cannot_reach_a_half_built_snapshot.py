"""test_generation_read_cannot_reach_a_half_built_snapshot (test_verifying.py), run in an interpreter of its own:
a fault here must not take the test run down with it."""

import gc
import types

import _trel_interface_coptimizations as ext


class Registry:
    _generation = 1

class Peeking:
    # Whatever holds the values read so far must be complete at every step.
    @property
    def _generation(self):
        for holder in gc.get_referrers(first._generation):
            if type(holder) in (tuple, list):
                list(holder)
        return 1

class Verifying(ext.VerifyingBase):
    pass

first = Registry()
first._generation = object()
verifying = Verifying()
verifying._registry = types.SimpleNamespace(ro=(Registry(), first, Peeking(), *(Registry() for _ in range(10))))
verifying.changed(None)
print("ok")
