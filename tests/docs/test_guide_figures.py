"""Every figure script of the guide renders, and the committed figure is its current output.

docs/figures/NAME.py writes docs/figures/NAME.svg (`make docs-figures`); a figure edited in
the script but not regenerated, or one that no longer renders, fails here.
"""
import pathlib
import subprocess
import sys

import pytest

FIGURES = pathlib.Path(__file__).resolve().parents[2] / "docs" / "figures"
SCRIPTS = sorted(FIGURES.glob("*.py"))


@pytest.mark.parametrize("script", SCRIPTS, ids=[s.stem for s in SCRIPTS])
def test_figure_is_current(script, tmp_path):
    fresh = tmp_path / (script.stem + ".svg")
    subprocess.run([sys.executable, str(script), str(fresh)], check=True, env={"MPLBACKEND": "Agg", "PATH": "/usr/bin:/bin"})
    committed = script.with_suffix(".svg")
    assert committed.exists(), f"{committed.name} is missing: run make docs-figures"
    assert fresh.read_bytes() == committed.read_bytes(), f"{committed.name} is stale: run make docs-figures"
