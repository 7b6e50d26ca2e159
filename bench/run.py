"""Times the framework against its peers, and the core's operations and the
framework end to end on each core; prints the verdict and the tables, and
draws the chart.

Each case pairs one C++ operation with one or more baselines. Every callable
is a zero-argument lambda; its loop is timed in rounds, interleaved with the
other callables of its case and with a no-op lambda, so drift on a noisy
machine touches all of them alike. In each round a callable's cost per call
is its loop's time less the no-op lambda's, which leaves the cost of the
expression inside the lambda; the table shows medians over the rounds.

To add a row, append a Case to the list built in ``cases()``.

The end-to-end rows (bench/framework.py) run the framework on the C++ core
and on the plain-Python core, each in interpreters of its own since the
framework picks its core at import; the two take turns, and each core's
figure is the median over all of its rounds. The peer groups, then the
end-to-end speedups of the C++ core, are drawn to speedup.svg (chart.py)
beside the report (report.txt), its figures (results.json) and the raw
measurements (measurements.json), under build/bench/ unless --out says
otherwise; ``--from`` reports saved measurements again without measuring.
report.py says how the figures are computed.

The component layer's rows (trel.component) are judged on the C++ core
against what they are built on and against the dependency-injection
containers a user might pick instead, timed in the same rounds; those
peers are optional (the ``bench`` dependency group), and a missing one is
reported. The import rows time fresh interpreters importing the framework
and its peers, each net of a bare interpreter start.

A run is quick by default (``QUICK``: fewer rounds and interpreters, the
registries up to 10,000), about two minutes on a quiet machine, for a
first answer; ``--full`` takes the published figures (``FULL``), and the
goals are set for those. While it measures, the run says on standard error
what it is measuring (progress.py). The report opens with the verdict, each
task against the fastest peer, and closes with every goal of every table
counted and each missed one listed again; it is printed and written to
report.txt beside the figures and the chart.
"""

import argparse
import contextlib
import datetime
import functools
import gc
import io
import json
import os
import pathlib
import platform
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

import report
from chart import write_chart
from progress import Progress
from timing import Timer

import _trel_interface_coptimizations as core
from trel.interface import _pure as pure
from trel.interface import declarations


@dataclass(frozen=True)
class Profile:
    """How much a run measures: rounds, interpreters and registry sizes."""

    name: str
    micro_rounds: int
    framework_passes: int  # interpreters per core, taking turns
    framework_rounds: int  # rounds per interpreter
    peer_passes: int
    peer_rounds: int
    registry_rounds: int
    registry_sizes: tuple
    import_rounds: int  # fresh interpreters per statement


FULL = Profile("full", 21, 3, 7, 3, 7, 41, (1_000, 10_000, 100_000), 41)
QUICK = Profile("quick", 11, 2, 3, 1, 5, 11, (1_000, 10_000), 11)



@dataclass(frozen=True)
class Target:
    """A goal: "faster": baseline/C++ >= value; "at_most": C++/baseline <= value
    (or, with a unit other than "x", the measured figure <= value)."""

    kind: str
    value: float
    unit: str = "x"

    def describe(self) -> str:
        """The goal in the words the ratios use: faster or slower, never a bare factor."""
        if self.unit != "x":
            return f"at most {self.value:g} {self.unit}"
        if self.kind == "faster":
            return f"at least {self.value:g}x faster"
        if self.value == 1:
            return "no slower"
        if self.value < 1:
            return f"at least {1 / self.value:g}x faster"
        return f"at most {self.value:g}x slower"

    def holds(self, cpp_over_baseline: float) -> bool:
        if self.kind == "faster":
            return cpp_over_baseline * self.value <= 1
        return cpp_over_baseline <= self.value


def faster(value: float) -> Target:
    return Target("faster", value)


def at_most(value: float, unit: str = "x") -> Target:
    return Target("at_most", value, unit)


