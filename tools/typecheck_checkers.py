"""Type-checks programs with four checkers and no plugin but mypy's: pyright
(the ``basedpyright`` package, standard mode), pyrefly, ty, and mypy
--strict with ``trel.interface.mypy``.

The programs are ``tests/typing/checkers/*.py``, plus the Python blocks of
the README and of each page under ``docs/`` (one program per page, blocks
in order) and ``examples/*.py``. A line ending in a comment that starts
with ``# error`` marks a misuse: every checker must report an error on each
marked line and on no other line (so an unmarked program must be clean).
An error is what a checker reports at its default severities. ty is set to
accept ``...`` bodies outside protocols and stubs, as the typing docs tell
its users to.

Usage: python tools/typecheck_checkers.py [CHECKER ...]   (default: all four)
"""

from __future__ import annotations

import json
import re
import subprocess
import sys
from collections.abc import Callable
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "tests" / "typing" / "checkers"
BUILD = ROOT / "build" / "typing-checkers"
BIN = Path(sys.executable).parent
# The environment the package is installed in, which the checkers read it from.
VENV = BIN.parent
MARK = re.compile(r"#\s*error\b")

Errors = set[tuple[str, int]]


def blocks_program(page: Path) -> str:
    blocks = re.findall(r"```python\n(.*?)```", page.read_text(), re.S)
    return f'"""The Python blocks of {page.relative_to(ROOT)}, in order."""\n\n' + "\n".join(blocks)


def programs() -> list[Path]:
    """Every program to check, copied or made into the build directory."""
    BUILD.mkdir(parents=True, exist_ok=True)
    for old in BUILD.glob("*.py"):
        old.unlink()
    made: list[Path] = []
    pages = [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]
    for page in pages:
        source = blocks_program(page)
        if "```python" not in page.read_text():
            continue
        name = "page_" + "_".join(page.relative_to(ROOT).with_suffix("").parts).replace("-", "_").lower() + ".py"
        (BUILD / name).write_text(source)
        made.append(BUILD / name)
    for program in [*sorted(CORPUS.glob("*.py")), *sorted((ROOT / "examples").glob("*.py"))]:
        prefix = "example_" if program.parent.name == "examples" else ""
        target = BUILD / (prefix + program.name)
        target.write_text(program.read_text())
        made.append(target)
    return made


def marked(program: Path) -> Errors:
    lines = program.read_text().splitlines()
    return {(program.name, number) for number, line in enumerate(lines, 1) if MARK.search(line)}


def run(command: list[str]) -> str:
    done = subprocess.run(command, cwd=BUILD, capture_output=True, text=True, check=False)
    return done.stdout


def pyright(files: list[Path]) -> Errors:
    (BUILD / "pyrightconfig.json").write_text(
        json.dumps({"typeCheckingMode": "standard", "venvPath": str(VENV.parent), "venv": VENV.name})
    )
    out = run([str(BIN / "basedpyright"), "--outputjson", *(f.name for f in files)])
    found: Errors = set()
    for diagnostic in json.loads(out)["generalDiagnostics"]:
        if diagnostic["severity"] == "error":
            found.add((Path(diagnostic["file"]).name, diagnostic["range"]["start"]["line"] + 1))
    return found


def pyrefly(files: list[Path]) -> Errors:
    (BUILD / "pyrefly.toml").write_text(f'python-interpreter-path = "{sys.executable}"\n')
    out = run([str(BIN / "pyrefly"), "check", "--output-format", "min-text", *(f.name for f in files)])
    return {(Path(m[1]).name, int(m[2])) for m in re.finditer(r"^ERROR (\S+?\.py):(\d+):", out, re.M)}


def ty(files: list[Path]) -> Errors:
    (BUILD / "ty.toml").write_text(
        f'[environment]\npython = "{VENV}"\n\n'
        '[rules]\ninvalid-implicit-return-in-function-with-stub-body = "ignore"\n'
    )
    out = run([str(BIN / "ty"), "check", "--output-format", "concise", *(f.name for f in files)])
    return {(Path(m[1]).name, int(m[2])) for m in re.finditer(r"^(\S+?\.py):(\d+):\d+: error\[", out, re.M)}


def mypy(files: list[Path]) -> Errors:
    # --strict, but for the docs' pages: their short examples leave most
    # functions unannotated, which --strict reports.
    config = BUILD / "mypy.ini"
    pages = ",".join(f.stem for f in files if f.name.startswith("page_docs_"))
    config.write_text(
        f"[mypy]\nstrict = True\nplugins = trel.interface.mypy\ncache_dir = {BUILD / 'mypy-cache'}\n\n"
        f"[mypy-{pages}]\ndisallow_untyped_defs = False\ndisallow_incomplete_defs = False\n"
        "disallow_untyped_calls = False\ncheck_untyped_defs = True\n"
    )
    out = run(
        [sys.executable, "-m", "mypy", "--config-file", str(config), "--no-error-summary", *(f.name for f in files)]
    )
    return {(Path(m[1]).name, int(m[2])) for m in re.finditer(r"^(\S+?\.py):(\d+): error:", out, re.M)}


CHECKERS: dict[str, Callable[[list[Path]], Errors]] = {"pyright": pyright, "pyrefly": pyrefly, "ty": ty, "mypy": mypy}


def main() -> int:
    chosen = sys.argv[1:] or list(CHECKERS)
    files = programs()
    expected: Errors = set().union(*(marked(f) for f in files))
    failed = 0
    for name in chosen:
        found = CHECKERS[name](files)
        missed, stray = sorted(expected - found), sorted(found - expected)
        if missed or stray:
            failed += 1
            print(f"{name}: {len(missed)} marked lines without an error, {len(stray)} errors on unmarked lines")
            for where in missed:
                print(f"  no error at {where[0]}:{where[1]}")
            for where in stray:
                print(f"  error at {where[0]}:{where[1]}")
        else:
            print(f"{name}: {len(files)} programs as marked ({len(expected)} marked lines)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
