"""What one operation costs on registries of growing size, on whichever core
the framework chose (bench/run.py runs it once per core).

Each workload holds N registrations for N distinct interfaces (for handlers:
N event interfaces, each with its own handler), at N = 1,000, 10,000 and
100,000. The registries of all sizes are built first and live side by side,
and each round times every operation on every size in turn, so the sizes
share the machine's drift. An operation's figure is the median over the
rounds of its mean time per call in a round.

Prints one JSON object: {"core": ..., "sizes": [...], "ops": {workload: {op: {size: µs}}}}.
"""

import gc
import json
import statistics
import sys
import time

import trel.interface
from trel.component import Components
from trel.interface import AdapterRegistry, Interface, InterfaceClass, implementer

SIZES = (1_000, 10_000, 100_000)
ROUNDS = 7
CALLS = 100  # per operation, size and round


class IRequired(Interface):
    pass


@implementer(IRequired)
class Thing:
    pass


THING = Thing()


def factory(ob):
    return ob


def handler(event):
    pass


def make_event(interface):
    cls = type(f"Event{interface.__name__}", (), {})
    implementer(interface)(cls)
    return cls()


class Workload:
    """One kind of registration: how to make one for interface i, undo it,
    and query it."""

    def __init__(self, name, build, register, unregister, query, listing=None):
        self.name, self.build, self.register, self.unregister, self.query = name, build, register, unregister, query
        # What lists the registrations for one interface, when the workload has it.
        self.listing = listing


def workloads():
    def adapter_registry():
        return AdapterRegistry()

    return [
        Workload(
            "AdapterRegistry adapters",
            adapter_registry,
            lambda r, i: r.register([IRequired], i, "", factory),
            lambda r, i: r.unregister([IRequired], i, ""),
            lambda r, i: r.lookup([IRequired], i),
        ),
        Workload(
            "AdapterRegistry subscribers",
            adapter_registry,
            lambda r, i: r.subscribe([IRequired], i, factory),
            lambda r, i: r.unsubscribe([IRequired], i, factory),
            lambda r, i: r.subscriptions([IRequired], i),
        ),
        Workload(
            "Components adapters",
            Components,
            lambda c, i: c.registerAdapter(factory, [IRequired], i),
            lambda c, i: c.unregisterAdapter(factory, [IRequired], i),
            lambda c, i: c.queryAdapter(THING, i),
        ),
        Workload(
            "Components utilities",
            Components,
            lambda c, i: c.registerUtility(THING, i, "named"),
            lambda c, i: c.unregisterUtility(THING, i, "named"),
            lambda c, i: c.queryUtility(i, "named"),
            lambda c, i: list(c.getUtilitiesFor(i)),
        ),
        Workload(
            "Components handlers",
            Components,
            lambda c, i: c.registerHandler(handler, [i]),
            lambda c, i: c.unregisterHandler(handler, [i]),
            lambda c, i: c.handle(EVENTS[i]),
        ),
    ]


EVENTS = {}


def per_call(operation, interfaces):
    start = time.perf_counter()
    for interface in interfaces:
        operation(interface)
    return (time.perf_counter() - start) / len(interfaces) * 1e6


def first_queries(workload, registry, interfaces, extra):
    """Each a registration, then the first query for an interface not asked about yet; the queries timed."""
    total = 0.0
    for new, asked in zip(extra, interfaces):
        workload.register(registry, new)
        start = time.perf_counter()
        workload.query(registry, asked)
        total += time.perf_counter() - start
    for new in extra:
        workload.unregister(registry, new)
    return total / len(extra) * 1e6


def main():
    pool = [InterfaceClass(f"P{i}", __module__="bench") for i in range(max(SIZES))]
    extra = [InterfaceClass(f"X{i}", __module__="bench") for i in range(CALLS)]
    for interface in (*pool, *extra):
        EVENTS[interface] = make_event(interface)
    found = {}
    for workload in workloads():
        registries = {}
        for size in SIZES:
            registry = workload.build()
            for interface in pool[:size]:
                workload.register(registry, interface)
            registries[size] = registry
        gc.collect()
        gc.freeze()
        samples = {}
        # Interfaces registered but not asked about yet, fresh in each round.
        unasked = {size: iter(pool[:size][::-1]) for size in SIZES}
        for _ in range(ROUNDS):
            for size, registry in registries.items():
                hit = pool[0]
                workload.query(registry, hit)
                asked = [next(unasked[size]) for _ in range(CALLS)]
                w = workload
                rows = {
                    "register": per_call(lambda i, r=registry, w=w: w.register(r, i), extra),
                    "unregister": per_call(lambda i, r=registry, w=w: w.unregister(r, i), extra),
                    "first query after a change": first_queries(w, registry, asked, extra),
                    "hit": per_call(lambda i, r=registry, h=hit, w=w: w.query(r, h), extra * 10),
                    "start-up step (register, query)": per_call(
                        lambda i, r=registry, w=w: (w.register(r, i), w.query(r, i)), extra
                    ),
                }
                if w.listing is not None:
                    listing = w.listing
                    rows["getUtilitiesFor (one item)"] = per_call(
                        lambda i, r=registry, h=hit, f=listing: f(r, h), extra
                    )
                for new in extra:
                    workload.unregister(registry, new)
                for op, value in rows.items():
                    samples.setdefault(op, {}).setdefault(size, []).append(value)
        found[workload.name] = {
            op: {size: statistics.median(values) for size, values in by_size.items()} for op, by_size in samples.items()
        }
        del registries
        gc.unfreeze()
        gc.collect()
    json.dump({"core": trel.interface.CORE, "sizes": list(SIZES), "ops": found}, sys.stdout)


if __name__ == "__main__":
    main()
