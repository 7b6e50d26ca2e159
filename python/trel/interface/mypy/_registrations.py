"""Registrations checked against what the registered objects declare.

A registry takes whatever it is given: a utility that does not provide the
interface it is registered for, or an adapter that does not provide what it
is registered to, is found only when it is used. Where the declarations are
known statically this is reported at the registration:

- a utility whose type is a class that declares interfaces (``@implementer``
  or ``classImplements``), none of which is or extends the interface;
- a class registered as the utility when its instances provide the
  interface (an instance was meant, or ``factory=``);
- a factory class, of a utility or an adapter, that declares interfaces,
  none of which is or extends the interface.

Nothing is reported where the declarations are not known statically: a
value typed ``object``, ``Any``, an interface or a union, a class that
declares nothing or has a base of unknown type, a factory function, and an
object given interfaces by ``alsoProvides`` or ``directlyProvides`` in the
module that registers it.
"""

from __future__ import annotations

from collections.abc import Iterator

from mypy.checker import TypeChecker
from mypy.nodes import (
    Block,
    CallExpr,
    ClassDef,
    Decorator,
    Expression,
    ExpressionStmt,
    ForStmt,
    FuncDef,
    IfStmt,
    MemberExpr,
    MypyFile,
    NameExpr,
    OverloadedFuncDef,
    RefExpr,
    Statement,
    TryStmt,
    TypeInfo,
    WhileStmt,
    WithStmt,
)
from mypy.plugin import FunctionContext, MethodContext
from mypy.types import FunctionLike, Instance, ProperType, Type, TypeType
from mypy.types import get_proper_type as proper

from trel.interface.mypy._names import PROVIDING, REGISTRATION, class_provides, is_interface
from trel.interface.mypy._results import named_interface

# The component layer's registrations, methods of a Components and module
# functions alike: name -> what the factory they take makes.
REGISTRATIONS = {
    "registerUtility": "Utility",
    "provideUtility": "Utility",
    "registerAdapter": "Adapter",
    "provideAdapter": "Adapter",
    "registerSubscriptionAdapter": "Subscription adapter",
}


def check_registration(made: str, ctx: FunctionContext | MethodContext) -> Type:
    """A registration's utility and factory, checked against the interface
    passed as ``provided``; ``made`` names what the factory makes in the
    report (its entry in ``REGISTRATIONS``)."""
    provided = _argument(ctx, "provided")
    interface = named_interface(provided[0]) if provided is not None else None
    checker = ctx.api
    if interface is None or not isinstance(checker, TypeChecker):
        return ctx.default_return_type  # no interface named: the registry finds it at run time
    target = interface.type
    component = _argument(ctx, "component")
    if component is not None:
        message = _utility_problem(component[0], component[1], target, checker)
        if message is not None:
            ctx.api.fail(message, component[1], code=REGISTRATION)
    factory = _argument(ctx, "factory")
    if factory is not None:
        cls = _class_object(factory[0])
        declared = _declared(cls) if cls is not None else []
        if cls is not None and declared and not _provides(declared, target):
            message = f'{made} factory "{cls.name}" declares {_names(declared)}'
            ctx.api.fail(f'{message} and nothing that is or extends "{target.name}"', factory[1], code=REGISTRATION)
    return ctx.default_return_type


def _argument(ctx: FunctionContext | MethodContext, name: str) -> tuple[Type, Expression] | None:
    """The type and expression of the argument passed for parameter ``name``, if one is."""
    names = ctx.callee_arg_names
    if name not in names:
        return None
    index = names.index(name)
    if not ctx.arg_types[index] or not ctx.args[index]:
        return None
    return ctx.arg_types[index][0], ctx.args[index][0]


def _utility_problem(given: Type, expression: Expression, target: TypeInfo, checker: TypeChecker) -> str | None:
    found = proper(given)
    if isinstance(found, Instance):
        declared = _declared(found.type)
        if not declared or _provides(declared, target) or _given_interfaces(expression, checker):
            return None
        return (
            f'The utility for "{target.name}" is an instance of "{found.type.name}", which declares'
            f' {_names(declared)} and nothing that is or extends "{target.name}"'
        )
    cls = _class_object(found)
    if cls is None or class_provides(cls) or _given_interfaces(expression, checker):
        return None
    if _provides(_declared(cls), target):
        return (
            f'The utility for "{target.name}" is the class "{cls.name}", whose instances provide it:'
            " register an instance, or the class as factory="
        )
    return None


