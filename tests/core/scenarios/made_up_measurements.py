"""Made-up benchmark measurements, as bench/run.py saves them, for the report's
tests: run with the bench folder as its argument, it prints them as JSON."""

import json
import sys

sys.path.insert(0, sys.argv[1])
import run

CPP, OTHER = [100, 200, 90], [700, 1500, 800]
cpp_rows = dict.fromkeys(run.FRAMEWORK_TARGETS, CPP)
cpp_rows.update({row: CPP for row, _, _ in run.COMPONENT_TARGETS})
cpp_rows.update({other: OTHER for _, other, _ in run.COMPONENT_TARGETS if other.strip().startswith("baseline")})
peers = {other: OTHER for _, other, _ in run.COMPONENT_TARGETS if not other.strip().startswith("baseline")}
# Each item's figures are a dict of their own.
memory = {
    key: {"traced": 100, "blocks": 1, "resident": 100}
    for key in ("registration", "cached answer", "utility", "component adapter")
}
groups = {prefix: {row: CPP, "a peer": OTHER} for prefix, row, _, _ in run.PEER_TARGETS}
# Import times in ms, net of a bare start: trel.component 0.75, 1 and 0.875 of pluggy's in the
# three rounds (a median of 0.875: no slower), trel.interface 0.25 to 0.3 (at most half).
imports = {
    "trel: import trel.component": [30.0, 40.0, 35.0],
    "trel: from trel.interface import Interface, implementer": [10.0, 12.0, 11.0],
    "pluggy: import pluggy": [40.0, 40.0, 40.0],
    "dependency-injector: from dependency_injector import containers, providers": [5.0, 5.0, 5.0],
}
print(json.dumps({
    "machine": {"date": "2026-01-01 00:00 UTC", "python": "3.x", "platform": "test", "cpu": "cpu", "cpus": 2},
    "profile": "quick",
    "imports": {"samples": imports, "bare ms": [20.0, 21.0, 22.0], "missing": []},
    "micro": [{"name": case.name, "cpp": CPP, "baselines": {b.label: OTHER for b in case.baselines}}
              for case in run.cases()],
    "noop ns": 30.0,
    "framework": {"samples": {"c++": cpp_rows, "python": dict.fromkeys(cpp_rows, OTHER)},
                  "memory": {"c++": memory, "python": memory}, "peers": peers, "missing": []},
    "peers": {"groups": groups, "missing": []},
    "scale": {core: {"build": {"ladder (levels)": {"40": 10.0}, "chain (interfaces)": {"1000": 500.0}},
                     "hit": {"10": 400.0}} for core in ("c++", "python")},
}))