# Memory per registration on the C++ core, over the plain-Python core's:
# the process's resident growth, which sees every allocation. A page is a
# fifth of a byte per registration over a run of 20,000; the tolerance is a
# few pages.
MEMORY_TARGET = at_most(1.01, "times the plain core's")


@dataclass
class Baseline:
    label: str
    call: Callable[[], object]
    target: Optional[Target] = None


@dataclass
class Case:
    name: str
    cpp: Callable[[], object]
    baselines: list = field(default_factory=list)


class PureImplements(pure.SpecificationBase):
    """What the plain-Python rows declare: the framework's declarations are
    built on the C++ core's types, so the plain core resolves through these."""

    def __init__(self, name, *implied):
        self.__name__ = name
        self._implied = dict.fromkeys((self, *implied), ())


def pure_fallback(cls):
    spec = getattr(cls, "__implemented__", None)
    return spec if isinstance(spec, PureImplements) else PURE_EMPTY


PURE_EMPTY = PureImplements("_empty")


def core_implements(name, *implied):
    """A declaration of the framework's kind that implies exactly ``implied``
    (and itself), as the plain-Python rows' declarations do."""
    spec = declarations.Implements(name)
    spec._implied = dict.fromkeys((spec, *implied), ())
    return spec


def cases():
    """The rows of the table: C++ objects against plain-Python ones."""
    pure.use_declarations({}, PURE_EMPTY, pure_fallback, PureImplements)

    # Interface-like specifications: Python subclasses of each core's base.
    class CoreInterface(core.SpecificationBase):
        pass

    class PureInterface(pure.SpecificationBase):
        pass

    def interfaces(kind):
        base, derived = kind(), kind()
        base._implied = {base: ()}
        derived._implied = {derived: (), base: ()}
        return base, derived

    c_base, c_derived = interfaces(CoreInterface)
    p_base, p_derived = interfaces(PureInterface)

    class CoreDeclared:
        __implemented__ = core_implements("CoreDeclared", c_derived)

    class PureDeclared:
        __implemented__ = PureImplements("PureDeclared", p_derived)

    c_ob, p_ob = CoreDeclared(), PureDeclared()

    d = {c_base: ()}
    key = c_base

    # Every case measures a hit; make sure it is one.
    assert c_derived(c_base) is True and p_derived(p_base) is True
    assert c_derived.isOrExtends(c_base) is True and p_derived.isOrExtends(p_base) is True
    assert c_derived.providedBy(c_ob) is True and p_derived.providedBy(p_ob) is True
    assert c_derived.implementedBy(CoreDeclared) is True and p_derived.implementedBy(PureDeclared) is True
    assert core.implementedBy(CoreDeclared) is CoreDeclared.__dict__["__implemented__"]
    assert pure.implementedBy(PureDeclared) is PureDeclared.__dict__["__implemented__"]
    assert core.providedBy(c_ob) is core.getObjectSpecification(c_ob) is core.implementedBy(CoreDeclared)
    assert pure.providedBy(p_ob) is pure.getObjectSpecification(p_ob) is pure.implementedBy(PureDeclared)
    assert d.__contains__(key) is True

    contains = Baseline("d.__contains__(k)", lambda: d.__contains__(key), at_most(2))
    lookups = lookup_cases(c_base, c_derived, c_ob, CoreDeclared, p_base, p_derived, p_ob)
    return [
        Case("spec(other), hit", lambda: c_derived(c_base), [
            contains,
            Baseline("pure spec(other)", lambda: p_derived(p_base)),
        ]),
        Case("spec.isOrExtends(other), hit", lambda: c_derived.isOrExtends(c_base), [
            contains,
            Baseline("pure isOrExtends", lambda: p_derived.isOrExtends(p_base)),
        ]),
        Case("spec.providedBy(ob), own __implemented__", lambda: c_derived.providedBy(c_ob), [
            Baseline("pure spec.providedBy", lambda: p_derived.providedBy(p_ob), faster(10)),
        ]),
        Case("implementedBy(cls), own __implemented__", lambda: core.implementedBy(CoreDeclared), [
            Baseline("pure implementedBy", lambda: pure.implementedBy(PureDeclared), faster(10)),
        ]),
        Case("spec.implementedBy(cls), own __implemented__", lambda: c_derived.implementedBy(CoreDeclared), [
            Baseline("pure spec.implementedBy", lambda: p_derived.implementedBy(PureDeclared)),
        ]),
        Case("providedBy(ob), class declares", lambda: core.providedBy(c_ob), [
            Baseline("pure providedBy", lambda: pure.providedBy(p_ob)),
        ]),
        Case("getObjectSpecification(ob), class declares", lambda: core.getObjectSpecification(c_ob), [
            Baseline("pure getObjectSpecification", lambda: pure.getObjectSpecification(p_ob)),
        ]),
        *interface_cases(),
        *descriptor_cases(),
        *lookups,
    ]


