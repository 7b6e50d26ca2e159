"""The benchmark's report from saved measurements: the chart shows the table's figures, and --check
lists exactly the goals a run falls short of.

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
MAKE_MEASUREMENTS = """
import json, sys
sys.path.insert(0, sys.argv[1])
import run

CPP, OTHER = [100, 200, 90], [700, 1500, 800]
cpp_rows = {name: CPP for name in run.FRAMEWORK_TARGETS}
cpp_rows.update({row: CPP for row, _, _ in run.COMPONENT_TARGETS})
cpp_rows.update({other: OTHER for _, other, _ in run.COMPONENT_TARGETS if other.strip().startswith("baseline")})
peers = {other: OTHER for _, other, _ in run.COMPONENT_TARGETS if not other.strip().startswith("baseline")}
memory = dict.fromkeys(("registration", "cached answer", "utility", "component adapter"), 100)
groups = {prefix: {row: CPP, "a peer": OTHER} for prefix, row, _, _ in run.PEER_TARGETS}
print(json.dumps({
    "machine": {"date": "2026-01-01 00:00 UTC", "python": "3.x", "platform": "test", "cpu": "cpu", "cpus": 2},
    "micro": [{"name": case.name, "cpp": CPP, "baselines": {b.label: OTHER for b in case.baselines}}
              for case in run.cases()],
    "noop ns": 30.0,
    "framework": {"samples": {"c++": cpp_rows, "python": {name: OTHER for name in cpp_rows}},
                  "memory": {"c++": memory, "python": memory}, "peers": peers, "missing": []},
    "peers": {"groups": groups, "missing": []},
    "scale": {core: {"build": {"ladder (levels)": {"40": 10.0}, "chain (interfaces)": {"1000": 500.0}},
                     "hit": {"10": 400.0}} for core in ("c++", "python")},
}))
"""


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    out = tmp_path_factory.mktemp("bench")
    made = subprocess.run([sys.executable, "-c", MAKE_MEASUREMENTS, str(BENCH)], capture_output=True, text=True)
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
    assert not re.search(r"\b(PASS|MISS|FAIL)\b", done.stdout)


def test_check_lists_the_goals_not_met_and_fails(report):
    done, _ = report
    # The made-up run is 7.5x everywhere: short of the 10x and 8x goals, within the 5x ones (the
    # first query after a change), and the chain's 500 ms is over its 100 ms limit.
    assert done.returncode == 1, done.stderr
    listed = done.stdout.split("goals not met:")[1]
    assert "adaptation: iface(ob), ob provides it" in listed and "chain (interfaces) 1000" in listed
    assert "mixed workload" in listed and "first query after a change" not in listed
    assert "ladder (levels) 40" not in listed
