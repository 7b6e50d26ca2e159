"""What one operation costs on registries of growing size, on whichever core
the framework chose (bench/run.py runs it per core and workload).

Each workload holds N registrations for N distinct interfaces (for handlers:
N event interfaces, each with its own handler), at N = 1,000, 10,000 and
100,000; the Components workloads also time the iterator over their
records (registeredAdapters and the like), per hundred records. A last
workload does the same with a plain dict of dicts, listing its values as the
iterator, for reference: what the machine's caches alone add when a table
grows tenfold. Each workload runs in an interpreter of its own, so its
objects are not laid out among the memory an earlier workload freed. The
registries of all sizes are built first and live side by side.
In each round every operation is timed on every size in turn before the
next operation, the sizes in an order that turns with the rounds, so the
samples an operation's growth compares are taken moments apart and share
the machine's drift. A sample is the mean time per call over CALLS calls
(ten times as many for a hit; FIRST_CALLS first queries, each about an
interface never asked about before, at every size), in the thread's CPU
time (first queries, each too short, on the wall clock); an operation's
figure at a size is the median of its samples over the rounds, and
report.py takes its growth from one size to the next as the median of the
rounds' ratios.

``registry_size.py [--rounds N] [--sizes N,N,...] NAME...`` runs the
workloads named, all of them when none is, ``ROUNDS`` rounds on ``SIZES``
unless told otherwise; ``registry_size.py --names`` prints their names, as
JSON. Prints one
JSON object: {"core": ..., "sizes": [...], "ops": {workload: {op:
{size: µs}}}, "rounds": {workload: {op: {size: [µs of each round]}}}}.
"""

import gc
import itertools
import json
import statistics
import sys
import time

from progress import note

import trel.interface
from trel.component import Components
from trel.interface import AdapterRegistry, Interface, InterfaceClass, implementer

SIZES = (1_000, 10_000, 100_000)
ROUNDS = 41
CALLS = 100  # per operation, size and round
# First queries per size and round: few enough that no size is asked about
# the same interface twice in the whole run, the smallest included, so that
# every first query is about an interface never asked about before.
FIRST_CALLS = 24


def check_first_calls(sizes, rounds):
    """Every first query of a run asks about an interface never asked about."""
    assert min(sizes) >= rounds * FIRST_CALLS, (sizes, rounds)


