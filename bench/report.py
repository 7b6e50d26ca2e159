"""The benchmark's tables and goals, from the measurements of one run.

Every figure a table prints is also put in the results (``report_all``'s
return value), and the chart and the docs are drawn from those results, so
the three never disagree.

One statistic throughout: a row's time is the median of its per-round
times, and a ratio between two rows is the median of their per-round
ratios, the two having been timed side by side in each round (for the two
cores, in interpreters taking turns) so that drift on a noisy machine slows
both alike. The peers' ratios, and the imports', are of the medians shown,
net of creating a class where the group says so, or of a bare interpreter
start.

One convention for every ratio: how many times faster or slower the row
measured is than what it is compared with ("7.5x faster", "1.27x slower"),
never a bare factor that leaves the reader to guess the direction. Goals
are written the same way ("at least 10x faster", "at most 1.5x slower").

A goal is what a row is expected to reach. The tables show each goal beside
the measured ratio, and a goal the run misses is marked on its row
(``MISSED_MARK``); each table counts its own goals met, and the report's
closing lines (``closing``) count those of every table and list each missed
one again. The report opens with the verdict (``verdict``): each task, the
framework's time, the fastest peer's, and the ratio.

The tables keep within ``TABLE_WIDTH`` columns by wrapping their labels
onto more lines; a figure is never broken.
"""

import math
import statistics
import textwrap

TABLE_WIDTH = 120
MISSED_MARK = "MISSED"


def paired_ratio(numerators, denominators):
    """The median of the per-round ratios of two rows timed side by side."""
    return statistics.median(n / d if d > 0 else float("inf") for n, d in zip(numerators, denominators))