def descriptor_cases():
    """Classes that answer __providedBy__ through the descriptor."""

    class CoreInterface(core.InterfaceBase):
        pass

    class PureInterface(pure.InterfaceBase):
        pass

    c_iface, p_iface = CoreInterface("IFoo", "bench"), PureInterface("IFoo", "bench")

    class CoreDescribed:
        __providedBy__ = core.ObjectSpecificationDescriptor()
        __implemented__ = core_implements("CoreDescribed", c_iface)

    class PureDescribed:
        __providedBy__ = pure.ObjectSpecificationDescriptor()
        __implemented__ = PureImplements("PureDescribed", p_iface)

    c_ob, p_ob = CoreDescribed(), PureDescribed()
    assert c_ob.__providedBy__ is CoreDescribed.__implemented__
    assert p_ob.__providedBy__ is PureDescribed.__implemented__
    assert c_iface.providedBy(c_ob) is True and p_iface.providedBy(p_ob) is True

    return [
        Case("ob.__providedBy__, descriptor", lambda: c_ob.__providedBy__, [
            Baseline("pure descriptor", lambda: p_ob.__providedBy__, faster(10)),
        ]),
        Case("iface.providedBy(ob), descriptor", lambda: c_iface.providedBy(c_ob), [
            Baseline("pure iface.providedBy(ob)", lambda: p_iface.providedBy(p_ob), faster(10)),
        ]),
    ]


class TupleOrdered:
    """The plain-Python way to order by name, then module."""

    __slots__ = ("module", "name")

    def __init__(self, name, module):
        self.name, self.module = name, module

    def __eq__(self, other):
        return (self.name, self.module) == (other.name, other.module)

    def __lt__(self, other):
        return (self.name, self.module) < (other.name, other.module)

    __hash__ = None


