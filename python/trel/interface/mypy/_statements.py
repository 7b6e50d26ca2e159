"""What an interface statement may hold, checked once its body is analysed.

At run time an interface's body describes attributes (``Attribute(...)``
or an annotation) and methods; any other value makes the class statement
raise. That mistake is reported here, before the program runs.
"""

from __future__ import annotations

from mypy.nodes import AssignmentStmt, CallExpr, LambdaExpr, NameExpr, RefExpr, TempNode, TypeInfo
from mypy.plugin import ClassDefContext

from trel.interface.mypy._names import ATTRIBUTE, INTERFACE_STATEMENT, is_interface

# What a class statement records of its own accord.
_OWN_NAMES = frozenset(("__doc__", "__module__", "__qualname__", "__slots__"))


def check_interface_body(ctx: ClassDefContext) -> None:
    info = ctx.cls.info
    if not is_interface(info):
        return
    for statement in ctx.cls.defs.body:
        if isinstance(statement, AssignmentStmt) and not _describes(statement):
            names = [lvalue.name for lvalue in statement.lvalues if isinstance(lvalue, NameExpr)]
            if names and all(name in _OWN_NAMES for name in names):
                continue
            ctx.api.fail(
                f'Interface "{info.name}" describes attributes and methods only: give'
                f' "{", ".join(names) or "this"}" an Attribute(...) or an annotation, not a value',
                statement,
                code=INTERFACE_STATEMENT,
            )


def _describes(statement: AssignmentStmt) -> bool:
    value = statement.rvalue
    if isinstance(value, TempNode):
        return True  # an annotation alone
    if isinstance(value, LambdaExpr):
        return True  # a method
    if isinstance(value, CallExpr) and isinstance(value.callee, RefExpr):
        made = value.callee.node
        return isinstance(made, TypeInfo) and made.has_base(ATTRIBUTE)
    return False
