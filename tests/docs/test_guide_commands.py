"""Every command quoted in the guide runs, and prints what the guide says it prints.

Code blocks of docs/*.md, by info string:
  ```sh            run with bash in the page's scratch folder; it must end with status 0
  ```sh no-run     not run (so is any block right after a <!-- not run ... --> comment)
  ```output        what the sh block just before it prints (standard output and error);
                   trailing blanks are ignored, a line "..." stands for any lines, and
                   "..." inside a line for any text
  anything else    not a command (text, formulas, ...)
A shell block with another info string (bash, console, shell) is an error, so that no
command slips through unchecked.

Each page gets one scratch copy of examples/; its blocks run in page order, each from
the folder's top, with the built programs first on PATH (BENDOSCOPE_BUILD, default
build/release), then the study tools of tools/, and the build's Python package on
PYTHONPATH. Blocks that call bendoscope-crystal are skipped, and said so, when the
tool was not built (it needs libxrl-dev), and so are blocks that import xrt when it
is not installed, unless BENDOSCOPE_REQUIRE_XRT asks for them (make sets it).
"""
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
BUILD = pathlib.Path(os.environ.get("BENDOSCOPE_BUILD", ROOT / "build" / "release"))
PROGRAMS = [BUILD / "src" / "run", BUILD / "tools"]
STUDY_TOOLS = ROOT / "tools"  # bendoscope-curve, -scan, -plot: scripts that run the package of BUILD
SHELL_WORDS = {"sh", "bash", "shell", "console", "zsh"}
FENCE = re.compile(r"^```(.*)$")
NOT_RUN = re.compile(r"^<!--\s*not run\b")


class Block:
    def __init__(self, page, line, info, text, not_run):
        self.page, self.line, self.text = page, line, text
        words = info.split()
        self.kind = words[0] if words else ""
        self.no_run = not_run or "no-run" in words[1:]
        self.output = None

    def where(self):
        return f"{self.page.name}:{self.line}"


def blocks_of(page):
    """Fenced blocks of a page, each sh block with the output block that follows it."""
    lines = page.read_text(encoding="utf-8").splitlines()
    found, i, last_prose = [], 0, ""
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].strip():
                last_prose = lines[i]
            i += 1
            continue
        start, body = i + 1, []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise AssertionError(f"{page.name}:{start}: code block never closed")
        found.append(Block(page, start, m.group(1).strip(), "\n".join(body) + "\n", bool(NOT_RUN.match(last_prose))))
        last_prose = ""
        i += 1
    paired = []
    for block in found:
        if block.kind == "output":
            if not paired or paired[-1].kind != "sh" or paired[-1].output is not None:
                raise AssertionError(f"{block.where()}: an output block must follow a sh block")
            paired[-1].output = block.text
        else:
            paired.append(block)
    return paired


def line_pattern(expected):
    return re.compile(".*".join(re.escape(part) for part in expected.split("...")) + r"\Z")


def matches(expected_lines, actual_lines):
    """Line-by-line match with "..." wildcards (a line of its own: any number of lines)."""
    if not expected_lines:
        return not actual_lines
    head, rest = expected_lines[0], expected_lines[1:]
    if head == "...":
        return any(matches(rest, actual_lines[k:]) for k in range(len(actual_lines) + 1))
    return bool(actual_lines) and bool(line_pattern(head).match(actual_lines[0])) and matches(rest, actual_lines[1:])


def clean(text):
    lines = [line.rstrip() for line in text.splitlines()]
    while lines and not lines[-1]:
        lines.pop()
    return lines


PAGES = sorted(DOCS.glob("*.md"))


@pytest.fixture(scope="module")
def environment():
    missing = [p for p in (PROGRAMS[0] / "bendoscope",) if not p.exists()]
    if missing:
        pytest.fail(f"build the programs first (make build): {missing[0]} is missing")
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([str(p) for p in PROGRAMS] + [str(STUDY_TOOLS), env.get("PATH", "")])
    env["PYTHONPATH"] = os.pathsep.join(
        [str(BUILD / "python")] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else [])
    )
    env["BENDOSCOPE_BUILD"] = str(BUILD)
    env["LC_ALL"] = "C"
    env["MPLBACKEND"] = "Agg"
    return env


@pytest.mark.parametrize("page", PAGES, ids=[p.name for p in PAGES])
def test_commands_of_page(page, environment, tmp_path):
    scratch = tmp_path / "examples"
    shutil.copytree(ROOT / "examples", scratch)
    failures, skipped = [], []
    tool_built = (PROGRAMS[1] / "bendoscope-crystal").exists()
    xrt_there = importlib.util.find_spec("xrt") is not None or os.environ.get("BENDOSCOPE_REQUIRE_XRT")
    for block in blocks_of(page):
        if block.kind in SHELL_WORDS - {"sh"}:
            failures.append(f"{block.where()}: use ```sh (or ```sh no-run) for commands, not ```{block.kind}")
            continue
        if block.kind != "sh" or block.no_run:
            continue
        if not tool_built and "bendoscope-crystal" in block.text:
            skipped.append(block.where())  # the companion tool is built only with libxrl-dev
            continue
        if not xrt_there and "import xrt" in block.text:
            skipped.append(block.where())  # xrt, optional, is installed by make for the tests
            continue
        run = subprocess.run(
            ["bash", "-o", "pipefail", "-c", block.text],
            cwd=scratch,
            env=environment,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
            timeout=120,
        )
        if run.returncode != 0:
            failures.append(f"{block.where()}: ended with status {run.returncode}:\n{run.stdout}")
        elif block.output is not None and not matches(clean(block.output), clean(run.stdout)):
            failures.append(f"{block.where()}: printed\n{run.stdout}\ninstead of\n{block.output}")
    assert not failures, "\n\n".join(failures)
    if skipped:
        pytest.skip("bendoscope-crystal is not built or xrt is not installed: not run " + ", ".join(skipped))


def test_matcher():
    assert matches(["a", "...", "d"], ["a", "b", "c", "d"])
    assert matches(["a", "...", "b"], ["a", "b"])
    assert matches(["At line ... of file x"], ["At line 12 of file x"])
    assert not matches(["a", "b"], ["a", "b", "c"])
    assert not matches(["a...z"], ["abc"])
