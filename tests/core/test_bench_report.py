"""The benchmark's report from saved measurements: the chart shows the table's figures, missed goals are
marked on their rows and --check lists exactly them, every ratio says which side is faster, and tables
keep their figures whole.

Runs bench/run.py --from on made-up measurements in a fresh interpreter (the
benchmark imports the framework's own declarations). bench/ is not in the
sdist, so these tests run from a checkout only.
"""

import json
import pathlib
import re
import subprocess
import sys

import pytest

BENCH = pathlib.Path(__file__).resolve().parent.parent.parent / "bench"
pytestmark = [
    pytest.mark.isolated,
    pytest.mark.skipif(not (BENCH / "run.py").is_file(), reason="bench/ is not beside the tests"),
]

# Measurements with every row the report reads: the C++ side of each comparison takes CPP ns
# per round, every other side OTHER ns, so every plain-Python speedup is OTHER / CPP.
MAKE_MEASUREMENTS = pathlib.Path(__file__).resolve().parent / "scenarios" / "made_up_measurements.py"


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    out = tmp_path_factory.mktemp("bench")
    made = subprocess.run([sys.executable, str(MAKE_MEASUREMENTS), str(BENCH)], capture_output=True, text=True)
    assert made.returncode == 0, made.stderr
    (out / "measurements.json").write_text(made.stdout)
    done = subprocess.run(
        [sys.executable, str(BENCH / "run.py"), "--from", str(out / "measurements.json"), "--out", str(out), "--check"],
        capture_output=True,
        text=True,
    )
    return done, out


def test_chart_shows_the_tables_figures(report):
    done, out = report
    # The median of the per-round ratios 7, 7.5 and 8.9 is 7.5x; the ratio of the medians would be 8.0x.
    assert re.search(r"adaptation: iface\(ob\), ob provides it .*\| +7\.5x", done.stdout)
    results = json.loads((out / "results.json").read_text())
    assert results["end to end"][0]["speedup"] == 7.5
    chart = (out / "speedup.svg").read_text()
    assert ">7.5x</text>" in chart and "8.0x" not in chart and "a peer" in chart


def test_check_lists_the_goals_not_met_and_fails(report):
    done, _ = report
    # The made-up run is 7.5x everywhere: short of the 10x and 8x goals, within the 5x ones (the
    # first query after a change), and the chain's 500 ms is over its 100 ms limit.
    assert done.returncode == 1, done.stderr
    listed = done.stdout.split("goals not met:")[1]
    assert "adaptation: iface(ob), ob provides it" in listed and "chain (interfaces) 1000" in listed
    assert "mixed workload" in listed and "first query after a change" not in listed
    assert "ladder (levels) 40" not in listed


def test_each_missed_goal_is_marked_on_its_row(report):
    done, _ = report
    body, listed = done.stdout.split("goals not met:")
    marked = [line for line in body.splitlines() if "MISSED" in line]
    assert len(marked) == len(listed.strip().splitlines())
    for row, missed in [
        ("adaptation: iface(ob), ob provides it", True),
        ("first query after a change", False),
        ("chain (interfaces): 1000", True),
        ("ladder (levels): 40", False),
    ]:
        (line,) = [line for line in body.splitlines() if row in line]
        assert ("MISSED" in line) == missed, line


def test_ratios_say_which_side_is_faster(report):
    done, _ = report
    body = done.stdout.split("goals not met:")[0]
    assert "takes" not in body and "ratio |" not in body
    # Every factor in the tables is followed by the direction it goes.
    bare = [m.group() for m in re.finditer(r"\b\d+(\.\d+)?x\b(?! (faster|slower))", body)]
    assert bare == []
    assert "8.0x faster than a peer (goal: no slower)" in body


@pytest.fixture(scope="module")
def report_module():
    sys.path.insert(0, str(BENCH))
    try:
        import report as module
    finally:
        sys.path.remove(str(BENCH))
    return module


@pytest.mark.parametrize(
    "measured_over_other, text",
    [(0.4, "2.5x faster"), (1 / 7.5, "7.5x faster"), (1.27, "1.27x slower"), (2.5, "2.5x slower"), (1.001, "as fast"),
     (0.0, "infinitely faster"), (float("inf"), "infinitely slower")],
)
def test_one_ratio_convention(report_module, measured_over_other, text):
    assert report_module.relative(measured_over_other) == text


def test_tables_wrap_labels_and_keep_figures_whole(report_module, capsys):
    label = "a label long enough that the table cannot hold it on one line " * 3
    report_module.print_table(
        ("operation", "ns/call", "compared with", "C++ is", "goal"),
        [(label, "1234.5 ns", "  baseline: " + label, "7.5x faster", "at least 10x faster: MISSED"),
         ("short", "1.0 ns", "other", "as fast", "")],
        {1},
        wrap=(0, 2),
        width=100,
    )
    lines = capsys.readouterr().out.splitlines()
    assert max(len(line) for line in lines) <= 100
    first = lines[2]
    assert "1234.5 ns" in first and "7.5x faster" in first and "at least 10x faster: MISSED" in first
    cells = [line.split(" | ") for line in lines[2:-1]]
    assert " ".join(cell[0].strip() for cell in cells if cell[0].strip()) == label.strip()
    assert all(cell[2].startswith("    ") for cell in cells[1:])  # continuation lines of an indented label
    assert lines[-1].split(" | ")[:2] == ["short".ljust(len(cells[0][0])), "1.0 ns".rjust(len(cells[0][1]))]


def test_published_tables_keep_figures_whole_and_mark_missed_goals(report):
    _, out = report
    sys.path.insert(0, str(BENCH))
    try:
        import publish
    finally:
        sys.path.remove(str(BENCH))
    page = publish.markdown(json.loads((out / "results.json").read_text()))
    (row,) = [line for line in page.splitlines() if line.startswith("| adaptation: iface(ob)")]
    goal = "at least 10x faster: **MISSED**".replace(" ", "\u00a0")
    assert f"| 100\u00a0ns | 800\u00a0ns | 7.5x\u00a0faster | {goal} |" in row
    assert "| ratio |" not in page and "| the call is | goal |" in page


def _sized(by_size):
    """Registry-size measurements of one operation: its samples per size, round by round."""
    return {
        "ops": {"w": {"op": {size: sorted(samples)[len(samples) // 2] for size, samples in by_size.items()}}},
        "rounds": {"w": {"op": by_size}},
    }


@pytest.mark.parametrize(
    "measured, sizes, growth",
    [
        # A slow stretch covers 10,000 in the second round and both sizes in the third: the rounds'
        # ratios are 1.1, 3.3 and 1.1, where the ratio of the medians would be 3.3.
        (_sized({"1000": [1.0, 1.0, 3.0], "10000": [1.1, 3.3, 3.3]}), ["1000", "10000"], 1.1),
        # Three sizes: the larger of the two steps.
        (_sized({"1": [1.0, 1.0, 1.0], "10": [1.1, 1.1, 1.2], "100": [1.5, 1.5, 1.2]}), ["1", "10", "100"], 1.5 / 1.1),
        # Measurements saved before the rounds were kept: the ratio of the medians.
        ({"ops": {"w": {"op": {"1000": 2.0, "10000": 2.5}}}}, ["1000", "10000"], 1.25),
    ],
)
def test_registry_size_growth_is_the_median_of_the_rounds_ratios(report_module, measured, sizes, growth):
    assert report_module.size_growth(measured, "w", "op", sizes) == pytest.approx(growth)
