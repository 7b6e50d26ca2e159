"""Specifications with bases, and interfaces defined by class statements.

A specification implies itself and everything its bases imply: its
``_implied`` holds exactly the entries of its resolution order
(``__sro__``), which is what the core consults when it asks whether one
specification extends another. ``__iro__`` is the same order restricted to
interfaces.

Changing a specification's ``__bases__`` recomputes it and every
specification derived from it, so declarations made after a subclass was
first resolved still reach the subclass.
"""

from __future__ import annotations

import importlib
import sys
import weakref
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence

from trel.interface._core import InterfaceBase, SpecificationBase, adapter_hooks, fastpaths
from trel.interface._graph import graph_lock
from trel.interface._module_name import ModuleName
from trel.interface._typing_names import TYPE_CHECKING, Any, ClassVar, Protocol, TypeVar, overload
from trel.interface.attribute import Attribute, Method
from trel.interface.exceptions import Invalid
from trel.interface.ro import _merge, dependency_order, resolution_order

__all__ = [
    "Attribute",
    "Interface",
    "InterfaceClass",
    "Method",
    "Specification",
    "adapter_hooks",
    "invariant",
    "taggedValue",
]


# What a lookup of a description returns when there is none.
_D = TypeVar("_D")

if TYPE_CHECKING:
    # A specification's __sro__, __iro__ and _implied.
    _Orders = tuple[tuple[Any, ...], tuple[Any, ...], dict[Any, tuple[()]]]


def _bases_of(spec: Specification) -> tuple[Specification, ...]:
    return spec.__bases__


def _order_of(spec: Specification) -> tuple[Specification, ...]:
    return spec.__sro__


def _dependents_of(spec: Specification) -> list[Specification]:
    dependents = spec._dependents
    if not dependents:
        return []
    found = []
    for ref in tuple(dependents):
        dependent = ref()
        if dependent is not None:
            found.append(dependent)
    return found


class _Dependents(dict["weakref.ref[Specification]", None]):
    """The specifications built on one, by weak reference. Each reference
    calls back when its specification goes, and the callback takes the
    entry out, so the table holds only live specifications and keeps none
    alive. Changed with the graph lock held (the callback's one deletion is
    atomic under the interpreter's lock)."""

    __slots__ = ("_forget",)

    def __init__(self) -> None:
        # One bound callback for every reference the table holds.
        self._forget = self._drop_dead

    def _drop_dead(self, ref: weakref.ref[Specification]) -> None:
        self.pop(ref, None)

    def add(self, spec: Specification) -> None:
        # Adding a specification twice keeps one entry.
        self[weakref.ref(spec, self._forget)] = None


def _add_dependent(base: Specification, spec: Specification) -> None:
    dependents = base._dependents
    if dependents is None:
        dependents = base._dependents = _Dependents()
    dependents.add(spec)


def _drop_dependent(base: Specification, spec: Specification) -> None:
    dependents = base._dependents
    if dependents is not None:
        dependents.pop(weakref.ref(spec), None)


def _specification_orders(spec: object, bases: Iterable[Any], root: object, interface_type: type, /) -> _Orders | None:
    """The ``(__sro__, __iro__, _implied)`` of ``spec`` built on ``bases``:
    ``spec``, then the C3 merge of the bases' orders and the bases
    themselves, then ``root`` (unless None) when nothing before brought it;
    the instances of ``interface_type`` among them; every one of them as a
    key of a dict, each mapped to (). None when the bases admit no C3
    order."""
    bases = tuple(bases)
    if not bases:
        order = [spec]
    elif len(bases) == 1:
        order = [spec, *bases[0].__sro__]
    else:
        merged = _merge([tuple(base.__sro__) for base in bases] + [bases])
        if merged is None:
            return None
        order = [spec, *merged]
    implied: dict[Any, tuple[()]] = dict.fromkeys(order, ())
    if root is not None and root not in implied:
        order.append(root)
        implied[root] = ()
    sro = tuple(order)
    return sro, tuple(item for item in sro if isinstance(item, interface_type)), implied


