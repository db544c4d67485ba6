"""Every figure of the guide renders, and the committed file is its current output.

docs/figures/NAME.py writes its files into the folder it is given (`make docs-figures`
gives docs/figures): a figure or table edited in a script but not regenerated, or one
that no longer renders, fails here. A Markdown file a script writes holds tables that a
page quotes: each of them (the blocks between blank lines) must stand in a page word for
word.

The two pictures of the README and of getting-started.md come from the study tools
(`make figures`); they are rendered here with the same commands.
"""
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIGURES = ROOT / "docs" / "figures"
SCRIPTS = sorted(FIGURES.glob("*.py"))
BUILD = pathlib.Path(os.environ.get("BENDOSCOPE_BUILD", ROOT / "build" / "release"))
# The commands of `make figures`, run in a copy of the shipped example.
STUDY_PICTURES = [
    ["bendoscope-curve", "--plot", "{out}/curve.png"],
    [
        "bendoscope-scan",
        "--theory",
        "penning-polder",
        "--radius",
        "1:40:40",
        "--asymmetry",
        "30:89:60",
        "--no-progress",
        "--value",
        "integrated_urad",
        "-o",
        "scan.csv",
        "--plot",
        "{out}/scan.png",
    ],
]


def environment():
    return {
        "MPLBACKEND": "Agg",
        "PATH": os.pathsep.join([str(ROOT / "tools"), "/usr/bin", "/bin"]),
        "PYTHONPATH": str(BUILD / "python"),
        "BENDOSCOPE_BUILD": str(BUILD),
        "PYTHONDONTWRITEBYTECODE": "1",
    }


def differing(fresh_folder):
    """Names of the files rendered into the folder that are missing from docs/figures or differ."""
    made = sorted(p for p in fresh_folder.iterdir() if p.is_file())
    assert made, "the script wrote nothing"
    return [
        p.name for p in made if not (FIGURES / p.name).exists() or p.read_bytes() != (FIGURES / p.name).read_bytes()
    ]


@pytest.mark.parametrize("script", SCRIPTS, ids=[s.stem for s in SCRIPTS])
def test_figure_is_current(script, tmp_path):
    if "import xrt" in script.read_text() and importlib.util.find_spec("xrt") is None:
        if not os.environ.get("BENDOSCOPE_REQUIRE_XRT"):
            pytest.skip("xrt is not installed (make installs it for the tests)")
    subprocess.run([sys.executable, str(script), str(tmp_path)], check=True, env=environment(), timeout=300)
    stale = differing(tmp_path)
    assert not stale, f"stale or missing in docs/figures: {stale}: run make docs-figures"
    pages = [page.read_text(encoding="utf-8") for page in (ROOT / "docs").glob("*.md")]
    for tables in tmp_path.glob("*.md"):
        for table in tables.read_text(encoding="utf-8").strip().split("\n\n"):
            assert any(
                table in page for page in pages
            ), f"{tables.name}: no page quotes this table as the script writes it:\n{table}"


def test_study_pictures_are_current(tmp_path):
    work, out = tmp_path / "work", tmp_path / "out"
    shutil.copytree(ROOT / "examples", work)
    out.mkdir()
    for command in STUDY_PICTURES:
        subprocess.run(
            [part.format(out=out) for part in command],
            cwd=work,
            check=True,
            env=environment(),
            stdout=subprocess.DEVNULL,
            timeout=300,
        )
    stale = differing(out)
    assert not stale, f"stale or missing in docs/figures: {stale}: run make figures"