def interface_cases():
    """Interfaces as the framework uses them: Python subclasses of the base."""

    class CoreInterface(core.InterfaceBase):
        def _call_conform(self, conform):
            return conform(self)

    class PureInterface(pure.InterfaceBase):
        def _call_conform(self, conform):
            return conform(self)

    class Plain:
        pass

    c_iface, p_iface = CoreInterface("IFoo", "bench"), PureInterface("IFoo", "bench")
    hash(c_iface), hash(p_iface)  # the cached hash is what is measured
    plain = Plain()

    names = [(f"I{(i * 7919) % 1000:04d}", f"mod{i % 7}") for i in range(1000)]
    c_list = [CoreInterface(n, m) for n, m in names]
    p_list = [PureInterface(n, m) for n, m in names]
    t_list = [TupleOrdered(n, m) for n, m in names]
    c_a, c_b = CoreInterface("IFoo", "bench"), CoreInterface("IFoo", "bench")
    p_a, p_b = PureInterface("IFoo", "bench"), PureInterface("IFoo", "bench")
    t_a, t_b = TupleOrdered("IFoo", "bench"), TupleOrdered("IFoo", "bench")

    class CoreProvider:
        __implemented__ = core_implements("CoreProvider", c_iface)

    class PureProvider:
        __implemented__ = PureImplements("PureProvider", p_iface)

    # Objects that provide something else: the hooks must answer.
    class CoreOther:
        __implemented__ = core_implements("CoreOther")

    class PureOther:
        __implemented__ = PureImplements("PureOther")

    c_provider, p_provider = CoreProvider(), PureProvider()
    c_other, p_other = CoreOther(), PureOther()
    adapter = object()

    def hook(iface, ob):
        return adapter

    core.adapter_hooks[:] = [hook]
    pure.adapter_hooks[:] = [hook]

    for ordered in (sorted(c_list), sorted(p_list)):
        assert [(i.__name__, i.__ibmodule__) for i in ordered] == sorted(names)
    assert c_a == c_b and p_a == p_b and t_a == t_b
    assert c_iface(c_provider) is c_provider and p_iface(p_provider) is p_provider
    assert c_iface(c_other) is adapter and p_iface(p_other) is adapter

    return [
        Case("hash(iface), cached", lambda: hash(c_iface), [
            Baseline("hash(object instance)", lambda: hash(plain), at_most(1.5)),
            Baseline("pure hash(iface)", lambda: hash(p_iface)),
        ]),
        Case("sorted(1,000 interfaces)", lambda: sorted(c_list), [
            Baseline("sorted((name, module) tuple class)", lambda: sorted(t_list), faster(5)),
            Baseline("pure sorted(interfaces)", lambda: sorted(p_list)),
        ]),
        Case("iface == equal iface", lambda: c_a == c_b, [
            Baseline("(name, module) tuple class ==", lambda: t_a == t_b, faster(5)),
            Baseline("pure iface ==", lambda: p_a == p_b),
        ]),
        Case("iface(ob), ob provides iface", lambda: c_iface(c_provider), [
            Baseline("pure iface(ob)", lambda: p_iface(p_provider), faster(10)),
        ]),
        Case("iface(ob), first hook answers", lambda: c_iface(c_other), [
            Baseline("pure iface(ob), hook", lambda: p_iface(p_other), faster(10)),
        ]),
    ]


def lookup_cases(c_required, c_provided, c_ob, c_cls, p_required, p_provided, p_ob):
    """Cache hits of the registry lookups, against plain Python and singledispatch."""

    def factory(ob):
        return ob

    def lookup_type(base):
        class Lookup(base):
            def _uncached_lookup(self, required, provided, *name):
                return factory

        return Lookup

    class Registry:
        def __init__(self):
            self._generation = 1

    def verifying(base):
        lookup = lookup_type(base)()
        lookup._registry = Registry()
        lookup._registry.ro = (lookup._registry, Registry(), Registry(), Registry())
        return lookup

    c_lookup, p_lookup = lookup_type(core.LookupBase)(), lookup_type(pure.LookupBase)()
    c_verifying, p_verifying = verifying(core.VerifyingBase), verifying(pure.VerifyingBase)

    @functools.singledispatch
    def dispatched(ob):
        return ob

    dispatched.register(c_cls, factory)
    dispatch = dispatched.dispatch

    c_required_tuple, p_required_tuple = (c_required,), (p_required,)
    for lookup, required in [(c_lookup, c_required), (c_verifying, c_required)]:
        assert lookup.lookup1(required, c_provided) is factory
    for lookup, required in [(p_lookup, p_required), (p_verifying, p_required)]:
        assert lookup.lookup1(required, p_provided) is factory
    assert c_lookup.lookup(c_required_tuple, c_provided) is p_lookup.lookup(p_required_tuple, p_provided)
    assert c_lookup.queryAdapter(c_ob, c_provided) is c_ob and p_lookup.queryAdapter(p_ob, p_provided) is p_ob
    assert dispatch(c_cls) is factory and dispatched(c_ob) is c_ob

    by_dispatch = Baseline("singledispatch dispatch(cls)", lambda: dispatch(c_cls), at_most(0.5))
    return [
        Case("LookupBase.lookup1(spec, provided), hit", lambda: c_lookup.lookup1(c_required, c_provided), [
            Baseline("pure lookup1", lambda: p_lookup.lookup1(p_required, p_provided), faster(8)),
            by_dispatch,
        ]),
        Case("LookupBase.lookup((spec,), provided), hit", lambda: c_lookup.lookup(c_required_tuple, c_provided), [
            Baseline("pure lookup", lambda: p_lookup.lookup(p_required_tuple, p_provided), faster(8)),
            by_dispatch,
        ]),
        Case("VerifyingBase.lookup1, hit, 4 in ro", lambda: c_verifying.lookup1(c_required, c_provided), [
            Baseline("pure verifying lookup1", lambda: p_verifying.lookup1(p_required, p_provided), faster(8)),
            by_dispatch,
        ]),
        Case("LookupBase.queryAdapter(ob, provided), hit", lambda: c_lookup.queryAdapter(c_ob, c_provided), [
            Baseline("singledispatch f(ob)", lambda: dispatched(c_ob), at_most(1)),
            Baseline("pure queryAdapter", lambda: p_lookup.queryAdapter(p_ob, p_provided)),
        ]),
    ]