# The same in C++, with the C++ core.
_orders: Callable[[object, Iterable[Any], object, type], _Orders | None] = (
    fastpaths.specification_orders if fastpaths is not None else _specification_orders
)


class _SpecificationUser(Protocol):
    """What keeps answers that depend on specifications: a registry."""

    # A weak reference to itself, made once, which specifications keep.
    _v_ref: weakref.ref[Any]

    def _specifications_changing(self, specs: Sequence[Specification]) -> None: ...


def _note_user(spec: object, user: _SpecificationUser) -> None:
    """Remember that ``user`` keeps answers (or tables) that depend on what
    ``spec`` implies, so a change to ``spec`` (or to anything it is built
    on) tells it first. Called with the graph lock held.

    The record is a weak reference, so it keeps neither alive: the user's
    own while it is the only one (the common case, and the cheapest); once
    there are several, a dict by the users' ids of entries that take
    themselves out when their user goes (``_UserRef``)."""
    ref = user._v_ref
    # Read with a default: a specification's first query (each new class's
    # declaration, say) then builds no AttributeError to catch.
    users = getattr(spec, "_v_users", None)
    if users is None:
        if isinstance(spec, Specification):  # one made outside the framework never changes
            spec._v_users = ref
        return
    if users is ref:
        return
    if type(users) is dict:
        held = users.get(id(user))
        if (held is None or held() is not user) and _alive(ref):
            users[id(user)] = _UserRef(user, users)
        return
    other = users()
    if other is None:
        spec._v_users = ref  # type: ignore[attr-defined]
    elif _alive(ref):
        table: dict[int, weakref.ref[Any]] = {}
        table[id(other)] = _UserRef(other, table)
        table[id(user)] = _UserRef(user, table)
        spec._v_users = table  # type: ignore[attr-defined]


def _alive(ref: weakref.ref[Any]) -> bool:
    """Whether the user of ``ref``, its own reference, is not one the
    collector is taking (queried from a finalizer): nothing can reach that
    one to ask again, and an entry of its own would outlive it."""
    return ref() is not None


class _UserRef(weakref.ref):  # type: ignore[type-arg]  # of any user
    """An entry of a specification's table of users, which takes itself out
    when its user is gone: registries come and go (one per request, say)
    while the specification stays, and no walk over the table is needed to
    make room for the new."""

    __slots__ = ("key", "users")

    def __new__(cls, user: Any, users: dict[int, weakref.ref[Any]]) -> _UserRef:  # noqa: PYI034  # no subclasses
        return super().__new__(cls, user, _user_gone)

    def __init__(self, user: Any, users: dict[int, weakref.ref[Any]]) -> None:
        super().__init__(user, _user_gone)  # type: ignore[call-arg]  # the stubs give ref no __init__
        self.key, self.users = id(user), users


def _user_gone(entry: _UserRef) -> None:
    _forget_dead(entry.users, entry.key, entry)


# The tables of users are walked over a list of their keys, made as
# list(table): that allocates nothing the collector tracks once the walk of
# the table has begun, so no finalizer can change the table under it (a list
# of items, or a copy of the table, allocates or reads the table's size after
# an allocation that may run one); each entry is then read afresh.
def _forget_dead(users: dict[int, weakref.ref[Any]], key: int, dead: weakref.ref[Any]) -> None:
    """Take out the entry of a user that is gone, unless code run meanwhile
    (a finalizer, at a collection) took it out already or gave its id to a
    live user: a walk over a snapshot of the entries may find either."""
    if users.get(key) is dead:
        users.pop(key, None)


def _tell_users(specs: Sequence[Specification]) -> None:
    """Tell every user of ``specs`` that they are about to change."""
    users: dict[int, _SpecificationUser] = {}
    for spec in specs:
        found = spec.__dict__.get("_v_users")
        if found is None:
            continue
        if type(found) is not dict:
            user = found()
            if user is not None:
                users[id(user)] = user
            continue
        for key in list(found):  # see above _forget_dead
            ref = found.get(key)
            if ref is None:
                continue
            user = ref()
            if user is None:
                _forget_dead(found, key, ref)  # a later user with its id replaces its entry
            else:
                users[id(user)] = user
    for user in users.values():
        user._specifications_changing(specs)


