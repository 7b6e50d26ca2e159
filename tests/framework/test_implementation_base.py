"""Declaring what a class implements by naming Implementation and the
interfaces among its bases, against the decorator it stands for."""

from __future__ import annotations

import pickle
from typing import Generic, TypeVar

import pytest

from trel.interface import (
    Implementation,
    Interface,
    InterfaceClass,
    implementedBy,
    implementer,
    providedBy,
    verifyClass,
)

T = TypeVar("T")


class IStore(Interface):
    def get(self, key: str) -> bytes: ...


class ICache(IStore):
    def clear(self) -> None: ...


class ISized(Interface):
    def size(self) -> int: ...


class Base:
    def __init__(self, limit: int) -> None:
        self.limit = limit


class Store(Implementation, IStore):
    def get(self, key: str) -> bytes:
        return key.encode()


class Cache(Base, Implementation, ICache, ISized):
    def __init__(self) -> None:
        super().__init__(3)

    def get(self, key: str) -> bytes:
        return b""

    def clear(self) -> None:
        pass

    def size(self) -> int:
        return self.limit


class SizedStore(Store, ISized):
    def size(self) -> int:
        return 0


class Box(Implementation, IStore, Generic[T]):
    def get(self, key: str) -> bytes:
        return b""


@implementer(IStore)
class Decorated:
    def get(self, key: str) -> bytes:
        return key.encode()


def _declaration_names(cls: type) -> set[str]:
    return {name for name in vars(cls) if name not in ("get", "__orig_bases__")}


def test_the_base_form_declares_what_the_decorator_declares():
    assert _declaration_names(Store) == _declaration_names(Decorated)
    assert list(implementedBy(Store)) == list(implementedBy(Decorated)) == [IStore]
    store = Store()
    assert IStore.providedBy(store) and IStore(store) is store and list(providedBy(store)) == [IStore]
    assert verifyClass(IStore, Store)
    # The interfaces are declared, not inherited.
    assert Store.__mro__ == (Store, Implementation, object)
    assert not hasattr(Store, "names")


@pytest.mark.parametrize(
    ("cls", "declared", "provided"),
    [
        (Cache, [ICache, ISized], [ICache, IStore, ISized]),
        # A subclass names more interfaces beside its implementation base.
        (SizedStore, [ISized, IStore], [ISized, IStore]),
        (Box, [IStore], [IStore]),
    ],
)
def test_other_bases_and_subclasses(cls, declared, provided):
    assert list(implementedBy(cls)) == declared
    ob = cls()
    assert all(interface.providedBy(ob) for interface in provided)
    assert not any(isinstance(base, InterfaceClass) for base in cls.__mro__)


def test_other_bases_work_as_bases():
    cache = Cache()
    assert cache.size() == 3 and isinstance(cache, Base)
    assert Box[int]().get("a") == b""
    assert pickle.loads(pickle.dumps(Store())).get("a") == b"a"


def test_a_statement_of_interfaces_alone_still_makes_an_interface():
    class IBoth(ICache, ISized):
        pass

    assert isinstance(IBoth, InterfaceClass)
    assert IBoth.extends(IStore) and IBoth.extends(ISized)
    assert IBoth.names() == [] and sorted(IBoth.names(all=True)) == ["clear", "get", "size"]


def test_an_interface_beside_classes_needs_implementation():
    with pytest.raises(TypeError, match=r"IStore.*Implementation"):

        class Plain(Base, IStore):
            pass


def test_implementation_alone_declares_nothing():
    class Nothing(Implementation):
        pass

    assert list(implementedBy(Nothing)) == []