def run(case_list, rounds, progress):
    """Per callable, its cost in each round: the loop's time per call less
    the no-op's, timed just before it in the same round."""
    progress.task("the core's operations against plain Python")
    progress.update("calibrating the timed loops")
    noop = Timer(lambda: None)
    groups = []
    for case in case_list:
        timers = {id(case.cpp): Timer(case.cpp)}
        for baseline in case.baselines:
            if id(baseline.call) not in timers:
                timers[id(baseline.call)] = Timer(baseline.call)
        groups.append(list(timers.values()))
    samples = {id(timer.call): [] for timers in groups for timer in timers}
    overhead = []
    for round_ in range(1, rounds + 1):
        for case, timers in zip(case_list, groups):
            progress.update(case.name, round_, rounds)
            base = noop.measure()
            overhead.append(base)
            for timer in timers:
                samples[id(timer.call)].append(timer.measure() - base)
    return samples, statistics.median(overhead)


BENCH = pathlib.Path(__file__).resolve().parent
FRAMEWORK_TARGETS = {
    "adaptation: iface(ob), ob provides it": 10,
    "registry query: queryAdapter(ob, iface), base registry": 10,
    "mixed workload": 10,
    "first query after a change": 5,
}


def framework_target(name):
    value = next((value for prefix, value in FRAMEWORK_TARGETS.items() if name.startswith(prefix)), None)
    return None if value is None else faster(value)


def run_framework(profile, progress):
    """Per core, every round's ns/call of each end-to-end row, and memory
    (taken in each core's last interpreter); the peers' rows (timed beside
    the C++ core's) and the missing peers."""
    samples = {"c++": {}, "python": {}}
    memory = {}
    peers, missing = {}, []
    passes = profile.framework_passes
    for turn in range(1, passes + 1):
        for core_name, flag in CORE_FLAGS:
            progress.task(f"end to end, {core_name} core, interpreter {turn} of {passes}")
            arguments = [str(profile.framework_rounds)] + (["--memory"] if turn == passes else [])
            data = run_script("framework.py", *arguments, core_flag=flag, progress=progress)
            assert data["core"] == core_name, (data["core"], core_name)
            for name, values in data["rows"].items():
                samples[core_name].setdefault(name, []).extend(values)
            for name, values in data["peers"].items():
                peers.setdefault(name, []).extend(values)
            missing = data["missing peers"] or missing
            if data["memory"]:
                memory[core_name] = data["memory"]
    return samples, memory, peers, missing


