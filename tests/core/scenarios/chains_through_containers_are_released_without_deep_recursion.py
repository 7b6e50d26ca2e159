"""test_chains_through_containers_are_released_without_deep_recursion (test_specification.py),
run in an interpreter of its own:
a fault here must not take the test run down with it."""

import threading

import _trel_interface_coptimizations as ext


def release_chains():
    for cls in (ext.SpecificationBase, ext.InterfaceBase):
        head = link = cls()
        for i in range(100_000):
            following = cls()
            link._bases = [following] if i % 2 else (following,)
            link = following
        del head, link
        print(cls.__name__)

threading.stack_size(1024 * 1024)
worker = threading.Thread(target=release_chains)
worker.start()
worker.join()
