"""Copies a benchmark run's chart and figures to where the docs show them.

Usage: python bench/publish.py RUN_DIR DEST   (make bench-chart: build/bench -> docs/_static)

Writes DEST/speedup.svg (the chart the README and the docs show) and
DEST/bench-results.md (the machine, the date and the tables, which the
performance page includes). Run it after a `make bench-full` worth keeping,
and commit the two files; the figures of a quick run (`make bench`) are not
published, and it refuses them.

The tables say ratios as the report does ("7.5x faster", "1.27x slower"),
mark each missed goal on its row, and join every figure's parts with
no-break spaces, so a narrow page wraps the labels, never a figure.
"""

import json
import pathlib
import shutil
import sys

from report import MISSED_MARK, duration, relative

NO_BREAK = "\u00a0"


def figure(text):
    """``text`` as one unbreakable piece."""
    return text.replace(" ", NO_BREAK)


def goal(text):
    """A goal cell: the goal, its missed mark in bold, all unbreakable."""
    return figure(text).replace(MISSED_MARK, f"**{MISSED_MARK}**")


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(cell.replace("|", "\\|") for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def markdown(results):
    machine = results["machine"]
    out = [
        f"Measured {machine['date']} with Python {machine['python']} on {machine['platform']}, "
        f"{machine['cpus']} x {machine['cpu']}.",
        "",
        "End to end through the framework, C++ core against the plain-Python core:",
        "",
        table(("operation", "C++ core", "plain-Python core", "C++ core is", "goal"), [
            (row["row"], figure(duration(row["cpp ns"])), figure(duration(row["python ns"])),
             figure(relative(1 / row["speedup"])), goal(row["goal text"]))
            for row in results["end to end"]
        ]),
        "",
        "Against the libraries a user might pick instead, on the C++ core (time per call, fastest first):",
        "",
    ]
    for group, found in results["peers"].items():
        suffix = " (net of creating the class)" if found["net of creating a class"] else ""
        out += [f"**{group}{suffix}**", "", table(("library and call", "time per call"), [
            (("**" + row["row"] + "**") if row["framework"] else row["row"],
             figure(duration(row["ns"])) if row["ns"] > 0 else "below what the run can resolve")
            for row in found["rows"]
        ]), ""]
    out += [
        "The component registry against the containers a user might pick instead (C++ core):",
        "",
        table(("call", "time", "compared with", "its time", "the call is", "goal"), [
            (row["row"], figure(duration(row["ns"])), row["compared with"], figure(duration(row["other ns"])),
             figure(relative(row["ratio"])), goal(row["goal text"]))
            for row in results["components"]
        ]),
        "",
    ]
    if "registry size" in results:
        sizes = list(results["registry size"][0]["us"]) if results["registry size"] else []
        out += [
            "One operation on registries of growing size (µs per call, medians of rounds; growth: the largest",
            "from one size to the next, ten times larger, as the median of the rounds' ratios):",
            "",
            table(("workload: operation", "core", *(f"{int(size):,}" for size in sizes), "growth", "goal"), [
                (f"{row['workload']}: {row['operation']}", row["core"],
                 *(f"{row['us'][size]:.2f}" for size in sizes), figure(f"x{row['growth']:.2f}"),
                 goal(row["goal text"]))
                for row in results["registry size"]
            ]),
            "",
        ]
    if "imports" in results:
        imports = results["imports"]
        out += [
            "Importing in a fresh interpreter, net of a bare interpreter start (medians of interleaved rounds):",
            "",
            table(("statement", "time", "goal"), [
                (("**" + row["row"] + "**") if row["framework"] else row["row"], figure(f"{row['ms']:.1f} ms"),
                 goal(row.get("goal text", "")))
                for row in imports["rows"]
            ]),
            "",
        ]
    if "memory" in results:
        memory = results["memory"]
        labels = {"registration": "a registered adapter", "cached answer": "a cached answer",
                  "utility": "a utility in a Components", "component adapter": "an adapter in a Components"}
        rows = []
        for kind, label in labels.items():
            for core_name in ("c++", "python"):
                found = memory[core_name][kind]
                resident = "n/a" if found["resident"] is None else figure(f"{found['resident']:.0f} bytes")
                rows.append((label, core_name, figure(f"{found['traced']:.0f} bytes"), resident,
                             f"{found['blocks']:.1f}"))
        out += [
            "Memory per item (bench/memory.py; a cached answer's resident figure says little, see the text):",
            "",
            table(("item", "core", "traced by tracemalloc", "resident set growth", "allocator blocks"), rows),
            "",
        ]
    # The tables above; the others (the core's operations against the plain
    # core, the hierarchies) are in the report make bench prints.
    shown = {"end to end", "peers", "components", "registry size", "imports"}
    here = [goal for goal in results["goals"] if goal["table"] in shown]
    elsewhere = [goal for goal in results["goals"] if goal["table"] not in shown]
    met = sum(goal["met"] for goal in here)
    line = f"Goals met in this run, in the tables above: {met} of {len(here)}."
    if elsewhere:
        met_elsewhere = sum(goal["met"] for goal in elsewhere)
        line += (f" In the tables `make bench` prints that are not shown here (the core's operations against"
                 f" the plain core, building hierarchies): {met_elsewhere} of {len(elsewhere)}.")
    out.append(line)
    return "\n".join(out) + "\n"


def main():
    run_dir, dest = (pathlib.Path(arg) for arg in sys.argv[1:3])
    results = json.loads((run_dir / "results.json").read_text())
    if results.get("profile", "full") != "full":
        sys.exit(f"{run_dir} holds a quick run; the published figures come from a full one: make bench-full")
    dest.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(run_dir / "speedup.svg", dest / "speedup.svg")
    (dest / "bench-results.md").write_text(markdown(results))
    print(f"Wrote {dest / 'speedup.svg'} and {dest / 'bench-results.md'}: commit them.")


if __name__ == "__main__":
    main()
