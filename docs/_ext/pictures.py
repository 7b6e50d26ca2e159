"""The ``generated-graph`` directive: a picture the library draws from a page's own examples.

Its argument is a Python expression giving Graphviz DOT text, such as
``hierarchy_dot(IReport, implementations=[Report])``. The directive runs the
page's ```python blocks that come before it, in order, in a fresh namespace
(what they print is discarded), evaluates the expression there, and draws
the graph as inline SVG. So the picture always shows what the page's code
defines.

The drawing is done here, not by Graphviz, so that building the docs needs
no system package. It reads the part of DOT that ``hierarchy_dot`` writes
(quoted node ids, ``shape=box``, ``tooltip``, edges with ``style=bold`` or
``style=dashed``, ``rankdir=BT``) and lays the graph out in layers: a node
with no outgoing edge on the top row, every other one a row below the
lowest node it points to, each row ordered by where its targets are.

Options: ``alt`` (the text in place of the picture) and ``caption``.
"""

from __future__ import annotations

import contextlib
import html
import io
import pathlib
import re
from collections.abc import Callable
from typing import Any, ClassVar

from docutils import nodes
from docutils.parsers.rst import directives
from sphinx.application import Sphinx
from sphinx.errors import ExtensionError
from sphinx.util.docutils import SphinxDirective

PYTHON_BLOCK = re.compile(r"^```python\n(.*?)^```\n", re.S | re.M)

_QUOTED = r'"((?:[^"\\]|\\.)*)"'
_NODE = re.compile(rf"^\s*{_QUOTED}\s*(?:\[(.*)\])?\s*;\s*$")
_EDGE = re.compile(rf"^\s*{_QUOTED}\s*->\s*{_QUOTED}\s*(?:\[(.*)\])?\s*;\s*$")
# The graph's settings, which the layout does not need, and its end.
_SETTING = re.compile(r"^\s*(rankdir\s*=\s*BT\s*;|node\s*\[.*\]\s*;|\}|)\s*$")
_ATTRIBUTE = re.compile(rf"(\w+)\s*=\s*(?:{_QUOTED}|([\w.]+))")

# Sizes in pixels: text of FONT px, CHAR px wide on average.
FONT, CHAR, HEIGHT, GAP, ROW, MARGIN = 14, 7.6, 36, 24, 80, 8


def _unquote(text: str) -> str:
    return re.sub(r"\\(.)", r"\1", text)


def _attributes(text: str | None) -> dict[str, str]:
    return {m.group(1): _unquote(m.group(2)) if m.group(2) is not None else m.group(3)
            for m in _ATTRIBUTE.finditer(text or "")}


def parse_dot(dot: str) -> tuple[dict[str, dict[str, str]], list[tuple[str, str, dict[str, str]]]]:
    """The nodes (id -> attributes) and edges (from, to, attributes) of DOT text
    as ``hierarchy_dot`` writes it."""
    found: dict[str, dict[str, str]] = {}
    edges: list[tuple[str, str, dict[str, str]]] = []
    for line in dot.splitlines()[1:]:
        edge = _EDGE.match(line)
        if edge:
            start, end = _unquote(edge.group(1)), _unquote(edge.group(2))
            found.setdefault(start, {})
            found.setdefault(end, {})
            edges.append((start, end, _attributes(edge.group(3))))
            continue
        node = _NODE.match(line)
        if node:
            found.setdefault(_unquote(node.group(1)), {}).update(_attributes(node.group(2)))
        elif not _SETTING.match(line):
            # Loud, so that a change in what hierarchy_dot writes cannot
            # quietly drop part of the picture.
            raise ExtensionError(f"generated-graph: cannot draw the DOT line {line.strip()!r}")
    return found, edges


def _clip(cx: float, cy: float, half: float, box: bool, towards: tuple[float, float]) -> tuple[float, float]:
    """Where the line from a node's centre towards a point leaves its shape."""
    dx, dy = towards[0] - cx, towards[1] - cy
    if dx == 0 and dy == 0:
        return cx, cy
    if box:
        scale = min(half / abs(dx) if dx else float("inf"), (HEIGHT / 2) / abs(dy) if dy else float("inf"))
    else:
        scale = 1 / ((dx / half) ** 2 + (dy / (HEIGHT / 2)) ** 2) ** 0.5
    return cx + dx * scale, cy + dy * scale


