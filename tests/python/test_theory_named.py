"""Every summary and figure names its theory."""

import matplotlib

matplotlib.use("Agg")

import pytest

import bendoscope
from bendoscope.plotting import curve_file_figure, plot_scan

# Below RMIN: its Penning–Polder curves warn, as the tools' own do not.
pytestmark = pytest.mark.filterwarnings("ignore::bendoscope.PenningPolderWarning")

SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)


def _svg(figure, tmp_path):
    figure.savefig(tmp_path / "f.svg")
    return (tmp_path / "f.svg").read_text()


# Texts that name their theory; the figures' through the text matplotlib keeps in each SVG.
@pytest.mark.parametrize(
    "text, name",
    [
        (
            lambda c, _: str(bendoscope.curve(c, SETUP, points=21, theory="takagi-taupin").summary()),
            "Takagi-Taupin summary of total:",
        ),
        (
            lambda c, _: str(bendoscope.curve(c, SETUP, points=21, theory="penning-polder").summary("c2")),
            "Penning-Polder summary of c2:",
        ),
        (
            lambda c, _: str(bendoscope.curve(c, SETUP, energy_eV="auto", points=21, theory="takagi-taupin").summary()),
            "Takagi-Taupin summary in energy:",
        ),
        (
            lambda c, _: str(
                bendoscope.curve(c, SETUP, energy_eV="auto", points=21, theory="penning-polder").summary()
            ),
            "Penning-Polder summary in energy:",
        ),
        (
            lambda c, tmp: _svg(curve_file_figure(bendoscope.curve(c, SETUP, points=21, theory="penning-polder")), tmp),
            "Penning–Polder total (Reflectivity + c2 + c3 + c4)",
        ),
        (
            lambda c, tmp: plot_scan(
                bendoscope.scan(c, SETUP, radius_m=[5, 10], asymmetry_deg=[50, 60], points=21, theory="takagi-taupin"),
                tmp / "map.svg",
            )
            and (tmp / "map.svg").read_text(),
            "<!-- Takagi–Taupin -->",
        ),
    ],
    ids=[
        "summary",
        "Penning-Polder summary",
        "energy summary",
        "Penning-Polder energy summary",
        "bendoscope-plot's figure",
        "a heat map of one theory",
    ],
)
def test_each_summary_and_figure_names_its_theory(crystal, tmp_path, text, name):
    assert name in text(crystal, tmp_path)
