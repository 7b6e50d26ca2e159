# Typing-only declarations: what an adapter registry's queries return, typed
# by the interface asked for. Nothing here exists at run time.

from collections.abc import Iterable, Sequence
from typing import Any, Protocol, TypeVar, overload

from trel.interface.interface import Interface
from trel.interface.registry import _MultiQueries

_I = TypeVar("_I", bound=Interface)
_T = TypeVar("_T")

class _QueryAdapter(Protocol):
    @overload
    def __call__(self, object: object, provided: type[_I], name: str = "") -> _I | None: ...
    @overload
    def __call__(self, object: object, provided: type[_I], name: str, default: _T) -> _I | _T: ...
    @overload
    def __call__(self, object: object, provided: type[_I], name: str = "", *, default: _T) -> _I | _T: ...
    @overload
    def __call__(self, object: object, provided: object, name: str = "", default: object = None) -> Any: ...

class _AdapterHook(Protocol):
    @overload
    def __call__(self, provided: type[_I], object: object, name: str = "") -> _I | None: ...
    @overload
    def __call__(self, provided: type[_I], object: object, name: str, default: _T) -> _I | _T: ...
    @overload
    def __call__(self, provided: type[_I], object: object, name: str = "", *, default: _T) -> _I | _T: ...
    @overload
    def __call__(self, provided: object, object: object, name: str = "", default: object = None) -> Any: ...

class _LookupAll(Protocol):
    def __call__(self, required: Iterable[object], provided: object) -> Any: ...

class TypedQueries(_MultiQueries):
    # The queries every adapter registry answers.
    queryAdapter: _QueryAdapter
    adapter_hook: _AdapterHook
    lookupAll: _LookupAll
    subscriptions: _LookupAll
    @overload
    def queryMultiAdapter(self, objects: Sequence[object], provided: type[_I], name: str = "") -> _I | None: ...
    @overload
    def queryMultiAdapter(self, objects: Sequence[object], provided: type[_I], name: str, default: _T) -> _I | _T: ...
    @overload
    def queryMultiAdapter(
        self, objects: Sequence[object], provided: type[_I], name: str = "", *, default: _T
    ) -> _I | _T: ...
    @overload
    def queryMultiAdapter(
        self, objects: Sequence[object], provided: Any, name: str = "", default: object = None
    ) -> Any: ...
    @overload
    def subscribers(self, objects: Sequence[object], provided: type[_I]) -> list[_I]: ...
    @overload
    def subscribers(self, objects: Sequence[object], provided: Any) -> Sequence[Any]: ...

__all__ = ["TypedQueries"]

