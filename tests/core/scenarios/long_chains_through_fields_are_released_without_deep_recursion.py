"""test_long_chains_through_fields_are_released_without_deep_recursion (test_specification.py),
run in an interpreter of its own:
a fault here must not take the test run down with it."""

import threading

import _trel_interface_coptimizations as ext


def release_chains():
    for cls, field in [
        (ext.SpecificationBase, "_bases"),
        (ext.SpecificationBase, "_implied"),
        (ext.ClassProvidesBase, "_cls"),
        (ext.ClassProvidesBase, "_implements"),
        (ext.InterfaceBase, "__name__"),
        (ext.InterfaceBase, "__ibmodule__"),
    ]:
        head = link = cls()
        for _ in range(100_000):
            setattr(link, field, cls())
            link = getattr(link, field)
        del head, link
        print(cls.__name__, field)

threading.stack_size(1024 * 1024)
worker = threading.Thread(target=release_chains)
worker.start()
worker.join()
