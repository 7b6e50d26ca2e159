"""Adaptation answers what the object provides now, however that changed.

Queries over objects (``queryAdapter``, ``adapter_hook``, ``queryMultiAdapter``
and calling an interface) may remember what instances of a class provide and
keep their answers in tables beside the lookup's caches. Each case here
adapts an object (so whatever can be remembered is), changes what it
provides in one way, and checks every adaptation against the answer
``providedBy`` gives.
"""

from __future__ import annotations

import copy
import gc
import pickle
import sys
from collections.abc import Callable
from typing import Any

import pytest
from registry_model import release_left_lock

from trel.interface import (
    CORE,
    AdapterRegistry,
    Interface,
    InterfaceClass,
    adapter_hooks,
    alsoProvides,
    classImplements,
    directlyProvides,
    implementedBy,
    implementer,
    providedBy,
    provider,
)
from trel.interface._core import fastpaths
from trel.interface.declarations import ClassProvides


class IBase(Interface):
    pass


class IExtra(Interface):
    pass


class IOut(Interface):
    pass


class IPair(Interface):
    pass


@implementer(IBase)
class Plain:
    pass


class Slotted:
    __slots__ = ("value",)


implementer(IBase)(Slotted)


class Picklable:
    pass


implementer(IBase)(Picklable)


def out_from_base(ob: object) -> tuple[str, object]:
    return ("base", ob)


def out_from_extra(ob: object) -> tuple[str, object]:
    return ("extra", ob)


def pair(first: object, second: object) -> tuple[str, object, object]:
    return ("pair", first, second)


def make_registry() -> AdapterRegistry:
    made = AdapterRegistry()
    made.register([IBase], IOut, "", out_from_base)
    made.register([IExtra], IOut, "", out_from_extra)
    made.register([IExtra, IBase], IPair, "", pair)
    return made


def adapted(registry: AdapterRegistry, ob: object) -> list[object]:
    """Every way of adapting ``ob`` through ``registry``."""
    # The registry's hook alone: one installed by another module (the
    # component layer's) would fill a registry that outlives the test.
    saved = adapter_hooks[:]
    adapter_hooks[:] = [registry.adapter_hook]
    try:
        called = IOut(ob, None)
    finally:
        adapter_hooks[:] = saved
    return [
        registry.queryAdapter(ob, IOut),
        registry.adapter_hook(IOut, ob),
        called,
        registry.queryMultiAdapter((ob, ob), IPair),
        registry.queryMultiAdapter((ob, ob, ob), IPair),
    ]


def reference(ob: object) -> list[object]:
    """The same answers, worked out from ``providedBy`` and lookups by
    specification in a registry that has answered nothing before."""
    fresh = make_registry()
    spec = providedBy(ob)

    def made(factory: Any, *objects: object) -> object:
        return factory(*objects) if factory is not None else None

    one = made(fresh.lookup1(spec, IOut), ob)
    return [
        one,
        one,
        ob if spec.isOrExtends(IOut) else one,
        made(fresh.lookup([spec, spec], IPair), ob, ob),
        made(fresh.lookup([spec, spec, spec], IPair), ob, ob, ob),
    ]


def check(registry: AdapterRegistry, ob: object) -> None:
    """``registry``, which may remember earlier answers, adapts ``ob`` as
    its registrations and what ``ob`` provides now say it should."""
    assert adapted(registry, ob) == reference(ob)


def _instance_provides(ob: Any) -> None:
    alsoProvides(ob, IExtra)


def _another_instance_first(ob: Any) -> None:
    # The class's instances now keep a "__provides__" among their names.
    alsoProvides(type(ob)(), IExtra)
    alsoProvides(ob, IExtra)


def _through_the_instance_dict(ob: Any) -> None:
    vars(ob)["__provides__"] = providedBy(ob) + IExtra


def _provided_by_set_on_the_instance(ob: Any) -> None:
    ob.__providedBy__ = implementedBy(type(ob)) + IExtra


def _class_declares_more(ob: Any) -> None:
    classImplements(type(ob), IExtra)


def _base_class_declares_more(ob: Any) -> None:
    classImplements(type(ob).__mro__[1], IExtra)


def _class_declaration_replaced(ob: Any) -> None:
    type(ob).__implemented__ = implementedBy(Extra)


def _class_provides_added(ob: Any) -> None:
    provider(IOut)(type(ob))
    alsoProvides(ob, IExtra)


