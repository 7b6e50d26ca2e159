"""The framework's hot paths in C++, beside the core."""

from collections.abc import Sequence
from typing import Any

from typing_extensions import disjoint_base

from _trel_interface_coptimizations import InterfaceBase

# RegistryBase has a C layout of its own, so no class can derive from it and
# from another such type (@disjoint_base).
@disjoint_base
class RegistryBase:
    """The adapter registry's queries over several objects."""

    _v_lookup: Any
    def queryMultiAdapter(
        self, /, objects: Sequence[object], provided: Any, name: str = "", default: object = None
    ) -> Any:
        """Adapt several objects at once with an adapter registered for what each of them provides."""
    def subscribers(self, /, objects: Sequence[object], provided: Any) -> Sequence[Any]:
        """Call every subscriber for what the objects provide; the results that are not None (none, for handlers)."""
    def queryAdapter(self, /, object: object, provided: Any, name: str = "", default: object = None) -> Any:
        """The adapter of object to provided, made by the most specific factory registered; else default."""
    def adapter_hook(self, /, provided: Any, object: object, name: str = "", default: object = None) -> Any:
        """queryAdapter in the argument order of adapter hooks."""
    def _drop_native_caches(self) -> None:
        """Drop the answers the registry keeps beside its lookup's caches."""
    def lookup(self, /, required: Sequence[Any], provided: Any, name: str = "", default: object = None) -> Any:
        """The most specific adapter factory registered for objects providing the required specifications,
        giving provided under name; else default."""
    def lookup1(self, /, required: Any, provided: Any, name: str = "", default: object = None) -> Any:
        """lookup for a single required specification."""
    def lookupAll(self, /, required: Sequence[Any], provided: Any) -> tuple[tuple[str, Any], ...]:
        """Every (name, factory) that applies to objects providing the required specifications."""
    def subscriptions(self, /, required: Sequence[Any], provided: Any) -> tuple[Any, ...]:
        """Every subscriber that applies to objects providing the required specifications."""

# Its instances keep a field of their own after InterfaceBase's (@disjoint_base).
@disjoint_base
class AdaptingInterfaceBase(InterfaceBase):
    """InterfaceBase, whose call resolves what the object provides through the framework's memo, and
    refuses a call with no object or too many with a message naming the interface."""

def _call_by_vectorcall(cls: type[AdaptingInterfaceBase], /) -> None:
    """Lets a subclass of AdaptingInterfaceBase that kept its call take calls by vectorcall."""

def c3_merge(sequences: Sequence[Sequence[Any]], /) -> list[Any] | None:
    """The objects of the sequences in C3 order, as a list, or None when they admit no such order."""

def specification_orders(
    spec: Any, bases: Sequence[Any], root: Any, interface_type: type, /
) -> tuple[tuple[Any, ...], tuple[Any, ...], dict[Any, tuple[()]]] | None:
    """The (__sro__, __iro__, _implied) of spec built on bases, root last unless they bring it; None when the
    bases admit no C3 order."""

def uncached_lookup(ro: Sequence[Any], required: Sequence[Any], provided: Any, name: Any, /) -> Any:
    """uncached_lookup(ro, required, provided, name): the most specific adapter registered in the
    registries of ro, or None."""