# The component layer on the C++ core against what it is built on and against
# the containers a user might pick instead: (row, compared with, target).
GET_UTILITY = "components: getUtility(iface)"
QUERY_UTILITY = "components: queryUtility(iface, name)"
FASTEST_PEER = "dependency-injector: Singleton provider()"
RESOLVING_PEER = "injector: get(cls), singleton scope"
COMPONENT_TARGETS = [
    (GET_UTILITY, FASTEST_PEER, at_most(1)),
    (GET_UTILITY, RESOLVING_PEER, faster(10)),
    (QUERY_UTILITY, FASTEST_PEER, at_most(1)),
    (QUERY_UTILITY, RESOLVING_PEER, faster(10)),
    ("registry: AdapterRegistry.lookup((), iface, name)", FASTEST_PEER, at_most(1)),
    ("components: getAdapter(ob, iface)", "  baseline: its AdapterRegistry.queryAdapter(ob, iface)", at_most(1.2)),
    ("components: handle(event), 3 handlers", "  baseline: subscriptions lookup, 3 handlers from a list", at_most(1.5)),
]


CREATING = "creating the class alone"
# (group, row, what it is held against, target). "fastest peer" is the
# fastest row of the group that is not the framework's own.
PEER_TARGETS = [
    ("adapting one object", "trel: registry.queryAdapter(ob, I)", "fastest peer", at_most(1)),
    ("adapting one object", "trel: I(ob) through the adapter hook", "fastest peer", at_most(1)),
    ("adapting two objects", "trel: registry.queryMultiAdapter((a, b), I)", "fastest peer", at_most(1)),
    ("declaring what a new class implements", "trel: classImplements(new class, I)",
     "abc: ABCMeta.register(new class)", at_most(2)),
    ("declaring at start-up", "trel: classImplements(new class, I), then I.providedBy(instance)",
     "abc: ABCMeta.register(new class), then isinstance(instance, ABC)", at_most(2)),
]


def run_peers(profile, progress):
    """Every round's ns/call of each peer row, per group, on the C++ core."""
    groups, missing = {}, set()
    for turn in range(1, profile.peer_passes + 1):
        progress.task(f"against the peers, interpreter {turn} of {profile.peer_passes}")
        data = run_script("peers.py", str(profile.peer_rounds), progress=progress)
        assert data["core"] == "c++", data["core"]
        missing.update(data["missing"])
        for group, rows in data["groups"].items():
            for name, values in rows.items():
                groups.setdefault(group, {}).setdefault(name, []).extend(values)
    return groups, sorted(missing)


# The targets for building and declaring: (shape, size, milliseconds at most).
SCALE_TARGETS = [("ladder (levels)", "40", 50), ("chain (interfaces)", "1000", 100)]


CORE_FLAGS = (("c++", "0"), ("python", "1"))


def run_script(script, *arguments, core_flag="0", progress=None):
    """What ``script`` (in bench/) printed, as JSON, run with ``arguments``
    in an interpreter of its own on the core the flag picks; its progress
    notes go to ``progress``."""
    env = {**os.environ, "TREL_INTERFACE_PURE": core_flag}
    command = [sys.executable, str(BENCH / script), *arguments]
    if progress is None:
        return json.loads(subprocess.run(command, env=env, capture_output=True, text=True, check=True).stdout)
    return json.loads(progress.run(command, env))


def run_per_core(script, progress):
    """Runs ``script`` once per core, each in an interpreter of its own;
    returns what each printed, as JSON, by core."""
    found = {}
    for core_name, flag in CORE_FLAGS:
        progress.task(f"building and declaring hierarchies, {core_name} core")
        data = run_script(script, core_flag=flag, progress=progress)
        assert data["core"] == core_name, (data["core"], core_name)
        found[core_name] = data
    return found


def run_scale(progress):
    """Per core, the build times of each shape and size, and the hit times."""
    return run_per_core("scale.py", progress)


# How much an operation's time may grow when the registry grows tenfold.
GROWTH_LIMIT = 1.2