def _class_changed(ob: Any) -> None:
    ob.__class__ = Extra


def _class_getattribute(ob: Any) -> None:
    def __getattribute__(self: object, name: str) -> Any:
        if name == "__providedBy__":
            return implementedBy(Extra)
        return object.__getattribute__(self, name)

    cls = type(ob)
    cls.__getattribute__ = __getattribute__  # type: ignore[assignment]


def _directly_provides_nothing(ob: Any) -> None:
    alsoProvides(ob, IExtra)
    directlyProvides(ob)


def _class_provides_holder(ob: Any) -> Any:
    """The nearest class of ``ob`` whose namespace holds "__provides__"."""
    for cls in type(ob).__mro__:
        if "__provides__" in vars(cls):
            return cls
    raise AssertionError("no class holds __provides__")


def _class_provides_deleted(ob: Any) -> None:
    del _class_provides_holder(ob).__provides__
    ob.__class__.__provides__ = providedBy(ob) + IExtra


def _class_provides_replaced(ob: Any) -> None:
    # Something that is no class-provides specification, read by instances.
    _class_provides_holder(ob).__provides__ = providedBy(ob) + IExtra


def _class_provides_fields_changed(ob: Any) -> None:
    # The specification itself changes, not the class's namespace: read
    # through instances of the class, it now gives another declaration.
    provides = vars(_class_provides_holder(ob))["__provides__"]
    provides._cls = type(ob)
    provides._implements = implementedBy(Extra)


class AnswersItsOwnWay(ClassProvides):
    def __get__(self, inst: object, cls: type | None = None) -> Any:
        return self if inst is None else implementedBy(Extra)


def _class_provides_answers_its_own_way(ob: Any) -> None:
    vars(_class_provides_holder(ob))["__provides__"].__class__ = AnswersItsOwnWay


def _class_provides_of_a_type_answering_its_own_way(ob: Any) -> None:
    holder = _class_provides_holder(ob)
    holder.__provides__ = AnswersItsOwnWay(holder, type(holder))


class Extra:
    pass


implementer(IBase, IExtra)(Extra)


CHANGES: dict[str, Callable[[Any], None]] = {
    "the instance comes to provide more": _instance_provides,
    "another instance first, then this one": _another_instance_first,
    "through the instance's __dict__": _through_the_instance_dict,
    "__providedBy__ set on the instance": _provided_by_set_on_the_instance,
    "the class declares more": _class_declares_more,
    "a base class declares more": _base_class_declares_more,
    "the class's declaration replaced": _class_declaration_replaced,
    "the class comes to provide something": _class_provides_added,
    "the instance's class changed": _class_changed,
    "the class reads attributes its own way": _class_getattribute,
    "provided, then no longer": _directly_provides_nothing,
    "the class's __provides__ deleted, then set to another": _class_provides_deleted,
    "the class's __provides__ replaced by a declaration": _class_provides_replaced,
    "the class-provides specification's fields changed": _class_provides_fields_changed,
    "the class-provides specification answers its own way": _class_provides_answers_its_own_way,
    "a class-provides specification that answers its own way": _class_provides_of_a_type_answering_its_own_way,
}


@pytest.mark.parametrize("declared", [False, True], ids=["undeclared class", "declared class"])
@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES)
def test_adaptations_follow_each_change(change: Callable[[Any], None], declared: bool) -> None:
    # A registry and classes of its own for each case (the changes reach
    # classes, and the registry keeps answers for them). A declared class
    # holds its own class-provides specification; an undeclared one finds
    # its declared base's, which its instances read as absent.
    registry = make_registry()
    base = implementer()(type("Base", (Plain,), {}))
    cls = type("Made", (base,), {})
    if declared:
        implementer()(cls)
    ob, other = cls(), cls()
    check(registry, ob)
    check(registry, other)
    change(ob)
    check(registry, ob)
    check(registry, other)


def test_instances_without_a_dict_and_restored_copies() -> None:
    registry = make_registry()
    slotted = Slotted()
    check(registry, slotted)
    ob = Picklable()
    check(registry, ob)
    alsoProvides(ob, IExtra)
    for restored in (pickle.loads(pickle.dumps(ob)), copy.deepcopy(ob), copy.copy(ob)):
        check(registry, restored)
        assert providedBy(restored).isOrExtends(IExtra)