class Specification(SpecificationBase):
    """A specification whose implications follow from its bases."""

    # The specifications built on this one; None until the first is.
    _dependents: _Dependents | None
    # Registries whose answers depend on this specification (_note_user).
    _v_users: weakref.ref[Any] | dict[int, weakref.ref[Any]]
    _bases: tuple[Specification, ...]
    _implied: dict[Specification, tuple[()]]
    __sro__: tuple[Specification, ...]
    __iro__: tuple[InterfaceClass, ...]
    # What every specification of the class implies besides what its bases
    # do, placed last in its order when nothing else brings it; None for
    # none. Declarations imply the root interface.
    _implies_root: ClassVar[Specification | None] = None

    def __init__(self, bases: Iterable[Specification] = ()) -> None:
        new = tuple(bases)
        with graph_lock:
            self._dependents = None
            self._bases = ()
            general = "_v_users" in self.__dict__  # made again, registries told of it
            for base in new:
                general = general or base is self
            if general:
                self.__bases__ = new
                return
            # A new specification: nothing is built on it and no registry
            # holds answers for it, so it is computed alone.
            self._bases = new
            for base in new:  # _add_dependent, inline
                dependents = base._dependents
                if dependents is None:
                    dependents = base._dependents = _Dependents()
                dependents[weakref.ref(self, dependents._forget)] = None
            self._recompute()

    @property
    def __bases__(self) -> tuple[Specification, ...]:
        return self._bases

    @__bases__.setter
    def __bases__(self, bases: Iterable[Specification]) -> None:
        new = tuple(bases)
        with graph_lock:
            built_on = bool(self._dependents)
            for i, base in enumerate(new):
                # Only a specification that others are built on can be reached
                # through a base's order.
                if base is self or (built_on and any(spec is self for spec in base.__sro__)):
                    raise ValueError(f"bases[{i}] is {self!r} or built on it: specifications cannot form a cycle")
            for base in self._bases:
                _drop_dependent(base, self)
            self._bases = new
            for base in new:
                _add_dependent(base, self)
            self.changed(self)

    def _resolution_order(self) -> list[Specification]:
        order = resolution_order(self, _bases_of, _order_of)
        root = self._implies_root
        if root is not None and root not in order:
            order.append(root)
        return order

    def changed(self, originally_changed: object) -> None:
        """Recompute what this specification implies, then what every
        specification derived from it implies: each once, after its bases.

        Before anything is recomputed, every registry that cached an answer
        for one of them, or holds a registration that provides one of them,
        drops what depends on it (see ``_note_user``).
        """
        with graph_lock:
            if not self._dependents:  # the common case: nothing built on it yet
                if "_v_users" in self.__dict__:
                    _tell_users((self,))
                self._recompute()
                return
            specs = dependency_order(self, _dependents_of)
            _tell_users(specs)
            for spec in specs:
                spec._recompute()

    def _recompute(self) -> None:
        # All three at once where the order is the usual one; a class that
        # orders its own way, or bases with no C3 order, take the general
        # path.
        found = None
        if type(self)._resolution_order is Specification._resolution_order:
            found = _orders(self, self._bases, self._implies_root, InterfaceClass)
        if found is None:
            order = tuple(self._resolution_order())
            found = (order, tuple(spec for spec in order if isinstance(spec, InterfaceClass)), dict.fromkeys(order, ()))
        self.__sro__, self.__iro__, self._implied = found

    def extends(self, other: object, strict: bool = True) -> bool:
        """Whether this specification extends ``other`` (or is it, unless strict)."""
        return self.isOrExtends(other) and not (strict and self == other)

    def interfaces(self) -> Iterator[InterfaceClass]:
        """The interfaces this specification implies, most specific first."""
        return iter(self.__iro__)

    def flattened(self) -> Iterator[InterfaceClass]:
        """Every interface this specification implies, most specific first."""
        return iter(self.__iro__)

    def __iter__(self) -> Iterator[InterfaceClass]:
        return self.interfaces()