def _class_object(given: Type) -> TypeInfo | None:
    """The class a value is, when it is statically one (and not an interface)."""
    found: ProperType = proper(given)
    cls: TypeInfo | None = None
    if isinstance(found, FunctionLike) and found.is_type_obj():
        cls = found.type_object()
    elif isinstance(found, TypeType) and isinstance(found.item, Instance):
        cls = found.item.type
    if cls is None or is_interface(cls):
        return None
    return cls


def _declared(cls: TypeInfo) -> list[TypeInfo]:
    """The interfaces ``cls`` and its bases declare their instances provide;
    empty when they declare none, or may declare anything (a base of
    unknown type) or are interfaces."""
    if cls.fallback_to_any or is_interface(cls):
        return []
    found: list[TypeInfo] = []
    for base in cls.mro:
        if is_interface(base):
            continue
        # Declared by a decorator or statement (promotions), or named beside
        # Implementation among the bases.
        named = [proper(promotion) for promotion in base._promote] + list(base.bases)
        for interface in named:
            if isinstance(interface, Instance) and is_interface(interface.type) and interface.type not in found:
                found.append(interface.type)
    return found


def _provides(declared: list[TypeInfo], target: TypeInfo) -> bool:
    return any(interface.has_base(target.fullname) for interface in declared)


def _names(interfaces: list[TypeInfo]) -> str:
    return ", ".join(f'"{interface.name}"' for interface in interfaces)


def _given_interfaces(expression: Expression, checker: TypeChecker) -> bool:
    """Whether the module gives the object ``expression`` names interfaces
    of its own (``alsoProvides(ob, ...)``, ``directlyProvides(ob, ...)``)."""
    key = _key(expression)
    return key is not None and key in _provided_in(checker.tree)


def _key(expression: Expression) -> object:
    """What names the same object wherever it is written: the variable or
    class a name refers to, or a chain of attributes as written."""
    if isinstance(expression, NameExpr):
        return expression.node
    if isinstance(expression, MemberExpr):
        parts: list[str] = []
        current: Expression = expression
        while isinstance(current, MemberExpr):
            parts.append(current.name)
            current = current.expr
        if isinstance(current, NameExpr) and current.node is not None:
            return (current.node, *reversed(parts))
    return None


def _statements(body: list[Statement]) -> Iterator[Statement]:
    """Every statement of ``body``, and of the blocks, functions and classes in it."""
    for statement in body:
        yield statement
        blocks: list[Block | None] = []
        if isinstance(statement, FuncDef):
            blocks.append(statement.body)
        elif isinstance(statement, Decorator):
            blocks.append(statement.func.body)
        elif isinstance(statement, OverloadedFuncDef):
            yield from _statements([*statement.items, *([statement.impl] if statement.impl else [])])
        elif isinstance(statement, ClassDef):
            blocks.append(statement.defs)
        elif isinstance(statement, IfStmt):
            blocks += [*statement.body, statement.else_body]
        elif isinstance(statement, (ForStmt, WhileStmt)):
            blocks += [statement.body, statement.else_body]
        elif isinstance(statement, WithStmt):
            blocks.append(statement.body)
        elif isinstance(statement, TryStmt):
            blocks += [statement.body, *statement.handlers, statement.else_body, statement.finally_body]
        for block in blocks:
            if block is not None:
                yield from _statements(block.body)


def _provided_keys(module: MypyFile) -> set[object]:
    """What ``alsoProvides``/``directlyProvides`` statements in ``module`` name first."""
    named: set[object] = set()
    for statement in _statements(module.defs):
        call = statement.expr if isinstance(statement, ExpressionStmt) else None
        if isinstance(call, CallExpr) and isinstance(call.callee, RefExpr) and call.callee.fullname in PROVIDING:
            key = _key(call.args[0]) if call.args else None
            if key is not None:
                named.add(key)
    return named


# Per module, made once: what the module gives interfaces to.
_provided_by_module: dict[int, tuple[MypyFile, set[object]]] = {}


def _provided_in(module: MypyFile) -> set[object]:
    known = _provided_by_module.get(id(module))
    if known is not None and known[0] is module:
        return known[1]
    named = _provided_keys(module)
    _provided_by_module[id(module)] = (module, named)
    return named
