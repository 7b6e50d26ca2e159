"""The error a failed component lookup raises."""

from __future__ import annotations

from collections.abc import Sequence

from trel.interface._typing_names import TYPE_CHECKING

if TYPE_CHECKING:
    from trel.component.registry import Components

__all__ = ["ComponentLookupError"]


class ComponentLookupError(LookupError):
    """Nothing is registered for what was asked.

    ``provided`` is the interface asked for, ``name`` the name asked under,
    and ``objects`` the objects to adapt (empty for utilities).

    When ``registry`` (the ``Components`` asked) is given, the message also
    tells what the objects provide and what provides the interface under
    other names or for other objects, as the registry holds them when the
    message is first read: it is built then, so raising and catching the
    error costs nothing more.
    """

    def __init__(
        self, provided: object, name: str = "", objects: Sequence[object] = (), registry: Components | None = None
    ) -> None:
        objects = tuple(objects)
        super().__init__(provided, name, objects)
        self.provided = provided
        self.name = name
        self.objects = objects
        self.registry = registry
        self._message: str | None = None

    def __str__(self) -> str:
        if self._message is None:
            self._message = self._compose()
        return self._message

    def _compose(self) -> str:
        what = getattr(self.provided, "__name__", repr(self.provided))
        if not self.objects:
            message = f"no utility provides {what} under the name {self.name!r}"
        else:
            adapted = ", ".join(repr(ob) for ob in self.objects)
            message = f"no adapter to {what} under the name {self.name!r} for ({adapted})"
        if self.registry is None:
            return message
        from trel.component.explain import error_hints

        try:
            hints = error_hints(self.registry, self.provided, self.name, self.objects)
        except Exception:  # a message must not fail: the hints are a courtesy
            return message
        return "\n".join([message, *(f"  {hint}" for hint in hints)])

    def __reduce__(self) -> tuple[object, ...]:
        # The registry stays behind: a copy of the error says what was asked.
        return (type(self), (self.provided, self.name, self.objects))
