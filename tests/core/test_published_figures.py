"""Figures in the README and the docs come from the published benchmark run.

Every measured figure a page states (a time, a size in bytes, a "Nx faster" or
"Nx slower") must appear in docs/_static/bench-results.md, which `make
bench-chart` writes from a run; none is copied by hand.
"""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
PUBLISHED = ROOT / "docs" / "_static" / "bench-results.md"
FIGURE = re.compile(
    r"(?<![\w.])(\d[\d,]*(?:\.\d+)?)[  ]?(ns|µs|us|ms|bytes|KiB|MiB|GiB)\b"
    r"|(?<![\w.])(\d+(?:\.\d+)?)x (faster|slower)\b"
)


def pages():
    return [ROOT / "README.md", *sorted(p for p in (ROOT / "docs").rglob("*.md") if "_static" not in p.parts)]


def figures(text):
    """Each figure as the published tables write it: number and unit, spaced."""
    found = []
    for match in FIGURE.finditer(text):
        if match.group(1):
            found.append(f"{match.group(1)} {match.group(2)}")
        else:
            found.append(f"{match.group(3)}x {match.group(4)}")
    return found


def test_the_pattern_finds_figures():
    assert figures("took 189 ns, then 1.4 us; 447 bytes; 7.6x faster and 1.27x slower") == [
        "189 ns", "1.4 us", "447 bytes", "7.6x faster", "1.27x slower",
    ]


def test_every_figure_on_a_page_is_a_published_one():
    published = PUBLISHED.read_text().replace("\u00a0", " ")
    stray = {
        str(page.relative_to(ROOT)): [f for f in figures(page.read_text()) if f not in published]
        for page in pages()
    }
    assert {page: found for page, found in stray.items() if found} == {}
