"""The framework against the libraries a user would pick instead, in one run.

Every row times the same work done each way, interleaved in rounds with the
others of its group (see timing.py), on whichever core the framework chose
(bench/run.py runs this on the C++ core). A peer that is not installed is
reported and skipped; `pip install --group bench` installs them all.

Prints one JSON object: {"groups": {group: {label: [ns per round]}}, "missing": [...]}.
"""

import abc
import functools
import gc
import importlib
import json
import sys
import typing

from progress import note
from timing import LOOP_NS, Timer, clock, time_rounds

import trel.interface
from trel.interface import AdapterRegistry, Interface, InterfaceClass, adapter_hooks, classImplements, implementer

MISSING = []


def peer(module):
    """The peer's module, or None (noted) when it is not installed."""
    try:
        return importlib.import_module(module)
    except ImportError:
        MISSING.append(module)
        return None


class Base:
    pass


class Derived(Base):  # one level of inheritance, as every row adapts
    pass


class Other:
    pass


class Adapter:
    def __init__(self, context):
        self.context = context


class Pair:
    def __init__(self, first, second):
        self.first = first
        self.second = second


class IBase(Interface):
    pass


class IOther(Interface):
    pass


class ITarget(Interface):
    pass


class IPair(Interface):
    pass


implementer(IBase)(Base)
implementer(IOther)(Other)


def single_adaptation():
    ob = Derived()
    registry = AdapterRegistry()
    registry.register([IBase], ITarget, "", Adapter)
    adapter_hooks.append(registry.adapter_hook)
    rows = {
        "trel: registry.queryAdapter(ob, I)": lambda: registry.queryAdapter(ob, ITarget),
        "trel: I(ob) through the adapter hook": lambda: ITarget(ob),
    }

    adapt = functools.singledispatch(lambda ob: None)
    adapt.register(Base, Adapter)
    rows["functools.singledispatch"] = lambda: adapt(ob)

    plum = peer("plum")
    if plum:
        plum_dispatch = plum.Dispatcher()

        @plum_dispatch
        def plum_adapt(ob: Base):
            return Adapter(ob)

        rows["plum-dispatch"] = lambda: plum_adapt(ob)
    multipledispatch = peer("multipledispatch")
    if multipledispatch:
        namespace = {}

        @multipledispatch.dispatch(Base, namespace=namespace)
        def md_adapt(ob):
            return Adapter(ob)

        rows["multipledispatch"] = lambda: md_adapt(ob)
    multimethod = peer("multimethod")
    if multimethod:

        @multimethod.multimethod
        def mm_adapt(ob: Base):
            return Adapter(ob)

        rows["multimethod"] = lambda: mm_adapt(ob)
    ovld = peer("ovld")
    if ovld:

        @ovld.ovld
        def ovld_adapt(ob: Base):
            return Adapter(ob)

        rows["ovld"] = lambda: ovld_adapt(ob)
    for call in rows.values():
        assert type(call()) is Adapter
    return rows


def double_adaptation():
    first, second = Derived(), Other()
    objects = (first, second)
    registry = AdapterRegistry()
    registry.register([IBase, IOther], IPair, "", Pair)
    rows = {"trel: registry.queryMultiAdapter((a, b), I)": lambda: registry.queryMultiAdapter(objects, IPair)}
    plum = peer("plum")
    if plum:
        plum_dispatch = plum.Dispatcher()

        @plum_dispatch
        def plum_pair(a: Base, b: Other):
            return Pair(a, b)

        rows["plum-dispatch"] = lambda: plum_pair(first, second)
    multipledispatch = peer("multipledispatch")
    if multipledispatch:
        namespace = {}

        @multipledispatch.dispatch(Base, Other, namespace=namespace)
        def md_pair(a, b):
            return Pair(a, b)

        rows["multipledispatch"] = lambda: md_pair(first, second)
    multimethod = peer("multimethod")
    if multimethod:

        @multimethod.multimethod
        def mm_pair(a: Base, b: Other):
            return Pair(a, b)

        rows["multimethod"] = lambda: mm_pair(first, second)
    ovld = peer("ovld")
    if ovld:

        @ovld.ovld
        def ovld_pair(a: Base, b: Other):
            return Pair(a, b)

        rows["ovld"] = lambda: ovld_pair(first, second)
    for call in rows.values():
        assert type(call()) is Pair
    return rows