def run_registry_size(profile, progress):
    """Per core, what each operation costs on registries of each size: each
    workload in an interpreter of its own, so that none is measured among
    the memory an earlier one freed."""
    found = {}
    sizes = ",".join(str(size) for size in profile.registry_sizes)
    for core_name, flag in CORE_FLAGS:
        merged = {"core": core_name, "ops": {}, "rounds": {}}
        for name in run_script("registry_size.py", "--names"):
            progress.task(f"registries of growing size, {core_name} core, {name}")
            arguments = ("--rounds", str(profile.registry_rounds), "--sizes", sizes, name)
            data = run_script("registry_size.py", *arguments, core_flag=flag, progress=progress)
            assert data["core"] == core_name, (data["core"], core_name)
            merged["sizes"] = data["sizes"]
            merged["ops"].update(data["ops"])
            merged["rounds"].update(data["rounds"])
        found[core_name] = merged
    return found


def component_comparisons(peers):
    """The component rows' comparisons: the targeted ones, then every
    installed peer beside getUtility."""
    targeted = {(row, other) for row, other, _ in COMPONENT_TARGETS}
    return COMPONENT_TARGETS + [(GET_UTILITY, peer, None) for peer in peers if (GET_UTILITY, peer) not in targeted]


# The import rows: each statement in fresh interpreters, on the C++ core.
BARE_START = "a bare interpreter start"
IMPORTS = {
    BARE_START: "pass",
    "trel: import trel.component": "import trel.component",
    "trel: from trel.interface import Interface, implementer": "from trel.interface import Interface, implementer",
    "pluggy: import pluggy": "import pluggy",
    # The package's own module holds only its version: a user imports these.
    "dependency-injector: from dependency_injector import containers, providers":
        "from dependency_injector import containers, providers",
}
IMPORT_TARGETS = [
    ("trel: import trel.component", "pluggy: import pluggy", at_most(1)),
    ("trel: from trel.interface import Interface, implementer", "pluggy: import pluggy", at_most(0.5)),
]