# What a class statement records in its namespace besides the body's own
# names: 3.13 adds the first line and the attributes assigned through self,
# 3.14 the cell of the namespace that annotation scopes read, and the indexes
# of annotations made under a condition.
_CLASS_STATEMENT_NAMES = frozenset(
    (
        "__module__",
        "__qualname__",
        "__doc__",
        "__locals__",
        "__classcell__",
        "__classdictcell__",
        "__conditional_annotations__",
        "__firstlineno__",
        "__static_attributes__",
    )
)

# Where a class statement keeps its annotations: a dict, or (from 3.14) a
# function that makes it on demand.
_ANNOTATION_NAMES = ("__annotations__", "__annotate__", "__annotate_func__", "__annotations_cache__")


def _is_interpreter_entry(key: object, value: object) -> bool:
    """Whether ``key`` is an entry the interpreter put in a class namespace
    rather than a name the body describes: the known ones, and any other
    dunder name that holds no description (a later release's additions)."""
    if key in _CLASS_STATEMENT_NAMES:
        return True
    return (
        isinstance(key, str)
        and key.startswith("__")
        and key.endswith("__")
        and not isinstance(value, Attribute)
        and not (callable(value) and hasattr(value, "__code__"))
    )


def _annotated_names(annotations: object) -> list[str]:
    """The names a class body annotated, without evaluating the annotations."""
    if isinstance(annotations, dict):
        return [name for name in annotations if isinstance(name, str)]
    if not callable(annotations):
        return []
    try:
        annotationlib: Any = importlib.import_module("annotationlib")
    except ImportError:
        made = _evaluated(annotations)
    else:
        # As source text: no name the annotations mention is looked up and
        # nothing they call runs, so a name defined later in the module (or
        # only for type checkers) is no error. An expression that fails on
        # its constants alone (``x: 1 / 0``) fails the statement, as it does
        # before 3.14.
        made = annotationlib.call_annotate_function(annotations, annotationlib.Format.STRING)
    return [name for name in made if isinstance(name, str)] if isinstance(made, dict) else []


def _evaluated(annotate: Callable[[int], object]) -> object:
    """What an annotate function gives for its values (format 1), where
    there is no annotationlib to ask for their source text."""
    return annotate(1)


# Where taggedValue() and invariant() leave their values in a class body
# until the interface is made from it.
_TAGGED_VALUES = "__interface_tagged_values__"


def _class_body_tagged_values(caller: str) -> dict[str, Any]:
    """The tagged values being collected in the class body two frames up."""
    namespace = sys._getframe(2).f_locals
    if "__qualname__" not in namespace or "__module__" not in namespace:
        raise TypeError(f"{caller}() can only be called in an interface's class statement")
    values: dict[str, Any] = namespace.setdefault(_TAGGED_VALUES, {})
    return values


def taggedValue(key: str, value: object) -> None:
    """In an interface's class statement: tag the interface with ``value``
    under ``key`` (read with ``getTaggedValue``)."""
    if not isinstance(key, str):
        raise TypeError(f"key must be a str, not {type(key).__name__}")
    _class_body_tagged_values("taggedValue")[key] = value


def invariant(check: Callable[[Any], object]) -> Callable[[Any], object]:
    """In an interface's class statement: record ``check(ob)``, which raises
    ``Invalid`` for an object that breaks it. ``validateInvariants`` runs
    the checks. Returns ``check``, so it also serves as a decorator."""
    if not callable(check):
        raise TypeError(f"check must be callable, not {check!r}")
    _class_body_tagged_values("invariant").setdefault("invariants", []).append(check)
    return check


class _Documentation:
    """An interface's ``__doc__``: its docstring followed by what it
    describes, so ``help()`` and ``pydoc`` show both. ``getDoc()`` gives
    the docstring alone; assigning ``__doc__`` replaces it."""

    def __init__(self, class_doc: str | None) -> None:
        self.class_doc = class_doc

    def __get__(self, instance: InterfaceClass | None, owner: type | None = None) -> str | None:
        if instance is None:
            return self.class_doc
        return instance._documentation()

    def __set__(self, instance: InterfaceClass, value: str | None) -> None:
        instance._docstring = value or ""


