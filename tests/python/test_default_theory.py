"""Takagi–Taupin unless a request says otherwise, in the package and both tools; a stored curve
that names no theory stays Penning–Polder."""
import io
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import bendoscope
from study_support import REPO

# Below RMIN: its Penning–Polder curves warn, as the tools' own do not.
pytestmark = pytest.mark.filterwarnings("ignore::bendoscope.PenningPolderWarning")

SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)
SETTING = ["--energy", "50keV", "--radius", "10m", "--asymmetry", "60deg", "--thickness", "1mm", "--points", "21"]


def tool(name, *args, cwd):
    run = subprocess.run(
        [sys.executable, "-m", f"bendoscope.cli.{name}", *SETTING, *args, "-o", "out"],
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert run.returncode == 0, run.stderr
    return run.stdout, (cwd / "out").read_text()


def curve_tool(crystal, folder):
    from bendoscope.cli import curve

    assert "(default: takagi-taupin)" in " ".join(curve.parser().format_help().split())
    stdout, written = tool("curve", cwd=folder)
    assert "\nTakagi-Taupin curve, 21 points" in stdout
    return written.splitlines()[1].split()[-1]  # "#S 1 bendoscope <theory>"


def scan_tool(crystal, folder):
    _, written = tool("scan", "--thickness", "1mm,2mm", cwd=folder)
    return set(pd.read_csv(io.StringIO(written))["theory"])


# Each entry point with no theory named: the theory it computed.
@pytest.mark.parametrize(
    "entry, theory",
    [
        (lambda crystal, _: bendoscope.curve(crystal, SETUP, points=21).theory, "takagi-taupin"),
        (lambda crystal, _: bendoscope.curve(crystal, SETUP, energy_eV=[49990.0, 50010.0]).theory, "takagi-taupin"),
        (
            lambda crystal, _: set(bendoscope.scan(crystal, SETUP, radius_m=[5, 10], points=21)["theory"]),
            {"takagi-taupin"},
        ),
        (
            lambda crystal, _: bendoscope.ReflectivityMap(
                crystal, SETUP, theta_urad=[0.0, 1.0], energy_eV=[49990.0, 50010.0]
            ).theory,
            "takagi-taupin",
        ),
        (curve_tool, "takagi-taupin"),
        (scan_tool, {"takagi-taupin"}),
    ],
    ids=["curve", "energy curve", "scan", "map", "bendoscope-curve", "bendoscope-scan"],
)
def test_takagi_taupin_unless_a_theory_is_named(crystal, tmp_path, entry, theory):
    for name in ("bendoscope.inp", "Si111.crystal"):
        shutil.copy(REPO / "examples" / name, tmp_path / name)
    assert entry(crystal, tmp_path) == theory


def test_a_curve_that_names_no_theory_is_penning_polder(crystal, run_program, tmp_path):
    program = run_program() / "bendoscope.dat"
    for read in (bendoscope.load(program), bendoscope.read_curve_file(program)):
        assert read.theory == "penning-polder" and read.summary().theory == "penning-polder"
    columns = {name: np.zeros(3) for name in bendoscope.Curve.FILE_COLUMNS}
    assert bendoscope.Curve(columns).theory == "penning-polder"
    # A saved curve of a time before curves said their theory: read, and summarized, as Penning–Polder.
    bendoscope.curve(crystal, SETUP, points=21, theory="penning-polder").save(tmp_path / "c.csv")
    text = (tmp_path / "c.csv").read_text()
    assert "# theory: 'penning-polder'\n" in text
    (tmp_path / "old.csv").write_text(text.replace("# theory: 'penning-polder'\n", ""))
    old = bendoscope.load(tmp_path / "old.csv")
    assert "theory" not in old.metadata and old.summary().theory == "penning-polder"


def test_the_compiled_calls_take_every_setting_and_the_export_names_what_they_take(crystal):
    core, defaults = bendoscope._core, bendoscope._core.defaults
    assert (defaults.theory, defaults.attenuation, defaults.holding) == ("takagi-taupin", "total", "free")
    table = np.array([[SETUP.as_dict()[k] for k in bendoscope.scans._BATCH_ORDER]])
    settings = {"points": 21, "threads": defaults.threads, "tolerance": defaults.tolerance, "attenuation": "photo"}
    for theory in defaults.theories:
        assert core.scan(crystal._core, table, theory=theory, **settings)["finished"] == [True]
    for holding in defaults.holdings:
        plate = bendoscope.Plate(holding=holding)
        assert core.scan(crystal._core, table, theory="takagi-taupin", plate=plate, **settings)["finished"] == [True]
    for attenuation in defaults.attenuations:
        arguments = bendoscope.attenuation.attenuation_arguments(crystal, attenuation)
        assert core.scan(crystal._core, table, theory="penning-polder", **{**settings, **arguments})["finished"] == [
            True
        ]
    # A setting left out is refused, not filled in by the binding.
    for left_out in settings:
        with pytest.raises(TypeError):
            core.scan(crystal._core, table, theory="both", **{k: v for k, v in settings.items() if k != left_out})