check_first_calls(SIZES, ROUNDS)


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
    and query it with what ``subject`` gives for i (made before the timing
    starts)."""

    def __init__(self, name, build, register, unregister, query, listing=None, records=None, subject=None):
        self.name, self.build, self.register, self.unregister, self.query = name, build, register, unregister, query
        # What a query asks with for interface i; None for the interface itself.
        self.subject = subject
        # What lists the registrations for one interface, when the workload has it.
        self.listing = listing
        # (name, what iterates the registry's records), when the workload has them.
        self.records = records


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
            records=("registeredAdapters", Components.registeredAdapters),
        ),
        Workload(
            "Components utilities",
            Components,
            lambda c, i: c.registerUtility(THING, i, "named"),
            lambda c, i: c.unregisterUtility(THING, i, "named"),
            lambda c, i: c.queryUtility(i, "named"),
            lambda c, i: list(c.getUtilitiesFor(i)),
            records=("registeredUtilities", Components.registeredUtilities),
        ),
        Workload(
            "Components handlers",
            Components,
            lambda c, i: c.registerHandler(handler, [i]),
            lambda c, i: c.unregisterHandler(handler, [i]),
            lambda c, event: c.handle(event),
            records=("registeredHandlers", Components.registeredHandlers),
            subject=lambda i: EVENTS[i],
        ),
        Workload(
            REFERENCE,
            dict,
            lambda d, i: d.__setitem__(i, {"named": THING}),
            lambda d, i: d.pop(i, None),
            lambda d, i: d[i]["named"],
            records=("list(values())", lambda d: iter(list(d.values()))),
        ),
    ]


# The workload that times no registry: each interface's entry a dict of its
# own, as a registry keeps a name table per interface.
REFERENCE = "dict of dicts (reference)"


EVENTS = {}


# A sample is timed in the thread's CPU time, where the clock is fine
# enough, so that time the machine gives to other work while the sample runs
# is not counted; first queries are timed one by one, each too short to be
# cut into often, with the wall clock, which costs less to read.
_fine = time.get_clock_info("thread_time").resolution <= 1e-6
sample_clock = time.thread_time if _fine else time.perf_counter


def clock_cost():
    """What reading the sample clock before and after adds to a sample, in
    seconds: the median of many samples of nothing."""
    found = []
    for _ in range(1001):
        start = sample_clock()
        found.append(sample_clock() - start)
    return statistics.median(found)


CLOCK_COST = 0.0  # measured in main()


def per_call(operation, items):
    start = sample_clock()
    for item in items:
        operation(item)
    return (sample_clock() - start - CLOCK_COST) / len(items) * 1e6


def first_queries(workload, registry, subjects, extra):
    """Each a registration, then the first query since that change; the
    queries timed."""
    total = 0.0
    for new, subject in zip(extra, subjects):
        workload.register(registry, new)
        start = time.perf_counter()
        workload.query(registry, subject)
        total += time.perf_counter() - start
    return total / len(subjects) * 1e6


def operations(workload, extra, hit):
    """The operations of a round, in order: (name, timed, cleanup), where
    ``timed(registry, size, asked)`` returns µs per call (per hundred
    records, for the iterator over them) and ``cleanup`` says whether the
    registrations of ``extra`` are removed afterwards, untimed. A name of
    None only cleans up."""
    w = workload
    subject = w.subject if w.subject is not None else (lambda interface: interface)
    hit_subject = subject(hit)
    paired = [(interface, subject(interface)) for interface in extra]

    def register(r, size, asked):
        return per_call(lambda i: w.register(r, i), extra)

    def unregister(r, size, asked):
        return per_call(lambda i: w.unregister(r, i), extra)

    def first(r, size, asked):
        return first_queries(w, r, [subject(interface) for interface in asked], extra)

    def hits(r, size, asked):
        w.query(r, hit_subject)  # so that every timed call is a hit
        return per_call(lambda i: w.query(r, hit_subject), extra * 10)

    def start_up(r, size, asked):
        return per_call(lambda pair: (w.register(r, pair[0]), w.query(r, pair[1])), paired)

    def listing(r, size, asked):
        return per_call(lambda i: w.listing(r, hit), extra)

    found = [
        ("register", register, False),
        ("unregister", unregister, False),
        ("first query after a change", first, True),
        ("hit", hits, False),
    ]
    if w.records is not None:
        label, iterate = w.records

        def records(r, size, asked):
            # One pass, as a user reads them: the samples of the other sizes
            # in between leave no size's records in the CPU's caches.
            start = sample_clock()
            for _ in iterate(r):
                pass
            return (sample_clock() - start - CLOCK_COST) / size * 1e8

        found.append((f"{label} (per 100 records)", records, False))
    found.append(("start-up step (register, query)", start_up, False))
    if w.listing is not None:
        found.append(("getUtilitiesFor (one item)", listing, False))
    found.append((None, None, True))  # the start-up steps' registrations
    return found


def main(names, rounds=ROUNDS, sizes=SIZES):
    global CLOCK_COST
    check_first_calls(sizes, rounds)
    CLOCK_COST = clock_cost()
    note("making the interfaces")
    pool = [InterfaceClass(f"P{i}", __module__="bench") for i in range(max(sizes))]
    extra = [InterfaceClass(f"X{i}", __module__="bench") for i in range(CALLS)]
    chosen = [workload for workload in workloads() if not names or workload.name in names]
    if any(workload.subject is not None for workload in chosen):
        for interface in (*pool, *extra):
            EVENTS[interface] = make_event(interface)
    found, by_round = {}, {}
    for workload in chosen:
        registries = {}
        for size in sizes:
            note(f"building a registry of {size:,}")
            registry = workload.build()
            for interface in pool[:size]:
                workload.register(registry, interface)
            registries[size] = registry
        gc.collect()
        gc.freeze()
        steps = operations(workload, extra, pool[0])
        samples = {op: {size: [] for size in sizes} for op, _, _ in steps if op is not None}
        # Registered interfaces to ask about, from the last registered, in turn.
        asking = {size: itertools.cycle(pool[:size][::-1]) for size in sizes}
        for round_ in range(rounds):
            note("every operation on every size", round_ + 1, rounds)
            # Each operation runs on every size before the next operation,
            # so the sizes it compares are timed moments apart; the order of
            # the sizes turns with the rounds, so none always goes first.
            turn = round_ % len(sizes)
            order = sizes[turn:] + sizes[:turn]
            asked = {size: [next(asking[size]) for _ in range(FIRST_CALLS)] for size in sizes}
            for op, timed, cleanup in steps:
                for size in order:
                    registry = registries[size]
                    if op is not None:
                        samples[op][size].append(timed(registry, size, asked[size]))
                    if cleanup:
                        for interface in extra:
                            workload.unregister(registry, interface)
        found[workload.name] = {
            op: {size: statistics.median(values) for size, values in by_size.items()} for op, by_size in samples.items()
        }
        by_round[workload.name] = samples
        del registries
        gc.unfreeze()
        gc.collect()
    json.dump({"core": trel.interface.CORE, "sizes": list(sizes), "ops": found, "rounds": by_round}, sys.stdout)


def parse(arguments):
    """The workloads, rounds and sizes the command line asks for."""
    rounds, sizes, names = ROUNDS, SIZES, []
    arguments = list(arguments)
    while arguments:
        argument = arguments.pop(0)
        if argument == "--rounds":
            rounds = int(arguments.pop(0))
        elif argument == "--sizes":
            sizes = tuple(int(size) for size in arguments.pop(0).split(","))
        else:
            names.append(argument)
    return names, rounds, sizes


if __name__ == "__main__":
    if sys.argv[1:] == ["--names"]:
        json.dump([workload.name for workload in workloads()], sys.stdout)
    else:
        main(*parse(sys.argv[1:]))