def duration(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e4:
        return f"{ns / 1e3:.1f} us"
    return f"{ns:.0f} ns"


def times(factor):
    return f"{factor:.2f}x" if factor < 2 else f"{factor:.1f}x"


def relative(measured_over_other):
    """The ratio of a row's time to another's, as how many times faster or
    slower the row is: "7.5x faster", "1.27x slower", "as fast"."""
    if math.isnan(measured_over_other):
        return "not measurable"
    if abs(measured_over_other - 1) < 0.005:
        return "as fast"
    if measured_over_other < 1:
        return "infinitely faster" if measured_over_other <= 0 else f"{times(1 / measured_over_other)} faster"
    return "infinitely slower" if math.isinf(measured_over_other) else f"{times(measured_over_other)} slower"


def relative_to(measured_over_other, other):
    text = relative(measured_over_other)
    return f"as fast as {other}" if text == "as fast" else f"{text} than {other}"


def goal_cell(goal):
    """A goal as a table shows it: what it asks, and the mark when missed."""
    return goal["goal"] if goal["met"] else f"{goal['goal']}: {MISSED_MARK}"


def _wrap_widths(header, rows, wrap, width):
    """Each column's width, the ``wrap`` columns narrowed (widest first) until
    the table fits in ``width``, or they cannot be narrowed further."""
    widths = [max(len(row[i]) for row in (header, *rows)) for i in range(len(header))]
    floors = {i: 2 + max(len(word) for row in (header, *rows) for word in (row[i].split() or [""])) for i in wrap}
    floors = {i: max(floor, 16) for i, floor in floors.items()}
    while sum(widths) + 3 * (len(widths) - 1) > width:
        narrowable = [i for i in wrap if widths[i] > floors[i]]
        if not narrowable:
            break
        widest = max(narrowable, key=lambda i: widths[i])
        widths[widest] -= 1
    return widths


def _wrapped(label, width):
    """``label`` in lines of ``width``, its indent kept and its continuation
    lines indented two more."""
    indent = " " * (len(label) - len(label.lstrip()))
    lines = textwrap.wrap(label.strip(), width, initial_indent=indent, subsequent_indent=indent + "  ",
                          break_long_words=False)
    return lines or [""]


def print_table(header, rows, numeric, wrap=(0,), width=TABLE_WIDTH):
    """A table in ``width`` columns: ``numeric`` columns right-aligned, the
    ``wrap`` columns (labels) wrapped onto continuation lines when the table
    would be wider; every other cell, figures and goals, stays on one line."""
    widths = _wrap_widths(header, rows, wrap, width)
    for row in (header, None, *rows):
        if row is None:
            print("-+-".join("-" * w for w in widths))
            continue
        columns = [_wrapped(cell, widths[i]) if i in wrap else [cell] for i, cell in enumerate(row)]
        for line in range(max(len(column) for column in columns)):
            cells = (
                (column[line] if line < len(column) else "").rjust(w) if i in numeric
                else (column[line] if line < len(column) else "").ljust(w)
                for i, (column, w) in enumerate(zip(columns, widths))
            )
            print(" | ".join(cells).rstrip())


def goal_line(target, other, against, scope=""):
    """Where the chart draws a goal (in the unit of ``other``, the figure of
    what the goal is set against) and its label."""
    at = other / target.value if target.kind == "faster" else other * target.value
    label = f" {scope}" if scope else ""
    return {"at": at, "text": f"goal{label}: {target.describe()} than {against.strip()}"}


class Goals:
    """The goals of a run and whether each was met."""

    def __init__(self):
        self.found = []

    def add(self, table, row, against, target, measured_ratio, measured_text):
        """Records whether the row meets ``target``; returns the goal as its
        table cell shows it, marked when missed."""
        met = target.holds(measured_ratio)
        goal = {
            "table": table, "row": row.strip(), "against": against.strip(),
            "goal": target.describe(), "measured": measured_text, "met": met,
        }
        self.found.append(goal)
        return goal_cell(goal)

    def summary(self, table):
        mine = [goal for goal in self.found if goal["table"] == table]
        met = sum(goal["met"] for goal in mine)
        return f"Goals met in this table: {met} of {len(mine)}." if mine else ""


def report_micro(raw, case_list, goals):
    """The per-operation table: each C++ operation against its baselines."""
    by_name = {entry["name"]: entry for entry in raw["micro"]}
    header = ("operation", "C++ ns/call", "baseline", "baseline ns/call", "C++ is", "goal")
    rows, results = [], []
    for case in case_list:
        entry = by_name[case.name]
        cpp = entry["cpp"]
        for i, baseline in enumerate(case.baselines):
            base = entry["baselines"][baseline.label]
            ratio = paired_ratio(cpp, base)
            text = relative(ratio)
            goal = ""
            if baseline.target is not None:
                goal = goals.add("operations", case.name, baseline.label, baseline.target, ratio, text)
            rows.append((
                case.name if i == 0 else "",
                f"{statistics.median(cpp):.1f}" if i == 0 else "",
                baseline.label,
                f"{statistics.median(base):.1f}",
                text,
                goal,
            ))
            results.append({
                "operation": case.name, "cpp ns": statistics.median(cpp), "baseline": baseline.label,
                "baseline ns": statistics.median(base), "cpp over baseline": ratio, "goal text": goal,
                "goal": baseline.target and {"kind": baseline.target.kind, "value": baseline.target.value},
            })
    print_table(header, rows, {1, 3}, wrap=(0, 2))
    print()
    print(f"Medians of {len(next(iter(by_name.values()))['cpp'])} interleaved rounds; ratios are medians of "
          f"per-round ratios; {raw['noop ns']:.1f} ns/call of a no-op lambda subtracted. {goals.summary('operations')}")
    return results


def print_memory(memory, kinds, goals, table, target):
    """Bytes per item on each core, three ways (bench/memory.py), and the
    goal (``target``: C++ over plain) for the resident growth."""
    for kind, label in kinds.items():
        cpp, python = memory["c++"][kind], memory["python"][kind]
        for core_name, figures in (("c++", cpp), ("python", python)):
            rss = "n/a" if figures["resident"] is None else f"{figures['resident']:.0f}"
            print(f"Memory per {label}, {core_name} core: {figures['traced']:.0f} bytes traced by tracemalloc, "
                  f"{rss} bytes of resident set, {figures['blocks']:.1f} allocator blocks.")
        # A cached answer's few bytes land in memory freed while the registry
        # was built, which the resident set cannot show: registrations only.
        if kind != "cached answer" and cpp["resident"] and python["resident"]:
            ratio = cpp["resident"] / python["resident"]
            measured = f"{ratio:.2f} times the plain core's"
            goal = goals.add(table, f"memory per {label} (resident)", "the plain-Python core", target, ratio, measured)
            print(f"  Resident growth per {label} on the C++ core: {measured}; goal {goal}.")


def report_framework(raw, framework_goal, goals, memory_target):
    """End to end through the framework, C++ core against plain-Python core."""
    samples, memory = raw["framework"]["samples"], raw["framework"]["memory"]
    header = ("end to end through the framework", "C++ core", "Python core", "C++ core is", "goal")
    rows, results = [], []
    for name, cpp_values in samples["c++"].items():
        python_values = samples["python"][name]
        speedup = paired_ratio(python_values, cpp_values)
        target = framework_goal(name)
        goal = ""
        text = relative(1 / speedup)
        if target is not None:
            goal = goals.add("end to end", name, "the plain-Python core", target, 1 / speedup, text)
        cpp, python = statistics.median(cpp_values), statistics.median(python_values)
        rows.append((name, duration(cpp), duration(python), text, goal))
        results.append({"row": name.strip(), "cpp ns": cpp, "python ns": python, "speedup": speedup,
                        "goal": target and target.value, "goal text": goal})
    print()
    print_table(header, rows, {1, 2, 3})
    print()
    print_memory(memory, {"registration": "registered adapter", "cached answer": "cached answer"}, goals,
                 "end to end", memory_target)
    print("Medians over the rounds of the two cores taking turns in interpreters of their own; speedups are "
          f"medians of the per-round ratios. {goals.summary('end to end')}")
    return results


def report_components(raw, comparisons, goals, memory_target):
    """The component layer on the C++ core against what it is built on and
    against the containers a user might pick instead."""
    cpp, peers = raw["framework"]["samples"]["c++"], raw["framework"]["peers"]
    memory, missing = raw["framework"]["memory"], raw["framework"]["missing"]
    header = ("component layer, C++ core", "ns/call", "compared with", "ns/call", "the call is", "goal")
    rows, results = [], []
    for row, other, target in comparisons(peers):
        baseline = cpp.get(other, peers.get(other))
        label = row.split(": ", 1)[1]
        if baseline is None:
            rows.append((label, f"{statistics.median(cpp[row]):.1f}", other.strip(), "not installed", "", ""))
            continue
        ratio = paired_ratio(cpp[row], baseline)
        text = relative(ratio)
        goal = goals.add("components", label, other, target, ratio, text) if target is not None else ""
        rows.append((label, f"{statistics.median(cpp[row]):.1f}", other.strip(),
                     f"{statistics.median(baseline):.1f}", text, goal))
        results.append({"row": label, "ns": statistics.median(cpp[row]), "compared with": other.strip(),
                        "other ns": statistics.median(baseline), "ratio": ratio, "goal text": goal,
                        "goal line": None if target is None else goal_line(target, statistics.median(baseline), other)})
    print()
    print_table(header, rows, {1, 3}, wrap=(0, 2))
    print()
    if missing:
        print(f"Peers not installed (pip install --group bench): {', '.join(missing)}.")
    print_memory(memory, {"utility": "registered utility", "component adapter": "adapter registered in a Components"},
                 goals, "components", memory_target)
    print(goals.summary("components"))
    return results


def report_peers(raw, peer_targets, creating, goals):
    """Each group's rows, fastest first, with the ratios the goals name."""
    groups, missing = raw["peers"]["groups"], raw["peers"]["missing"]
    rounds = len(next(iter(next(iter(groups.values())).values())))
    print()
    results = {}
    for group, rows in groups.items():
        net = {name: statistics.median(values) for name, values in rows.items()}
        creating_ns = net.pop(creating, None)
        if creating_ns is not None:
            net = {name: value - creating_ns for name, value in net.items()}
        peers = {name: value for name, value in net.items() if not name.startswith("trel")}
        fastest = min(peers, key=peers.get) if peers else None
        suffix = " (net of creating the class)" if creating_ns is not None else ""
        print(f"{group}{suffix}")
        goal_lines = []
        results[group] = {"net of creating a class": creating_ns is not None, "rows": [], "goals": goal_lines}
        for name, value in sorted(net.items(), key=lambda item: item[1]):
            line = f"  {duration(value):>9}  {name}"
            if value <= 0:
                line += "   (below what this run can resolve)"
            for prefix, row, against, target in peer_targets:
                other = fastest if against == "fastest peer" else against
                if row != name or not group.startswith(prefix) or other not in net:
                    continue
                if value <= 0 or net[other] <= 0:
                    # A net time at or below zero is noise: no ratio to judge.
                    line += f"   (against {other}: not measurable in this run)"
                    continue
                ratio = value / net[other]
                text = relative_to(ratio, other)
                line += f"   {text} (goal: {goals.add('peers', name, other, target, ratio, text)})"
                goal_lines.append(goal_line(target, net[other], other))
            print(line)
            results[group]["rows"].append({"row": name, "ns": value, "framework": name.startswith("trel")})
        # One line per goal, however many rows it applies to.
        results[group]["goals"] = list({(g["at"], g["text"]): g for g in goal_lines}.values())
    if missing:
        print(f"Peers not installed (pip install --group bench): {', '.join(missing)}.")
    print(f"Medians of {rounds} rounds over several interpreters, every row timed in every round. "
          f"{goals.summary('peers')}")
    return results


def report_scale(raw, scale_targets, at_most, goals):
    """Build times per size with the growth from the size before (doubling
    the size should at most about quadruple the time), and hit times."""
    found = raw["scale"]
    print()
    print("building and declaring hierarchies (best of 3), C++ core | Python core; x: growth from the size before")
    for shape, sizes in found["c++"]["build"].items():
        cells, previous = [], None
        for size, ms in sizes.items():
            growth = f" x{ms / previous:.1f}" if previous else ""
            python = found["python"]["build"][shape][size]
            cells.append(f"{size}: {ms:.1f} ms{growth} | {python:.1f} ms")
            previous = ms
            for target_shape, target_size, limit in scale_targets:
                if (target_shape, target_size) == (shape, size):
                    target = at_most(limit, "ms")
                    goal = goals.add("scale", f"{shape} {size}", "its time limit", target, ms, f"{ms:.1f} ms")
                    cells[-1] += f" (goal: {goal})"
        print(f"  {shape}: " + "; ".join(cells))
    hits = ", ".join(
        f"{count}: {ns:.0f} ns | {found['python']['hit'][count]:.0f} ns" for count, ns in found["c++"]["hit"].items()
    )
    print(f"  a registry query hit among N registrations, C++ | Python: {hits}")
    print(goals.summary("scale"))
    return found


def size_growth(measured, workload, op, sizes):
    """The largest growth of an operation's time from one size to the next:
    the median over the rounds of the ratio of the two sizes' samples, timed
    moments apart in the same round; from the medians, for measurements
    saved before the rounds were kept."""
    rounds = measured.get("rounds")
    if rounds is None:
        figures = [measured["ops"][workload][op][size] for size in sizes]
        return max(b / a for a, b in zip(figures, figures[1:]))
    samples = [rounds[workload][op][size] for size in sizes]
    return max(
        statistics.median(b / a for a, b in zip(smaller, larger)) for smaller, larger in zip(samples, samples[1:])
    )


# Ends the name of a registry-size workload that times a plain table, for
# reference, and has no goal.
REFERENCE_MARK = "(reference)"


def report_registry_size(raw, growth_target, goals):
    """Each operation's time on registries of each size, per core, with
    the largest growth from one size to the next (ten times larger)."""
    found = raw["registry size"]
    sizes = [str(size) for size in found["c++"]["sizes"]]
    print()
    print("one operation on registries of growing size (µs per call, medians of rounds); growth: the largest")
    print("from one size to the next, ten times larger, as the median of the rounds' ratios")
    header = ("workload: operation", "core", *(f"{int(size):,}" for size in sizes), "growth", "goal")
    rows, results = [], []
    for workload, ops in found["c++"]["ops"].items():
        for op in ops:
            for core in ("c++", "python"):
                figures = [found[core]["ops"][workload][op][size] for size in sizes]
                growth = size_growth(found[core], workload, op, sizes)
                if workload.endswith(REFERENCE_MARK):
                    goal = "none: what the machine's caches add"
                else:
                    goal = goals.add(
                        "registry size", f"{workload}: {op} ({core})", "a registry ten times smaller",
                        growth_target, growth, f"x{growth:.2f}",
                    )
                rows.append((
                    f"{workload}: {op}" if core == "c++" else "",
                    core,
                    *(f"{figure:.2f}" for figure in figures),
                    f"x{growth:.2f}",
                    goal,
                ))
                results.append({"workload": workload, "operation": op, "core": core,
                                "us": dict(zip(sizes, figures)), "growth": growth, "goal text": goal})
    print_table(header, rows, numeric=(2, 3, 4, 5))
    print(goals.summary("registry size"))
    return results


def report_imports(raw, import_targets, goals):
    """Each import statement's cost in a fresh interpreter, net of a bare
    start, with the goals against the peers' imports."""
    found = raw["imports"]
    samples, missing = found["samples"], found["missing"]
    print()
    print("importing in a fresh interpreter, C++ core (ms, net of a bare start; medians of interleaved rounds)")
    rows, goal_lines = [], []
    for name, values in sorted(samples.items(), key=lambda item: statistics.median(item[1])):
        ms = statistics.median(values)
        line = f"  {ms:7.1f} ms  {name}"
        cells = []
        for row, other, target in import_targets:
            if row != name or other not in samples:
                continue
            # As for the peers, the ratio of the medians shown, which the verdict repeats.
            ratio = ms / statistics.median(samples[other])
            text = relative_to(ratio, other)
            cells.append(goals.add("imports", name, other, target, ratio, text))
            line += f"   {text} (goal: {cells[-1]})"
            scope = "for " + name.split(": ", 1)[1]
            goal_lines.append(goal_line(target, statistics.median(samples[other]), other, scope))
        print(line)
        rows.append({"row": name, "ms": ms, "framework": name.startswith("trel"), "goal text": "; ".join(cells)})
    if missing:
        print(f"Not installed (pip install --group bench): {', '.join(missing)}.")
    bare = found.get("bare ms")
    rounds = len(next(iter(samples.values()))) if samples else 0
    start = f"; a bare start took {statistics.median(bare):.1f} ms" if bare else ""
    print(f"Medians of {rounds} rounds, the statements taking turns{start}. {goals.summary('imports')}")
    return {"rows": rows, "missing": missing, "goals": goal_lines}


def _task(group):
    """A peer group's name, short: what comes before its details."""
    return group.split(" (")[0].split(": ")[0]


def verdict_rows(results):
    """(task, our row, our time, fastest peer, its time, ratio text) per task
    the report compares with peers: the peer groups, getting a singleton
    from a container, and the imports."""
    rows = []

    def add(task, ours, peers, unit):
        # A net time at or below zero is noise (see report_peers): no ratio to take.
        measured = {name: value for name, value in peers.items() if value > 0}
        ours = {name: value for name, value in ours.items() if value > 0}
        if not ours:
            return
        mine = min(ours, key=ours.get)
        label = mine.split(": ", 1)[1]  # the framework's rows all say whose they are
        if not measured:
            why = "no peer measurable in this run" if peers else "no peer installed"
            rows.append((task, label, unit(ours[mine]), why, "", ""))
            return
        peers = measured
        peer = min(peers, key=peers.get)
        rows.append((task, label, unit(ours[mine]), peer, unit(peers[peer]), relative(ours[mine] / peers[peer])))

    for group, found in results["peers"].items():
        add(_task(group), {row["row"]: row["ns"] for row in found["rows"] if row["framework"]},
            {row["row"]: row["ns"] for row in found["rows"] if not row["framework"]}, duration)
    containers = [row for row in results["components"] if row["row"] == "getUtility(iface)"
                  and not row["compared with"].startswith("baseline")]
    if containers:
        add("a singleton from a container", {"components: getUtility(iface)": containers[0]["ns"]},
            {row["compared with"]: row["other ns"] for row in containers}, duration)
    if "imports" in results:
        imports = {row["row"]: row["ms"] for row in results["imports"]["rows"]}
        peers = {name: ms for name, ms in imports.items() if not name.startswith("trel")}
        for name, ms in imports.items():
            if name.startswith("trel"):
                task = "importing trel.component" if "component" in name else "importing trel.interface"
                add(task, {name: ms}, peers, lambda ms: f"{ms:.1f} ms")
    return rows


def verdict(results):
    """The report's opening: the verdict, one task to a pair of lines (the
    framework's time, then the fastest peer's), as lines."""
    out = ["Verdict, on the C++ core: each task done the framework's fastest way, against the fastest peer installed",
           ""]
    rows = verdict_rows(results)
    task_width = max([len(row[0]) for row in rows] + [4])
    indent = 2 + task_width + 1 + 14 + 1 + 9 + 2
    for task, mine, my_time, peer, peer_time, ratio in rows:
        for i, (time, name) in enumerate(((my_time, "trel: " + mine), (peer_time, peer))):
            names = _wrapped(name, max(TABLE_WIDTH - indent, 30))
            first = (task if i == 0 else "", ratio if i == 0 else "")
            out.append(f"  {first[0]:<{task_width}} {first[1]:<14} {time:>9}  {names[0]}".rstrip())
            out += [" " * indent + line for line in names[1:]]
    return out


def closing(found):
    """The report's closing lines: the goals of every table counted, then
    each one missed, with its table, its row and what it measured."""
    missed = [goal for goal in found if not goal["met"]]
    tables = list(dict.fromkeys(goal["table"] for goal in found))
    lines = [f"All {len(tables)} tables with goals ({', '.join(tables)}): {len(found) - len(missed)} of {len(found)} "
             f"goals met, {len(missed)} {MISSED_MARK}" + (":" if missed else ".")]
    lines += [f"  {goal['table']}: {goal['row']} against {goal['against']}: {goal['measured']}, "
              f"goal {goal['goal']}" for goal in missed]
    return lines