if TYPE_CHECKING:
    _InterfaceBase = InterfaceBase
else:
    # With the framework's extension, calling an interface resolves what the
    # object provides through its memo; the answers are the core's.
    # Without it, a base whose call refuses a wrong number of arguments as
    # the extension does, naming the interface.
    if fastpaths is not None:
        _InterfaceBase = fastpaths.AdaptingInterfaceBase
    else:
        from trel.interface._call_shape import CheckedCallInterfaceBase as _InterfaceBase


class InterfaceClass(_InterfaceBase, Specification):
    """An interface: a named specification that describes attributes and adapts.

    A class statement whose base is an interface makes a new interface:
    ``class IGreeter(Interface): def greet(name): "Say hello."``.

    An interface is a read-only mapping of the names it describes, its
    bases' included: ``I["greet"]``, ``I.get(name)``, ``name in I`` and
    ``iter(I)`` (the names).

    ``I | None``, ``None | I`` and ``I | J`` make the ``typing`` union of
    them (``Optional[I]``, ``Union[I, J]``), so annotations that name
    interfaces evaluate at run time as those that name classes do, and
    ``typing.get_args`` and ``typing.get_type_hints`` read them.

    Every interface provides ``trel.interface.interfaces.IInterface``,
    which documents this API.
    """

    __name__: str
    _docstring: str

    def __init__(
        self,
        name: str,
        bases: Iterable[InterfaceClass] = (),
        attrs: Mapping[str, Any] | None = None,
        __doc__: str | None = None,
        __module__: str | None = None,
    ) -> None:
        if not isinstance(name, str):
            raise TypeError(f"name must be a str, not {type(name).__name__}")
        if isinstance(bases, InterfaceClass):
            raise TypeError(f"bases must be a sequence of interfaces, not the single {bases!r}")
        bases = tuple(bases)
        for i, base in enumerate(bases):
            if not isinstance(base, InterfaceClass):
                raise TypeError(f"bases[{i}] must be an interface, not {base!r}")
        if attrs is not None and not isinstance(attrs, Mapping):
            raise TypeError(f"attrs must be a mapping of names, not {type(attrs).__name__}")
        attrs = dict(attrs or {})
        if __module__ is None:
            __module__ = attrs.get("__module__") or sys._getframe(1).f_globals.get("__name__")
        if not isinstance(__module__, str):
            raise TypeError(f"__module__ must be a str, not {type(__module__).__name__}")
        if __doc__ is None:
            __doc__ = attrs.get("__doc__") or ""
        if not isinstance(__doc__, str):
            raise TypeError(f"__doc__ must be a str, not {type(__doc__).__name__}")
        tagged = attrs.pop(_TAGGED_VALUES, {})
        checks = tagged.get("invariants", ())
        descriptions: dict[str, Attribute] = {}
        for key, value in attrs.items():
            if key in _ANNOTATION_NAMES:
                continue  # read below
            # What the class statement itself records, and invariants defined
            # by decorating a function in the body.
            if _is_interpreter_entry(key, value) or any(value is check for check in checks):
                continue
            if isinstance(value, Attribute):
                descriptions[key] = value
            elif callable(value) and hasattr(value, "__code__"):
                descriptions[key] = Method(value)
            else:
                raise TypeError(f"an interface describes attributes and methods only, not {key} = {value!r}")
        # A name only annotated in the body (``name: int``) describes an
        # attribute too, after those the body assigns; one written both ways
        # is described by its Attribute.
        for kept in (attrs.get(key) for key in _ANNOTATION_NAMES):
            for annotated in _annotated_names(kept):
                if annotated not in attrs and annotated not in descriptions:
                    descriptions[annotated] = Attribute()
        if not bases and _root is not None:
            bases = (_root,)  # every interface extends the root
        # Everything is checked: from here on nothing fails.
        InterfaceBase.__init__(self, name, __module__)
        self._docstring = __doc__
        for key, description in descriptions.items():
            description.__name__ = key
            description.interface = self
        self.__attrs = descriptions
        self.__tagged: dict[str, Any] = dict(tagged)
        Specification.__init__(self, bases)

    def __init_subclass__(cls, **kwargs: Any) -> None:
        # A subclass's class statement records its own module as a plain
        # string, which would answer for its interfaces' modules.
        super().__init_subclass__(**kwargs)
        module = cls.__dict__.get("__module__")
        if isinstance(module, str) and not isinstance(module, ModuleName):
            cls.__module__ = ModuleName(module)
        # Likewise its docstring, which would answer for theirs.
        doc = cls.__dict__.get("__doc__")
        if not isinstance(doc, _Documentation):
            cls.__doc__ = _Documentation(doc)  # type: ignore[assignment]  # a descriptor, read as a str

    # The defining module's name, for users and for comparisons with
    # objects that are not interfaces; the core keeps it in __ibmodule__.
    __module__ = ModuleName(__name__)

    def _call_conform(self, conform: Callable[[InterfaceClass], object]) -> object:
        return conform(self)

    # -- Descriptions --------------------------------------------------------

    def getName(self) -> str:
        """The interface's name, as descriptions' ``getName()`` give theirs."""
        return self.__name__

    def getDoc(self) -> str:
        """The interface's docstring alone."""
        return self._docstring

    def _documentation(self) -> str:
        parts = [self._docstring] if self._docstring else []
        attributes, methods = [], []
        for name, description in self.namesAndDescriptions(all=True):
            summary = description.getDoc().strip().split("\n", 1)[0]
            if isinstance(description, Method):
                methods.append(f"  {name}{description.getSignatureString()}" + (f" -- {summary}" if summary else ""))
            else:
                attributes.append(f"  {name}" + (f" -- {summary}" if summary else ""))
        if attributes:
            parts.append("Attributes:\n" + "\n".join(attributes))
        if methods:
            parts.append("Methods:\n" + "\n".join(methods))
        return "\n\n".join(parts)

    def names(self, all: bool = False) -> list[str]:
        """The names the interface describes; with ``all``, its bases' too."""
        if not all:
            return list(self.__attrs)
        names: dict[str, None] = {}
        for base in reversed(self.__iro__):
            names.update(dict.fromkeys(base.__attrs))
        return list(names)

    def namesAndDescriptions(self, all: bool = False) -> list[tuple[str, Attribute]]:
        """(name, description) pairs; with ``all``, its bases' too, each name
        described by the most specific interface that describes it."""
        if not all:
            return list(self.__attrs.items())
        return [(name, self.getDescriptionFor(name)) for name in self.names(all=True)]

    def direct(self, name: str) -> Attribute | None:
        """The description of ``name`` by this interface itself, or None."""
        return self.__attrs.get(name)

    @overload
    def queryDescriptionFor(self, name: str) -> Attribute | None: ...
    @overload
    def queryDescriptionFor(self, name: str, default: _D) -> Attribute | _D: ...
    def queryDescriptionFor(self, name: str, default: Any = None) -> Any:
        """The description of ``name``, from this interface or its bases."""
        for base in self.__iro__:
            description = base.__attrs.get(name)
            if description is not None:
                return description
        return default

    def getDescriptionFor(self, name: str) -> Attribute:
        """The description of ``name``; KeyError when nothing describes it."""
        description = self.queryDescriptionFor(name)
        if description is None:
            raise KeyError(name)
        return description

    __getitem__ = getDescriptionFor

    @overload
    def get(self, name: str) -> Attribute | None: ...
    @overload
    def get(self, name: str, default: _D) -> Attribute | _D: ...
    def get(self, name: str, default: Any = None) -> Any:
        """The description of ``name``, or ``default``."""
        return self.queryDescriptionFor(name, default)

    def __contains__(self, name: object) -> bool:
        """Whether this interface or one of its bases describes ``name``."""
        return isinstance(name, str) and self.queryDescriptionFor(name) is not None

    def __iter__(self) -> Iterator[str]:  # type: ignore[override]  # an interface iterates its names
        """The names described, its bases' included."""
        return iter(self.names(all=True))

    def isEqualOrExtendedBy(self, other: object) -> bool:
        """Whether ``other`` is this interface or extends it: the question
        ``isOrExtends`` asks, from the other side. ``other`` may be any
        specification (a declaration too); anything else is False."""
        return isinstance(other, SpecificationBase) and bool(other.isOrExtends(self))

    # -- Invariants ------------------------------------------------------------

    def validateInvariants(self, ob: object, errors: list[Invalid] | None = None) -> None:
        """Run the invariants of this interface and every interface it
        extends on ``ob``. The first failure is raised; with a list as
        ``errors``, every failure is appended to it instead and one
        ``Invalid`` carrying the list is raised at the end."""
        if errors is not None and not isinstance(errors, list):
            raise TypeError(f"errors must be a list or None, not {type(errors).__name__}")
        failed = False
        for interface in self.__iro__:
            for check in interface.queryDirectTaggedValue("invariants", ()):
                try:
                    check(ob)
                except Invalid as error:
                    if errors is None:
                        raise
                    errors.append(error)
                    failed = True
        if failed:
            raise Invalid(errors)

    # -- Tagged values -----------------------------------------------------------

    def setTaggedValue(self, key: str, value: object) -> None:
        """Tag this interface with ``value`` under ``key``."""
        if not isinstance(key, str):
            raise TypeError(f"key must be a str, not {type(key).__name__}")
        self.__tagged[key] = value

    def queryDirectTaggedValue(self, key: str, default: Any = None) -> Any:
        """This interface's own value for ``key``, or ``default``."""
        return self.__tagged.get(key, default)

    def getDirectTaggedValue(self, key: str) -> Any:
        """This interface's own value for ``key``; KeyError when absent."""
        return self.__tagged[key]

    def getDirectTaggedValueTags(self) -> list[str]:
        """The keys of this interface's own tagged values."""
        return list(self.__tagged)

    def queryTaggedValue(self, key: str, default: Any = None) -> Any:
        """The value for ``key`` from this interface or, failing that, the
        first of its bases in resolution order that has one; else ``default``."""
        for interface in self.__iro__:
            tagged = interface.__tagged
            if key in tagged:
                return tagged[key]
        return default

    def getTaggedValue(self, key: str) -> Any:
        """As ``queryTaggedValue``; KeyError when no interface has ``key``."""
        missing = _MISSING
        value = self.queryTaggedValue(key, missing)
        if value is missing:
            raise KeyError(key)
        return value

    def getTaggedValueTags(self) -> list[str]:
        """Every key with a value, this interface's first, then its bases'."""
        tags: dict[str, None] = {}
        for interface in self.__iro__:
            tags.update(dict.fromkeys(interface.__tagged))
        return list(tags)

    # -- Identity ------------------------------------------------------------------

    def __repr__(self) -> str:
        return f"<{type(self).__name__} {self.__ibmodule__}.{self.__name__}>"

    def __reduce__(self) -> str:
        """Interfaces pickle as a reference to their module and name."""
        module_name, name = self.__ibmodule__, self.__name__
        found: object = None
        try:
            found = importlib.import_module(module_name)
            for part in name.split("."):
                found = getattr(found, part)
        except Exception:
            found = None
        if found is not self:
            import pickle  # only for this error: not at start-up

            raise pickle.PicklingError(
                f"cannot pickle {self!r}: it is not the object named {name} in module {module_name}"
            )
        return name

    if not TYPE_CHECKING:
        # ``I | None``, ``None | I`` and ``I | J`` make the union that
        # ``typing.Optional[I]`` and ``typing.Union[I, J]`` make, so
        # annotations evaluated at run time (a class body's, on 3.10 and
        # later, or ``typing.get_type_hints``) accept interfaces as they
        # accept classes. Checkers read class-statement interfaces as
        # classes (see _InterfaceType below) and make the union of ``I |
        # None`` themselves; shown these operators on the metaclass, pyright
        # would call them instead and read every such annotation as Any.
        def __or__(self, other: object) -> Any:
            return _union(self, other)

        def __ror__(self, other: object) -> Any:
            return _union(other, self)

        def __mro_entries__(self, bases: tuple[object, ...]) -> tuple[object, ...]:
            # A class statement naming this interface among its bases: with
            # interfaces only, it makes an interface extending them; beside
            # Implementation (trel.interface.declarations), a class that
            # implements them, whose declaration Implementation makes from
            # the bases as written.
            if all(isinstance(base, InterfaceClass) for base in bases):
                return (self,)
            from trel.interface.declarations import Implementation

            if not any(isinstance(base, type) and issubclass(base, Implementation) for base in bases):
                raise TypeError(
                    f"a class statement naming {self.__name__} beside classes must derive from"
                    " trel.interface.Implementation too, which declares what it implements"
                )
            return ()

    # Interfaces are unique by module and name: copies are the interface.
    def __copy__(self) -> InterfaceClass:
        return self

    def __deepcopy__(self, memo: object) -> InterfaceClass:
        return self


