"""The benchmark's report from saved measurements: it opens with the verdict against the peers and closes
with every table's goals counted and the missed ones listed, exactly those marked on their rows; the chart
shows the tables' figures, leads with the peers and labels its goals; every ratio says which side is
faster, and tables keep their figures whole. Also the progress a run prints while it measures.

Runs bench/run.py --from on made-up measurements in a fresh interpreter (the
benchmark imports the framework's own declarations). bench/ is not in the
sdist, so these tests run from a checkout only.
"""

import html
import io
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
    assert ">7.5x (goal 10.0x)</text>" in chart and "8.0x" not in chart and "a peer" in chart


def test_chart_leads_with_the_peers_labels_its_goals_and_fits_its_width(report):
    _, out = report
    chart = (out / "speedup.svg").read_text()
    width = int(re.search(r'<svg [^>]*width="(\d+)"', chart).group(1))
    texts = [(float(x), int(size), html.unescape(text))
             for x, size, text in re.findall(r'<text x="([\d.]+)"[^>]* font-size="(\d+)"[^>]*>([^<]*)</text>', chart)]
    words = " ".join(text for _, _, text in texts)
    assert words.index("adapting one object") < words.index("dependency-injection containers") \
        < words.index("importing in a fresh interpreter") < words.index("against the plain-Python core")
    assert "goal: no slower than a peer" in words and "goal: at least 2x slower" not in words
    assert "goal a: no slower than dependency-injector: Singleton provider()" in words
    assert "goal b for import trel.component: no slower than pluggy: import pluggy" in words
    # Narrow enough for a phone once scaled, and no text runs past the edge (a generous glyph width).
    assert width <= 480
    assert max(x + len(text) * size * 0.5 for x, size, text in texts) <= width


def split_report(stdout):
    """The verdict, the tables, the closing count and the goals it lists again."""
    verdict, rest = stdout.split("\nThe tables\n")
    tables, closing = rest.split("\nAll ")
    count, *listed = closing.split("\n\nThis report:")[0].splitlines()
    return verdict, tables, count, listed


def test_check_lists_the_goals_not_met_and_fails(report):
    done, _ = report
    # The made-up run is 7.5x everywhere: short of the 10x and 8x goals, within the 5x ones (the
    # first query after a change), and the chain's 500 ms is over its 100 ms limit.
    assert done.returncode == 1, done.stderr
    listed = "\n".join(split_report(done.stdout)[3])
    assert "adaptation: iface(ob), ob provides it" in listed and "chain (interfaces) 1000" in listed
    assert "mixed workload" in listed and "first query after a change" not in listed
    assert "ladder (levels) 40" not in listed


def test_closing_counts_every_table_and_lists_the_missed_without_check(report):
    _, out = report
    done = subprocess.run(
        [sys.executable, str(BENCH / "run.py"), "--from", str(out / "measurements.json"), "--out", str(out / "again")],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, done.stderr
    _, tables, count, listed = split_report(done.stdout)
    goals = json.loads((out / "again" / "results.json").read_text())["goals"]
    missed = [goal for goal in goals if not goal["met"]]
    # Every table with goals is named and counted, not only the last one printed.
    assert {goal["table"] for goal in goals} == {"operations", "end to end", "components", "peers", "scale", "imports"}
    assert count.startswith("6 tables with goals") and f"{len(goals) - len(missed)} of {len(goals)} goals met" in count
    assert len(listed) == len(missed) == 15
    assert tables.count("Goals met in this table") == 6
    # The report printed is the one written beside the figures.
    assert (out / "again" / "report.txt").read_text() in done.stdout


def test_verdict_opens_the_report_with_each_task_against_the_fastest_peer(report):
    done, _ = report
    verdict = split_report(done.stdout)[0]
    assert done.stdout.index("Verdict") < done.stdout.index("The tables")
    lines = verdict.splitlines()
    # The containers and the imports are tasks of their own; every task shows both times and the ratio.
    for task, ours, peer, ratio in [
        ("adapting one object", "100 ns", "800 ns  a peer", "8.0x faster"),
        ("a singleton from a container", "100 ns", "800 ns  dependency-injector: Singleton provider()",
         "8.0x faster"),
        ("importing trel.component", "35.0 ms  trel: import trel.component",
         "5.0 ms  dependency-injector: from dependency_injector import", "7.0x slower"),
    ]:
        (at,) = [i for i, line in enumerate(lines) if line.strip().startswith(task)]
        assert ratio in lines[at] and ours in lines[at]
        assert peer in lines[at + 1] or peer in lines[at + 2]


def test_import_goals_are_held_against_pluggy(report):
    done, _ = report
    tables = split_report(done.stdout)[1]
    assert "trel: import trel.component   1.14x faster than pluggy: import pluggy (goal: no slower)" in tables
    assert "3.6x faster than pluggy: import pluggy (goal: at least 2x faster)" in tables
    assert "a bare start took 21.0 ms" in tables


def test_each_missed_goal_is_marked_on_its_row(report):
    done, _ = report
    _, body, _, listed = split_report(done.stdout)
    marked = [line for line in body.splitlines() if "MISSED" in line]
    assert len(marked) == len(listed)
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
    body = done.stdout.split("\nAll ")[0]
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


def test_publishing_refuses_a_quick_run(report, tmp_path):
    _, out = report
    done = subprocess.run([sys.executable, str(BENCH / "publish.py"), str(out), str(tmp_path / "docs")],
                          capture_output=True, text=True)
    assert done.returncode == 1 and "make bench-full" in done.stderr
    assert not (tmp_path / "docs" / "speedup.svg").exists()


@pytest.fixture(scope="module")
def progress_module():
    sys.path.insert(0, str(BENCH))
    try:
        import progress as module
    finally:
        sys.path.remove(str(BENCH))
    return module


class FakeClock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def test_progress_names_task_candidate_and_round_and_is_never_silent(progress_module):
    clock, stream = FakeClock(), io.StringIO()
    progress = progress_module.Progress(stream, interval=10, heartbeat=25, clock=clock)
    progress.task("end to end, c++ core")
    clock.now = 3
    progress.update("mixed workload", 2, 7)  # within the interval: not printed
    clock.now = 12
    progress.update("mixed workload", 3, 7)
    clock.now = 36
    progress.tick()  # 24 s of silence: nothing yet
    clock.now = 37.5
    progress.tick()
    assert stream.getvalue().splitlines() == [
        "[0:00] end to end, c++ core",
        "[0:12] end to end, c++ core: mixed workload: round 3 of 7",
        "[0:37] end to end, c++ core: mixed workload: round 3 of 7 (still on it)",
    ]


def test_progress_passes_on_a_scripts_notes_and_its_failure(progress_module):
    stream = io.StringIO()
    progress = progress_module.Progress(stream, interval=0)
    progress.task("peers")
    script = (
        "import sys; sys.path.insert(0, sys.argv[1]); import progress; "
        "progress.note('ovld', 1, 5); print('{}'); sys.stderr.write('a warning\\n')"
    )
    assert progress.run([sys.executable, "-c", script, str(BENCH)], env=None) == "{}\n"
    assert stream.getvalue().splitlines()[-1].endswith("] peers: ovld: round 1 of 5")
    with pytest.raises(subprocess.CalledProcessError) as failed:
        progress.run([sys.executable, "-c", script + "; sys.exit(3)", str(BENCH)], env=None)
    assert failed.value.returncode == 3 and "a warning" in failed.value.stderr
