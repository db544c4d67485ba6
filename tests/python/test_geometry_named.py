"""Every layer a setting flows through names its geometry, Laue or Bragg; the Penning–Polder
theory, of Laue plates, refuses a Bragg case in the package and in the tools."""

import subprocess

import matplotlib
import numpy as np
import pandas as pd
import pytest

import bendoscope
from bendoscope.plotting import curve_figure, plot_scan
from study_support import REPO

matplotlib.use("Agg")

LAUE = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)
# Si 111 at 20 keV, θB = 5.67°: a symmetric Bragg case.
BRAGG = bendoscope.Setup(photon_energy_eV=20000, radius_m=2, asymmetry_deg=180, thickness_mm=0.3)
SETUPS = {"Laue": LAUE, "Bragg": BRAGG}


def _curve(crystal, setup, **options):
    return bendoscope.curve(crystal, setup, points=101, theory="takagi-taupin", **options)


def _svg_title(figure, tmp_path):
    figure.savefig(tmp_path / "f.svg")
    return (tmp_path / "f.svg").read_text()


def _saved(crystal, setup, tmp_path, name):
    path = tmp_path / name
    _curve(crystal, setup).save(path)
    return bendoscope.load(path)


def _tool(name, *args, cwd, crystal=True):
    run = subprocess.run(
        [str(REPO / "tools" / f"bendoscope-{name}"), *args]
        + (["--crystal", str(REPO / "examples" / "Si111.crystal")] if crystal else []),
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert run.returncode == 0, run.stderr
    return run


def _setting_args(setup):
    return [
        "--energy",
        f"{setup.photon_energy_eV:g}eV",
        "--radius",
        f"{setup.radius_m:g}m",
        "--asymmetry",
        f"{setup.asymmetry_deg:g}deg",
        "--thickness",
        f"{setup.thickness_mm:g}mm",
    ]


def _scan(crystal, setup, **options):
    return bendoscope.scan(crystal, setup, radius_m=[setup.radius_m, 2 * setup.radius_m], points=51, **options)


def _scan_tool_rows(setup, folder):
    args = _setting_args(setup)
    args[args.index("--radius") + 1] += f",{2 * setup.radius_m:g}m"  # the scan's axis
    _tool("scan", *args, "--points", "51", "--no-progress", "-o", "s.csv", cwd=folder)
    return pd.read_csv(folder / "s.csv")


def _band(setup):
    return np.linspace(setup.photon_energy_eV - 1, setup.photon_energy_eV + 1, 3)


def _lines(text):
    return text.splitlines()


# Each layer, and how it names the geometry `g`: a value, a line of a text, a column, a title.
LAYERS = {
    "derived": lambda c, s, tmp, g: bendoscope.derive(c, s).geometry == g,
    "summary": lambda c, s, tmp, g: _curve(c, s).summary().geometry == g
    and f"  geometry         {g}" in _lines(str(_curve(c, s).summary())),
    "energy summary": lambda c, s, tmp, g: f"  geometry    {g}"
    in _lines(str(_curve(c, s, energy_eV="auto").summary())),
    "scan rows": lambda c, s, tmp, g: list(_scan(c, s, theory="takagi-taupin").geometry) == [g, g],
    ".h5": lambda c, s, tmp, g: _saved(c, s, tmp, "c.h5").summary().geometry == g,
    ".csv": lambda c, s, tmp, g: _saved(c, s, tmp, "c.csv").summary().geometry == g,
    ".dat": lambda c, s, tmp, g: _saved(c, s, tmp, "c.dat").summary().geometry == g,
    "curve figure title": lambda c, s, tmp, g: f"deg ({g}), t = " in _svg_title(curve_figure(_curve(c, s)), tmp),
    "scan figure title": lambda c, s, tmp, g: plot_scan(_scan(c, s), tmp / "s.svg")
    and f", {g}" in (tmp / "s.svg").read_text(),
    "curve tool": lambda c, s, tmp, g: f"  geometry    {g}"
    in _lines(_tool("curve", *_setting_args(s), "--points", "101", cwd=tmp).stdout),
    "scan tool": lambda c, s, tmp, g: list(_scan_tool_rows(s, tmp).geometry) == [g, g],
    "plot tool": lambda c, s, tmp, g: _saved(c, s, tmp, "c.dat")
    and _tool("plot", "c.dat", "-o", "p.svg", cwd=tmp, crystal=False)
    and f"<!-- {g} -->" in (tmp / "p.svg").read_text(),
    "map": lambda c, s, tmp, g: f", {g}, "
    in repr(bendoscope.ReflectivityMap(c, s, theta_urad=np.linspace(-50, 50, 11), energy_eV=_band(s), threads=2)),
}


@pytest.mark.parametrize("geometry", list(SETUPS))
@pytest.mark.parametrize("layer", list(LAYERS))
def test_each_layer_names_the_geometry(crystal, tmp_path, layer, geometry):
    assert LAYERS[layer](crystal, SETUPS[geometry], tmp_path, geometry)


REFUSAL = bendoscope.errors.SetupError


@pytest.mark.parametrize("theory", ["penning-polder", "both"])
def test_the_penning_polder_theory_refuses_a_bragg_case(crystal, tmp_path, theory):
    assert bendoscope.derive(crystal, BRAGG).geometry == "Bragg"
    with pytest.raises(REFUSAL, match="^the Penning–Polder theory is of Laue plates") as e:
        bendoscope.curve(crystal, BRAGG, points=101, theory=theory)
    rows = bendoscope.scan(crystal, BRAGG, asymmetry_deg=[60, 180], points=51, theory=theory)
    assert list(rows.geometry) == (["Laue", "Laue", "Bragg", "Bragg"] if theory == "both" else ["Laue", "Bragg"])
    assert rows.error.iloc[-1] == e.value.message and rows.error.iloc[0] is None
    run = subprocess.run(
        [str(REPO / "tools" / "bendoscope-curve"), *_setting_args(BRAGG), "--theory", theory]
        + ["--crystal", str(REPO / "examples" / "Si111.crystal")],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert (run.returncode, run.stderr) == (1, f"bendoscope-curve: {e.value.message}\n")