def run_imports(profile, progress):
    """Per statement, the wall time of a fresh interpreter running it, in
    each round, less a bare start's in the same round (ms); the statements
    take turns, their order turning with the rounds. A statement that fails
    (its package not installed) is reported as missing. Each runs once,
    untimed, first, so that every timed start finds its bytecode cached."""
    env = {**os.environ, "TREL_INTERFACE_PURE": "0"}
    progress.task("imports in fresh interpreters")
    statements, missing = {}, []
    for label, statement in IMPORTS.items():
        done = subprocess.run([sys.executable, "-c", statement], env=env, capture_output=True)
        if done.returncode:
            missing.append(label.split(":")[0])
        else:
            statements[label] = statement
    labels = list(statements)
    samples = {label: [] for label in labels if label != BARE_START}
    bare = []
    rounds = profile.import_rounds
    for round_ in range(rounds):
        turn = round_ % len(labels)
        times = {}
        for label in labels[turn:] + labels[:turn]:
            progress.update(label, round_ + 1, rounds)
            start = time.perf_counter_ns()
            subprocess.run([sys.executable, "-c", statements[label]], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            times[label] = (time.perf_counter_ns() - start) / 1e6
        bare.append(times[BARE_START])
        for label in samples:
            samples[label].append(times[label] - times[BARE_START])
    return {"samples": samples, "bare ms": bare, "missing": missing}


def report_all(raw):
    """The tables of a run, as text, with their figures, the goals and the
    machine: returns (text, results)."""
    goals = report.Goals()
    machine_ = raw["machine"]
    tables = io.StringIO()
    with contextlib.redirect_stdout(tables):
        results = {
            "machine": machine_,
            "profile": raw.get("profile", "full"),
            "operations": report.report_micro(raw, cases(), goals),
            "end to end": report.report_framework(raw, framework_target, goals, MEMORY_TARGET),
            "components": report.report_components(raw, component_comparisons, goals, MEMORY_TARGET),
            "peers": report.report_peers(raw, PEER_TARGETS, CREATING, goals),
            "scale": report.report_scale(raw, SCALE_TARGETS, at_most, goals),
        }
        if "registry size" in raw:
            growth = at_most(GROWTH_LIMIT, "times per tenfold")
            results["registry size"] = report.report_registry_size(raw, growth, goals)
        if "imports" in raw:
            results["imports"] = report.report_imports(raw, IMPORT_TARGETS, goals)
    results["memory"] = raw["framework"]["memory"]
    results["goals"] = goals.found
    head = [
        f"{machine_['date']}: Python {machine_['python']} on {machine_['platform']}, "
        f"{machine_['cpus']} x {machine_['cpu']}; "
        + ("a full run." if results["profile"] == "full" else
           "a quick run (make bench-full, or --full, measures the published figures; the goals are set for those)."),
        "",
        *report.verdict(results),
        "",
        "The tables",
        "==========",
    ]
    text = "\n".join(head) + "\n" + tables.getvalue() + "\n" + "\n".join(report.closing(goals.found)) + "\n"
    return text, results


def measure(profile):
    """Every measurement of a run, as plain data: what ``--from`` reports
    again. Progress goes to standard error while it measures."""
    with Progress() as progress:
        case_list = cases()
        gc.collect()
        enabled = gc.isenabled()
        gc.disable()
        try:
            samples, noop_ns = run(case_list, profile.micro_rounds, progress)
        finally:
            if enabled:
                gc.enable()
        micro = [
            {
                "name": case.name,
                "cpp": samples[id(case.cpp)],
                "baselines": {baseline.label: samples[id(baseline.call)] for baseline in case.baselines},
            }
            for case in case_list
        ]
        imports = run_imports(profile, progress)
        groups, peer_missing = run_peers(profile, progress)
        framework_samples, memory, peers, missing = run_framework(profile, progress)
        scale = run_scale(progress)
        registry_size = run_registry_size(profile, progress)
    return {
        "machine": machine(),
        "profile": profile.name,
        "micro": micro,
        "noop ns": noop_ns,
        "framework": {"samples": framework_samples, "memory": memory, "peers": peers, "missing": missing},
        "peers": {"groups": groups, "missing": peer_missing},
        "scale": scale,
        "registry size": registry_size,
        "imports": imports,
    }


def machine():
    """Where and when the run happened, for the report and the docs."""
    cpu = platform.processor() or platform.machine()
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "python": sys.version.split()[0],
        "platform": platform.platform(terse=True),
        "cpu": cpu,
        "cpus": os.cpu_count(),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", type=pathlib.Path, default=BENCH.parent / "build" / "bench",
                        help="where the report, the figures (JSON) and the chart go (default: build/bench)")
    parser.add_argument("--from", dest="source", type=pathlib.Path,
                        help="report the measurements of an earlier run (its measurements.json) instead of measuring")
    parser.add_argument("--full", action="store_true",
                        help="take the published figures: every round and size (several minutes) instead of "
                             "the quick run (about two minutes on a quiet machine)")
    parser.add_argument("--check", action="store_true", help="exit 1 if the run falls short of any goal")
    options = parser.parse_args()
    options.out.mkdir(parents=True, exist_ok=True)
    if options.source is not None:
        raw = json.loads(options.source.read_text())
    else:
        profile = FULL if options.full else QUICK
        print(f"Measuring ({profile.name} run); progress goes to standard error, the report follows.",
              file=sys.stderr, flush=True)
        raw = measure(profile)
        (options.out / "measurements.json").write_text(json.dumps(raw))
    text, results = report_all(raw)
    (options.out / "results.json").write_text(json.dumps(results, indent=1) + "\n")
    chart = options.out / "speedup.svg"
    write_chart(chart, results)
    written = options.out / "report.txt"
    written.write_text(text)
    print(text, end="")
    print(f"\nThis report: {written}; its figures: {options.out / 'results.json'}; the chart: {chart}")
    if options.check:
        sys.exit(1 if any(not goal["met"] for goal in results["goals"]) else 0)


if __name__ == "__main__":
    main()
