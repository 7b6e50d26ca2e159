"""Plugins, async events and carried scopes are typed (needs trel.component)."""

from __future__ import annotations

from typing import TYPE_CHECKING

from trel.component import (
    Components,
    ahandle,
    asubscribers,
    carry_scope,
    getAdapters,
    getUtilitiesFor,
    load_plugins,
    provideHandler,
    provideSubscriptionAdapter,
)
from trel.interface import Interface


class IEvent(Interface):
    pass


def render(name: str, *, times: int = 1) -> bytes:
    return name.encode() * times


site = Components("site")
carried = carry_scope(render)
carried("page", times=2)
carried(b"page")
provideHandler(print, [IEvent], order="first")
provideSubscriptionAdapter(str, [IEvent], IEvent, order="middle")
site.registerHandler(print, [IEvent], order=None)

if TYPE_CHECKING:
    reveal_type(carried)
    reveal_type(load_plugins("group", site).failed)
    reveal_type(ahandle)
    reveal_type(site.ahandle)


async def main() -> None:
    reveal_type(await asubscribers([object()], IEvent))
    reveal_type(await site.asubscribers([object()], IEvent))
    ahandle(object())  # not awaited


if TYPE_CHECKING:
    reveal_type(getUtilitiesFor(IEvent))
    reveal_type(getAdapters([object()], IEvent))
