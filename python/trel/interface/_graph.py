"""The one lock over the graph of specifications and registries.

Everything that changes what a query answers takes it: a specification's
bases (and so every declaration), a registry's registrations and bases,
and building the tables a query's miss computes. Queries answered from a
cache take no lock.

What that gives, on either core:

- no call fails because another thread changes the graph at the same time;
- a change is seen whole or not at all: a query made at the same time as a
  change answers as before it or as after it, never from half of it;
- once a change has returned, no query anywhere answers as before it: a
  change drops, before it is made, every cached answer that may depend on
  what it changes, and an answer computed from the old state while it ran
  is stored only in the caches that were dropped.

The lock is reentrant, so code run by a change (a key's ``__eq__``, a
callback) may make queries; a change made from such code is a change like
any other.
"""

from __future__ import annotations

import threading

__all__ = ["graph_lock"]

graph_lock = threading.RLock()
