"""bendoscope-curve --energy-scan: the library's energy curve, its file and its refusals."""
import shutil
import subprocess
import sys

import pytest
from silx.io.specfile import SpecFile

import bendoscope
from study_support import REPO

SETTING = ["--energy", "50keV", "--radius", "10m", "--asymmetry", "60deg", "--thickness", "1mm"]


def tool(*args, cwd):
    return subprocess.run(
        [sys.executable, "-m", "bendoscope.cli.curve", *args], cwd=cwd, capture_output=True, text=True, timeout=120
    )


@pytest.fixture
def folder(tmp_path):
    for name in ("bendoscope.inp", "Si111.crystal"):
        shutil.copy(REPO / "examples" / name, tmp_path / name)
    return tmp_path


def test_an_energy_scan_writes_and_summarizes_the_librarys_curve(folder, crystal):
    run = tool(
        *SETTING,
        "--energy-scan",
        "--range",
        "49.9keV:50.2keV:301",
        "--theory",
        "takagi-taupin",
        "-o",
        "e.dat",
        cwd=folder,
    )
    assert run.returncode == 0, run.stderr
    setup = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)
    s = bendoscope.curve(crystal, setup, energy_eV=[49900 + i for i in range(301)], theory="takagi-taupin").summary()
    assert f"FWHM        {s.fwhm_eV:.6g} eV" in run.stdout and "curve in energy, 301 energies" in run.stdout
    scan = SpecFile(str(folder / "e.dat"))[0]
    assert scan.labels[:3] == ["energy[eV]", "dE[eV]", "dtheta[urad]"] and scan.data.shape == (10, 301)
    assert scan.labels[-5:] == ["Re(Dh)", "Im(Dh)", "Re(D0)", "Im(D0)", "total"]
    assert "fixed glancing angle" in "\n".join(scan.header)


def test_an_energy_scan_too_coarse_for_its_fringes_says_so(folder):
    thick = ["--energy", "50keV", "--radius", "10m", "--asymmetry", "90deg", "--thickness", "1mm"]
    run = tool(*thick, "--energy-scan", "--points", "401", "-o", "e.dat", cwd=folder)
    assert run.returncode == 0, run.stderr
    assert "  warning     the Takagi-Taupin curve's step, 0.519 eV, is coarser than" in run.stdout
    assert " points from " in run.stdout and "warnings    none" not in run.stdout


def test_an_energy_scan_is_drawn(folder):
    run = tool(
        *SETTING, "--energy-scan", "--range", "49.9keV:50.2keV:101", "--theory", "both", "--plot", "e.svg", cwd=folder
    )
    assert run.returncode == 0, run.stderr
    svg = (folder / "e.svg").read_text()
    assert "energy deviation" in svg and "attenuation total" in svg and "Takagi–Taupin" in svg


@pytest.mark.parametrize(
    "args, message",
    [
        (["--glancing-angle", "2deg"], "--energy-scan"),
        (["--energy-scan", "--range", "50keV"], "MIN:MAX:COUNT"),
    ],
)
def test_refused_combinations(folder, args, message):
    run = tool(*SETTING, *args, cwd=folder)
    assert run.returncode == 2 and message in run.stderr