def test_a_replaced_interface_call_is_the_one_called() -> None:
    class Meta(InterfaceClass):
        pass

    if fastpaths is not None:
        fastpaths._call_by_vectorcall(Meta)  # as InterfaceClass itself takes its calls
    called = Meta("ICalled")
    assert called(1, None) is None
    replaced: Any = lambda self, *args, **kwargs: ("replaced", args, kwargs)  # noqa: E731
    Meta.__call__ = replaced  # type: ignore[method-assign]
    assert called(1, alternate=2) == ("replaced", (1,), {"alternate": 2})
    assert called(1) == ("replaced", (1,), {})


QUERIES: dict[str, Callable[[AdapterRegistry, object], object]] = {
    "queryAdapter": lambda registry, ob: registry.queryAdapter(ob, IOut),
    "queryMultiAdapter": lambda registry, ob: registry.queryMultiAdapter((ob, ob), IPair),
    "providedBy": lambda registry, ob: IBase.providedBy(ob),
}


@pytest.mark.skipif(
    hasattr(sys, "gettotalrefcount"),
    reason="a debug interpreter asserts on its own evaluation stack when an allocation fails in some bytecodes",
)
@pytest.mark.skipif(
    not (3, 10) <= sys.version_info < (3, 12) and CORE != "c++",
    reason="the interpreter itself fails on some allocation failures outside 3.10 and 3.11 (see"
    " test_consistency's memory sweep); the C++ core's paths avoid those bytecodes",
)
@pytest.mark.parametrize("query", QUERIES.values(), ids=QUERIES)
def test_a_failed_allocation_is_raised_or_absorbed_never_reported(
    query: Callable[[AdapterRegistry, object], object], monkeypatch: pytest.MonkeyPatch
) -> None:
    # A query that meets a failed allocation either raises MemoryError or
    # answers as it would have; it does not hand the failure to the
    # interpreter's hook for exceptions that could not be raised.
    _testcapi = pytest.importorskip("_testcapi")
    reported: list[object] = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    registry = make_registry()
    for start in range(1, 200):
        ob = type("Made", (Plain,), {})()  # a class the memo has not seen
        # The last round's class dies in a cycle: collected here, its
        # weak references' callbacks do not run inside the failing window.
        gc.collect()
        _testcapi.set_nomemory(start, start + 1)
        failed = False
        try:
            query(registry, ob)
        except MemoryError:
            failed = True
        except SystemError as error:
            # An undeclared class's declaration is made by Python code on
            # both cores, and 3.9 loses the MemoryError of some allocations
            # in its evaluation loop, reporting that no exception was set.
            if "returned NULL without setting an" not in str(error):
                raise
            failed = True
        finally:
            _testcapi.remove_mem_hooks()
        release_left_lock(failed)
        assert not reported, f"allocation {start}: {reported[0]!r}"
        assert adapted(registry, ob) == reference(ob)


@pytest.mark.skipif(
    hasattr(sys, "gettotalrefcount"),
    reason="a debug interpreter asserts on its own evaluation stack when an allocation fails in some bytecodes",
)
@pytest.mark.skipif(
    not (3, 10) <= sys.version_info < (3, 12),
    reason="the interpreter itself fails on some allocation failures outside 3.10 and 3.11 (see"
    " test_consistency's memory sweep)",
)
@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES)
def test_a_change_that_fails_for_memory_leaves_no_stale_answer(change: Callable[[Any], None]) -> None:
    # Whatever part of the change was made when an allocation failed, the
    # answers remembered before it agree with what the object provides now.
    _testcapi = pytest.importorskip("_testcapi")
    # The first declaration of the class of classes sets an attribute on a
    # built-in type, which the interpreter refuses with no error set when
    # that allocation fails: made beforehand, it is not part of the change.
    implementedBy(type)
    for start in range(1, 120):
        registry = make_registry()
        base = implementer()(type("Base", (Plain,), {}))
        ob = type("Made", (base,), {})()
        check(registry, ob)
        _testcapi.set_nomemory(start, start + 1)
        failed = False
        try:
            change(ob)
        except MemoryError:
            failed = True
        except SystemError as error:
            # The plain core's class-provides specification raises
            # AttributeError from Python code when read through a subclass's
            # instance; this interpreter loses the MemoryError of a failed
            # allocation there and reports that no exception was set.
            if CORE != "python" or "without setting an exception" not in str(error):
                raise
            failed = True
        finally:
            _testcapi.remove_mem_hooks()
        release_left_lock(failed)
        assert adapted(registry, ob) == reference(ob), f"allocation {start}"
