"""The benchmark's chart, as plain SVG, drawn from a run's results.

It leads with the peers: each group of the framework against the libraries
a user might pick instead (time per call on the C++ core, the framework's
rows in blue), then getting a singleton from the dependency-injection
containers, then the imports. Last come the end-to-end speedups of the C++
core over the plain-Python core. Every goal is a dashed line with its label
beneath the bars it applies to. The figures are the ones the tables print.

The chart is narrow (``WIDTH``), each label on a line of its own above its
bar, so that a page on a phone, which shows it at about 420 px, still shows
its text at a readable size; labels are wrapped, never clipped.
"""

import textwrap
from xml.sax.saxutils import escape

WIDTH = 480
MARGIN = 10
FIGURE_ROOM = 78  # right of the longest bar, for its figure (more when the figure is longer)
BAR = WIDTH - 2 * MARGIN - FIGURE_ROOM
FONT, SMALL, HEADING, TITLE = 13, 12, 14, 16
BAR_HEIGHT = 11
BLUE, GREY, MUTED, GOAL = "#2f6db5", "#9aa3ad", "#555", "#b3261e"
# One dash pattern per goal of a group, its legend drawn with the same.
DASHES = ("3,2", "1,2", "6,2", "6,2,1,2")


def _duration(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e4:
        return f"{ns / 1e3:.1f} us"
    return f"{ns:.0f} ns"


def _lines(text, size, width=WIDTH - 2 * MARGIN):
    """``text`` wrapped to ``width`` pixels at font ``size`` (an average
    glyph being taken as 0.52 of the size, generous for sans-serif)."""
    return textwrap.wrap(text, max(10, int(width / (size * 0.52))), break_long_words=False) or [""]


class Drawing:
    def __init__(self):
        self.out, self.y = [], 0

    def text(self, text, size=FONT, bold=False, colour=None, x=MARGIN, anchor="start", width=WIDTH - 2 * MARGIN):
        for line in _lines(text, size, width):
            self.y += size + 4
            style = ' font-weight="bold"' if bold else ""
            fill = f' fill="{colour}"' if colour else ""
            self.out.append(f'<text x="{x:.1f}" y="{self.y}" font-size="{size}" text-anchor="{anchor}"{style}{fill}>'
                            f"{escape(line)}</text>")

    def group(self, title, rows, goals, figure, colour_of):
        """A heading, then per row its label and its bar (lengths to scale
        within the group), then the group's goals and their labels. A goal
        of the group is a dashed line across every bar, lettered when the
        group has several, each with a dash of its own; a row's own goal (a fourth item of the row) is a
        dashed mark on its bar alone, named after its figure."""
        self.y += 10
        self.text(title, HEADING, bold=True)
        own = [row[3] if len(row) > 3 else None for row in rows]
        longest = max([row[1] for row in rows] + [goal["at"] for goal in goals] + [g for g in own if g] + [1e-9])
        shown_of = [
            (figure(row[1]) if row[1] > 0 else "below what the run can resolve")
            + (f" (goal {figure(goal)})" if goal else "")
            for row, goal in zip(rows, own)
        ]
        # The bars' full length: short enough that every figure fits beside
        # its bar, or beside the furthest goal mark on its row.
        furthest = [max([row[1], goal or 0] + [g["at"] for g in goals]) for row, goal in zip(rows, own)]
        bar = min([BAR] + [(WIDTH - 2 * MARGIN - 4 - len(shown) * SMALL * 0.55) * longest / end
                           for end, shown in zip(furthest, shown_of) if end > 0])
        letters = [chr(ord("a") + i) if len(goals) > 1 else "" for i in range(len(goals))]
        dashes = [DASHES[i % len(DASHES)] for i in range(len(goals))]
        marks = [(MARGIN + goal["at"] / longest * bar, dash) for goal, dash in zip(goals, dashes)]
        for (label, value, framework, *_), goal, shown in zip(rows, own, shown_of):
            self.text(label, SMALL, colour=None if framework else MUTED)
            top = self.y + 3
            length = max(value, 0) / longest * bar
            self.out.append(f'<rect x="{MARGIN}" y="{top}" width="{max(length, 1):.1f}" '
                            f'height="{BAR_HEIGHT}" fill="{colour_of(framework)}"/>')
            row_marks = list(marks)
            if goal:
                row_marks.append((MARGIN + goal / longest * bar, DASHES[0]))
            for x, dash in row_marks:
                self.out.append(f'<line x1="{x:.1f}" y1="{top - 2}" x2="{x:.1f}" y2="{top + BAR_HEIGHT + 2}" '
                                f'stroke="{GOAL}" stroke-width="1.5" stroke-dasharray="{dash}"/>')
            # The figure goes after the bar, and after any goal mark it would cross.
            x = MARGIN + length + 4
            for mark, _ in sorted(row_marks):
                if x - 3 <= mark <= x + len(shown) * SMALL * 0.6:
                    x = mark + 4
            self.out.append(f'<text x="{x:.1f}" y="{top + BAR_HEIGHT - 1}" '
                            f'font-size="{SMALL}">{escape(shown)}</text>')
            self.y += BAR_HEIGHT + 5
        for goal, letter, dash in zip(goals, letters, dashes):
            mark = self.y + SMALL
            self.out.append(f'<line x1="{MARGIN}" y1="{mark - 4}" x2="{MARGIN + 14}" y2="{mark - 4}" stroke="{GOAL}" '
                            f'stroke-width="1.5" stroke-dasharray="{dash}"/>')
            text = goal["text"].replace("goal", f"goal {letter}", 1) if letter else goal["text"]
            self.text(text, SMALL, colour=GOAL, x=MARGIN + 20, width=WIDTH - 2 * MARGIN - 20)


def peer_groups(results):
    """(title, rows, goals, figure) for each group the chart compares with
    peers: rows are (label, value, is it the framework's), fastest first."""
    groups = []
    for group, found in results["peers"].items():
        suffix = " (net of creating the class)" if found["net of creating a class"] else ""
        rows = [(row["row"], row["ns"], row["framework"]) for row in found["rows"]]
        groups.append((group + suffix, rows, found.get("goals", []), _duration))
    containers = [row for row in results["components"]
                  if row["row"] == "getUtility(iface)" and not row["compared with"].startswith("baseline")]
    if containers:
        rows = [("trel: components getUtility(iface)", containers[0]["ns"], True)]
        rows += [(row["compared with"], row["other ns"], False) for row in containers]
        goals = [row["goal line"] for row in containers if row.get("goal line")]
        groups.append(("getting a registered singleton: the dependency-injection containers",
                       sorted(rows, key=lambda row: row[1]), goals, _duration))
    if "imports" in results:
        found = results["imports"]
        rows = [(row["row"], row["ms"], row["framework"]) for row in found["rows"]]
        groups.append(("importing in a fresh interpreter (net of a bare start)", rows, found.get("goals", []),
                       lambda ms: f"{ms:.1f} ms"))
    return groups


def speedups(results):
    """(title, rows, goals, figure): the end-to-end speedups of the C++ core,
    each row with its own goal, if it has one."""
    rows = [(row["row"], row["speedup"], True, row["goal"]) for row in results["end to end"]]
    return ("end to end through the framework: how many times faster the C++ core is than the plain-Python core",
            rows, [], lambda speedup: f"{speedup:.1f}x")


def write_chart(path, results):
    machine = results["machine"]
    drawing = Drawing()
    drawing.text("trel.interface against what a user might pick instead", TITLE, bold=True)
    drawing.text("time per call on the C++ core, shorter is faster; blue: this framework; "
                 "dashed: a goal", SMALL, colour=MUTED)
    for group in peer_groups(results):
        drawing.group(*group, lambda framework: BLUE if framework else GREY)
    drawing.y += 14
    drawing.text("The C++ core against the plain-Python core", TITLE, bold=True)
    drawing.text("longer is faster; dashed: the row's goal; the per-operation figures are in the text report",
                 SMALL, colour=MUTED)
    drawing.group(*speedups(results), lambda framework: BLUE)
    drawing.y += 8
    run = "a full run" if results.get("profile", "full") == "full" else "a quick run (not the published figures)"
    drawing.text(f"{machine['date']}, {run}, Python {machine['python']}, {machine['cpus']} x {machine['cpu']}",
                 SMALL, colour=MUTED)
    height = drawing.y + 10
    head = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
        f'viewBox="0 0 {WIDTH} {height}" font-family="sans-serif" font-size="{FONT}">',
        f'<rect width="{WIDTH}" height="{height}" fill="white"/>',
    ]
    path.write_text("\n".join([*head, *drawing.out, "</svg>"]) + "\n")