def provides():
    ABase = abc.ABCMeta("ABase", (), {})

    class ASub(ABase):
        pass

    ABase.register(Base)

    @typing.runtime_checkable
    class Named(typing.Protocol):
        def name(self) -> str: ...

    class HasName(Derived):
        def name(self):
            return ""

    ob, sub, named = Derived(), ASub(), HasName()
    rows = {
        "trel: I.providedBy(ob)": lambda: IBase.providedBy(ob),
        "abc: isinstance, registered class": lambda: isinstance(ob, ABase),
        "abc: isinstance, subclass": lambda: isinstance(sub, ABase),
        "typing.Protocol: isinstance, runtime-checkable": lambda: isinstance(named, Named),
    }
    for call in rows.values():
        assert call()
    return rows


def declaring():
    ABase = abc.ABCMeta("ABase", (), {})

    def new_class():
        return type("C", (), {})

    return {
        "trel: classImplements(new class, I)": lambda: classImplements(new_class(), IBase),
        "abc: ABCMeta.register(new class)": lambda: ABase.register(new_class()),
        "creating the class alone": new_class,
    }


STARTUP_CLASSES = 200


class StartUp:
    """The start-up of a program that declares as it loads: ``make()`` makes
    the ``STARTUP_CLASSES`` interfaces (or ABCs) beforehand, untimed, after a
    full collection; ``declare(made)`` is timed: per interface a new class
    declared to implement it, then the first check that an instance of the
    class provides it. ``measure`` gives the time per class, class creation
    included; nothing is subtracted."""

    def __init__(self, make, declare):
        self.make = make
        self.declare = declare
        self.passes = 1
        self.passes = max(1, round(LOOP_NS / (self.measure() * STARTUP_CLASSES)))

    def measure(self):
        total = 0
        for _ in range(self.passes):
            made = self.make()
            gc.collect()
            start = clock()
            self.declare(made)
            total += clock() - start
        return total / (self.passes * STARTUP_CLASSES)


def startup():
    def interfaces():
        return [InterfaceClass(f"I{i}", (Interface,), __module__=__name__) for i in range(STARTUP_CLASSES)]

    def abcs():
        return [abc.ABCMeta(f"A{i}", (), {}) for i in range(STARTUP_CLASSES)]

    def implement(made):
        for i, interface in enumerate(made):
            cls = type(f"C{i}", (), {})
            classImplements(cls, interface)
            assert interface.providedBy(cls())

    def register(made):
        for i, base in enumerate(made):
            cls = type(f"C{i}", (), {})
            base.register(cls)
            assert isinstance(cls(), base)

    return {
        "trel: classImplements(new class, I), then I.providedBy(instance)": StartUp(interfaces, implement),
        "abc: ABCMeta.register(new class), then isinstance(instance, ABC)": StartUp(abcs, register),
    }


GROUPS = {
    "adapting one object (same adapter class, one level of inheritance)": single_adaptation,
    "adapting two objects": double_adaptation,
    "does it provide this?": provides,
    "declaring what a new class implements": declaring,
    f"declaring at start-up: {STARTUP_CLASSES} interfaces made beforehand, then for each a new class implementing it "
    "and the first check of an instance (per class, creating the class included)": startup,
}


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 11
    note("setting up the rows")
    groups = {name: make() for name, make in GROUPS.items()}
    result = {"core": trel.interface.CORE, "groups": {}, "missing": sorted(set(MISSING))}
    for name, rows in groups.items():
        timers = [row if isinstance(row, StartUp) else Timer(row) for row in rows.values()]
        samples = time_rounds(timers, rounds, list(rows))
        result["groups"][name] = dict(zip(rows, samples))
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
