"""Penning–Polder against Takagi–Taupin: the table of docs/theory-trust.md and its
three overlay plots.

    PYTHONPATH=build/release/python /usr/bin/python3 docs/figures/theory_table.py docs/figures

writes theory_table.md (the two tables the page quotes) and theory_B1.png,
theory_M1p.png, theory_F1.png into the folder given. Each setting is computed in
both theories at the same angles (curve(..., theory="both"): 2001 points over the
union of the two automatic ranges), with the program's photoabsorption alone
(attenuation="photo"), as the maps of the page; the figures are of the total, the
diffracted power fraction that both theories give.

The settings F1, B1 and M1p are the input files of the peer comparison (copied into
theory_inputs/ with their crystal data file); the others are variations of them and
settings of germanium and diamond, whose crystal data files the companion tool wrote
(theory_inputs/README.md has the commands).
"""
import math
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams["svg.hashsalt"] = "bendoscope-guide"

import numpy  # noqa: E402

import bendoscope  # noqa: E402
from bendoscope.files import read_input_file  # noqa: E402
from bendoscope.plotting import plot_curves  # noqa: E402

INPUTS = pathlib.Path(__file__).resolve().parent / "theory_inputs"
PLOTTED = ("B1", "M1p", "F1")
# The peer's own curves (PyTTE 1.0), as the Takagi–Taupin tests hold them.
PEER_CURVES = pathlib.Path(__file__).resolve().parents[2] / "tests" / "takagi_taupin" / "fixtures"
PEER = {"F1": "F1_pytte_flat.txt", "B1": "B1_pytte_anticlastic_free.txt", "M1p": "M1p_pytte_anticlastic_free.txt"}

# name, crystal file, the setting (Setup keywords), or an input file of the peer comparison.
SETTINGS = [
    ("F1", "F1.inp"),
    ("B1", "B1.inp"),
    ("M1p", "M1p.inp"),
    (
        "B1-p",
        (
            "Si111.crystal",
            dict(photon_energy_eV=33169, radius_m=12.98, asymmetry_deg=63.78, thickness_mm=0.7, polarization="p"),
        ),
    ),
    ("S-flat", ("Si111.crystal", dict(photon_energy_eV=33169, radius_m=0, asymmetry_deg=90, thickness_mm=0.7))),
    (
        "S-flat-p",
        (
            "Si111.crystal",
            dict(photon_energy_eV=33169, radius_m=0, asymmetry_deg=90, thickness_mm=0.7, polarization="p"),
        ),
    ),
    ("S-R5", ("Si111.crystal", dict(photon_energy_eV=60000, radius_m=5, asymmetry_deg=60, thickness_mm=1))),
    ("S-R-5", ("Si111.crystal", dict(photon_energy_eV=60000, radius_m=-5, asymmetry_deg=60, thickness_mm=1))),
    ("G-flat", ("Ge111.crystal", dict(photon_energy_eV=60000, radius_m=0, asymmetry_deg=90, thickness_mm=0.5))),
    ("G-R20", ("Ge111.crystal", dict(photon_energy_eV=60000, radius_m=20, asymmetry_deg=70, thickness_mm=0.5))),
    ("G-R20-m", ("Ge111.crystal", dict(photon_energy_eV=60000, radius_m=20, asymmetry_deg=110, thickness_mm=0.5))),
    (
        "G-R20-p",
        (
            "Ge111.crystal",
            dict(photon_energy_eV=60000, radius_m=20, asymmetry_deg=70, thickness_mm=0.5, polarization="p"),
        ),
    ),
    ("D-flat", ("Diamond111.crystal", dict(photon_energy_eV=20000, radius_m=0, asymmetry_deg=90, thickness_mm=0.5))),
    ("D-R4", ("Diamond111.crystal", dict(photon_energy_eV=20000, radius_m=4, asymmetry_deg=60, thickness_mm=0.5))),
    ("D-R4-m", ("Diamond111.crystal", dict(photon_energy_eV=20000, radius_m=4, asymmetry_deg=120, thickness_mm=0.5))),
    (
        "D-R4-p",
        (
            "Diamond111.crystal",
            dict(photon_energy_eV=20000, radius_m=4, asymmetry_deg=60, thickness_mm=0.5, polarization="p"),
        ),
    ),
]
POLARIZATION = {1: "σ", 2: "π", 3: "unpol."}


def setting_of(given):
    """The crystal data file and the Setup of one setting."""
    if isinstance(given, str):
        inp = read_input_file(INPUTS / given)
        return inp.crystal_path, inp.setup()
    crystal_file, keywords = given
    return INPUTS / crystal_file, bendoscope.Setup(**keywords)