def draw_svg(dot: str, alt: str) -> str:
    """The graph of ``dot`` as an SVG element, edges pointing up."""
    graph, edges = parse_dot(dot)
    targets: dict[str, list[str]] = {name: [] for name in graph}
    for start, end, _ in edges:
        targets[start].append(end)
    rank: dict[str, int] = {}

    def rank_of(name: str, seen: frozenset[str] = frozenset()) -> int:
        if name not in rank:
            above = [rank_of(t, seen | {name}) for t in targets[name] if t not in seen]
            rank[name] = 1 + max(above) if above else 0
        return rank[name]

    for name in graph:
        rank_of(name)
    # An edge that spans several rows passes through a point of its own in
    # each row between, laid out as a thin node, so that it goes around the
    # nodes of those rows instead of through them.
    width = {name: max(len(name) * CHAR + 32, 60) for name in graph}
    up: dict[str, list[str]] = {name: [] for name in graph}  # neighbours a row above
    routes: list[tuple[list[str], dict[str, str]]] = []
    for number, (start, end, attributes) in enumerate(edges):
        route = [start]
        for row in range(rank[start] - 1, rank[end], -1):
            point = f"\0{number}.{row}"
            rank[point], width[point], up[point] = row, 8, []
            route.append(point)
        route.append(end)
        for lower, upper in zip(route, route[1:]):
            up[lower].append(upper)
        routes.append((route, attributes))
    rows: list[list[str]] = [[] for _ in range(max(rank.values()) + 1)]
    for name in rank:
        rows[rank[name]].append(name)
    x: dict[str, float] = {}

    def place(row: list[str]) -> None:
        at = 0.0
        for name in row:
            x[name] = at + width[name] / 2
            at += width[name] + GAP

    def centre(name: str) -> float:
        placed = [x[t] for t in up[name] if t in x]
        return sum(placed) / len(placed) if placed else 0.0

    place(rows[0])
    for row in rows[1:]:
        # Each row in the order of the middles of what it points to; ties
        # keep the DOT text's order.
        row.sort(key=centre)
        place(row)
    total = max(sum(width[n] for n in row) + GAP * (len(row) - 1) for row in rows)
    for row in rows:  # each row centred
        used = sum(width[n] for n in row) + GAP * (len(row) - 1)
        for name in row:
            x[name] += (total - used) / 2 + MARGIN
    y = {name: MARGIN + HEIGHT / 2 + rank[name] * ROW for name in rank}
    view_width, view_height = total + 2 * MARGIN, MARGIN * 2 + HEIGHT + ROW * (len(rows) - 1)
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" class="generated-graph" role="img"'
        f' aria-label="{html.escape(alt)}" viewBox="0 0 {view_width:.0f} {view_height:.0f}"'
        f' width="{view_width:.0f}" style="max-width: 100%; height: auto"'
        f' font-family="Helvetica, Arial, sans-serif" font-size="{FONT}">',
        '<defs><marker id="generated-graph-arrow" viewBox="0 0 10 10" refX="10" refY="5"'
        ' markerUnits="userSpaceOnUse" markerWidth="9" markerHeight="9" orient="auto">'
        '<path d="M0,0 L10,5 L0,10 z" fill="currentColor"/></marker></defs>',
    ]
    for route, attributes in routes:
        style = attributes.get("style", "")
        stroke = ' stroke-width="2"' if style == "bold" else ' stroke-dasharray="5,4"' if style == "dashed" else ""
        points = [(x[name], y[name]) for name in route]
        first, last = route[0], route[-1]
        points[0] = _clip(*points[0], width[first] / 2, graph[first].get("shape") == "box", points[1])
        points[-1] = _clip(*points[-1], width[last] / 2, graph[last].get("shape") == "box", points[-2])
        path = " ".join(f"{px:.1f},{py:.1f}" for px, py in points)
        parts.append(
            f'<polyline points="{path}" fill="none" stroke="currentColor"{stroke}'
            ' marker-end="url(#generated-graph-arrow)"/>'
        )
    for name, attributes in graph.items():
        cx, cy, half = x[name], y[name], width[name] / 2
        tip = html.escape(attributes.get("tooltip", name))
        if attributes.get("shape") == "box":
            shape = f'<rect x="{cx - half:.1f}" y="{cy - HEIGHT / 2:.1f}" width="{width[name]:.1f}" height="{HEIGHT}"'
        else:
            shape = f'<ellipse cx="{cx:.1f}" cy="{cy:.1f}" rx="{half:.1f}" ry="{HEIGHT / 2}"'
        parts.append(
            f"<g><title>{tip}</title>{shape} fill=\"var(--color-background-primary, white)\""
            f' stroke="currentColor"/><text x="{cx:.1f}" y="{cy + FONT * 0.35:.1f}" text-anchor="middle"'
            f' fill="currentColor">{html.escape(name)}</text></g>'
        )
    parts.append("</svg>")
    return "".join(parts)


class GeneratedGraph(SphinxDirective):
    required_arguments = 1
    final_argument_whitespace = True
    option_spec: ClassVar[dict[str, Callable[[str], Any]]] = {
        "alt": directives.unchanged,
        "caption": directives.unchanged,
    }

    def run(self) -> list[nodes.Node]:
        expression = self.arguments[0]
        source = pathlib.Path(self.state.document.current_source or "").read_text()
        at = source.find("```{generated-graph} " + expression)
        if at < 0:
            raise ExtensionError(f"generated-graph: cannot find the directive for {expression!r} in its page")
        namespace: dict[str, Any] = {"__name__": "__main__"}
        with contextlib.redirect_stdout(io.StringIO()):
            for block in PYTHON_BLOCK.finditer(source[:at]):
                exec(compile(block.group(1), self.state.document.current_source or "<page>", "exec"), namespace)
            dot = eval(expression, namespace)
        if not isinstance(dot, str) or not dot.lstrip().startswith(("digraph", "graph")):
            raise ExtensionError(f"generated-graph: {expression!r} gave no DOT text")
        picture = nodes.raw("", draw_svg(dot, self.options.get("alt", expression)), format="html")
        figure = nodes.figure("", picture, classes=["generated-graph"])
        if "caption" in self.options:
            figure += nodes.caption("", self.options["caption"])
        self.add_name(figure)
        return [figure]


def setup(app: Sphinx) -> dict[str, Any]:
    app.add_directive("generated-graph", GeneratedGraph)
    return {"parallel_read_safe": True}