def _union(first: object, second: object) -> Any:
    """``typing.Union[first, second]``, when both are what ``int | x``
    accepts (None, classes, the typing module's forms) or interfaces;
    otherwise NotImplemented, and the operator raises TypeError."""
    if not (_unionable(first) and _unionable(second)):
        return NotImplemented
    import typing  # only where a union is made: not at start-up

    union: Any = typing.Union  # subscripted with values, not types
    try:
        return union[first, second]
    except TypeError:
        return NotImplemented


def _unionable(ob: object) -> bool:
    return (
        ob is None
        or isinstance(ob, (type, InterfaceClass))
        or type(ob).__module__ in ("typing", "types", "typing_extensions")
    )


# Instances document themselves (see _Documentation); the class keeps its own docstring.
InterfaceClass.__doc__ = _Documentation(InterfaceClass.__doc__)  # type: ignore[assignment]
if fastpaths is not None:
    # Interfaces take their calls (adaptation) without an argument tuple.
    fastpaths._call_by_vectorcall(InterfaceClass)
_MISSING = object()


_root: InterfaceClass | None = None

if TYPE_CHECKING:
    # What interfaces are to a type checker: classes whose metaclass is an
    # InterfaceClass, so a class statement based on Interface makes a class
    # whose instances are what provides it, and the class object itself has
    # every method of an interface. Nothing here exists at run time.
    from typing_extensions import TypeIs

    # Unbound: a metaclass's methods may name the class they are called on
    # only by a variable that any class fits.
    _I = TypeVar("_I")
    _T = TypeVar("_T")
    # A class based on Implementation and interfaces: checkers give it the
    # interfaces' metaclass, whose call is then the class's constructor.
    _Made = TypeVar("_Made", bound="Implementation")

    class _InterfaceType(InterfaceClass, type):  # type: ignore[misc]  # both bases are what an interface is
        @overload  # type: ignore[override]
        # mypy wants a metaclass method's self type to fit the metaclass itself.
        def __call__(cls: type[_Made], *args: Any, **kwargs: Any) -> _Made: ...  # type: ignore[misc]
        @overload
        def __call__(cls: type[_I], obj: object) -> _I: ...
        @overload
        def __call__(cls: type[_I], obj: object, alternate: _T) -> _I | _T: ...
        def __call__(cls, obj: object, alternate: object = None) -> Any: ...
        def providedBy(cls: type[_I], ob: object, /) -> TypeIs[_I]: ...

    class Interface(metaclass=_InterfaceType):
        """The root interface, which every interface extends."""

        # Calling an interface adapts (see _InterfaceType.__call__), which
        # checks its arguments; checkers read them against __init__ too,
        # which also stands for an implementation's (see Implementation)
        # where it has none of its own.
        def __init__(self, *args: Any, **kwargs: Any) -> None: ...

    from trel.interface.declarations import Implementation

else:
    # The root interface. While it is being made it does not exist yet: the
    # check in InterfaceClass.__init__ sees None.
    Interface = InterfaceClass("Interface", __module__="trel.interface")
    _root = Interface