def number(value, digits=4):
    if not math.isfinite(value):
        return "—"
    return f"{value:.{digits}g}"


def ratio(tt, pp):
    return number(tt / pp, 3) if math.isfinite(tt) and math.isfinite(pp) and pp != 0 else "—"


def centroid(theta, values):
    return numpy.trapz(theta * values, theta) / numpy.trapz(values, theta)


def compute():
    rows = []
    crystals = {}
    for name, given in SETTINGS:
        path, setup = setting_of(given)
        crystal = crystals.setdefault(path, bendoscope.Crystal(str(path)))
        both = bendoscope.curve(crystal, setup, theory="both", attenuation="photo")
        rows.append((name, path, setup, bendoscope.derive(crystal, setup), both))
    return rows


def markdown(header, lines):
    return "\n".join(["| " + " | ".join(header) + " |", "|" + "---|" * len(header)] + lines)


def settings_table(rows):
    lines = []
    for name, path, setup, d, _ in rows:
        radius = "flat" if d.radius_m >= 1e6 else f"{d.radius_m:.4g}"
        rmin = f"{d.RMIN:.3g}" + (" (> R)" if d.radius_below_rmin else "")
        lines.append(
            f"| {name} | {path.stem} | {setup.photon_energy_eV / 1000:.5g} | {radius} | "
            f"{setup.asymmetry_deg:.5g} | {d.thickness_m * 1000:.3g} | {POLARIZATION[setup.polarization]} | "
            f"{d.BETA:.4g} | {rmin} |"
        )
    return markdown(
        ["setting", "crystal", "E [keV]", "R [m]", "α [°]", "t [mm]", "pol.", "`BETA` [1/m]", "`RMIN` [m]"], lines
    )


def results_table(rows):
    lines = []
    for name, _, _, _, both in rows:
        pp, tt = both.summary()
        if tt.nan_count or pp.nan_count:
            raise SystemExit(f"{name}: {tt.nan_count} Takagi–Taupin and {pp.nan_count} Penning–Polder points are NaN")
        lines.append(
            f"| {name} | {number(pp.peak, 3)} | {number(tt.peak, 3)} | {ratio(tt.peak, pp.peak)} "
            f"| {number(pp.fwhm_urad)} | {number(tt.fwhm_urad)} | {ratio(tt.fwhm_urad, pp.fwhm_urad)} "
            f"| {number(pp.integrated_urad)} | {number(tt.integrated_urad)} "
            f"| {ratio(tt.integrated_urad, pp.integrated_urad)} | {tt.centroid_urad - pp.centroid_urad:+.1f} |"
        )
    return markdown(
        [
            "setting",
            "peak PP",
            "peak TT",
            "TT/PP",
            "FWHM PP [µrad]",
            "FWHM TT [µrad]",
            "TT/PP",
            "integrated PP [µrad]",
            "integrated TT [µrad]",
            "TT/PP",
            "centroid TT − PP [µrad]",
        ],
        lines,
    )


def peer_table(rows):
    """Our Takagi–Taupin curve at the peer's own angles against the peer's curve."""
    lines = []
    for name, path, setup, _, _ in rows:
        if name not in PEER:
            continue
        peer = numpy.loadtxt(PEER_CURVES / PEER[name])
        theta, diffracted = peer[:, 0], peer[:, 1]
        ours = bendoscope.curve(
            bendoscope.Crystal(str(path)), setup, theory="takagi-taupin", theta_urad=theta, attenuation="photo"
        )
        lines.append(
            f"| {name} | {diffracted.max():.4f} | {ours.total.max():.4f} "
            f"| {abs(numpy.trapz(diffracted, theta)):.2f} | {abs(numpy.trapz(ours.total, theta)):.2f} "
            f"| {centroid(theta, diffracted):.1f} | {centroid(theta, ours.total):.1f} |"
        )
    return markdown(
        [
            "setting",
            "peak PyTTE",
            "peak TT",
            "integrated PyTTE [µrad]",
            "integrated TT [µrad]",
            "centroid PyTTE [µrad]",
            "centroid TT [µrad]",
        ],
        lines,
    )


def tables(rows):
    return "\n\n".join([settings_table(rows), results_table(rows), peer_table(rows)]) + "\n"


def main(folder):
    folder = pathlib.Path(folder)
    rows = compute()
    (folder / "theory_table.md").write_text(tables(rows), encoding="utf-8")
    for name, path, setup, d, both in rows:
        if name in PLOTTED:
            plot_curves(list(both), folder / f"theory_{name}.png", title=f"{name}: Penning–Polder and Takagi–Taupin")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent)
