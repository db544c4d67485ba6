"""The flags of a Penning–Polder curve wherever it appears: the compiled call,
the curve and its summary, the Python warning, a scan's rows, the plot's box."""

import pytest

import bendoscope
from bendoscope import _core
from bendoscope.plotting import summary_lines

# The design trial: Si 111, 50 keV, 1 mm, R 24 m, asymmetry 40 deg; Takagi–Taupin's FWHM is 55 % wider.
DESIGN = bendoscope.Setup(photon_energy_eV=50000, radius_m=24, asymmetry_deg=40, thickness_mm=1)


def test_the_design_setting_is_flagged_everywhere_with_its_figures(crystal):
    with pytest.warns(bendoscope.PenningPolderWarning, match="78.5 µrad") as caught:
        c = bendoscope.curve(crystal, DESIGN, theory="penning-polder")
    flags = dict(c.summary().flags)
    assert c.flags == c.summary().flags and len(caught) == len(flags)
    assert "78.5 µrad" in flags["departs_from_takagi_taupin"]
    assert c.summary().warnings[-len(flags):] == tuple(flags.values())
    assert dict(_core.penning_polder_flags(c.derived._core, c.theta_urad, c.total)) == flags
    assert _core.departure_estimate(c.derived._core)["score"] > 1
    assert "flag: departs from Takagi–Taupin" in summary_lines(c.summary())
    table = bendoscope.scan(crystal, DESIGN, radius_m=[24.0], theory="both", points=401)
    pp, tt = table.iloc[0], table.iloc[1]
    assert "departs_from_takagi_taupin" in pp["flags"].split("; ") and tt["flags"] == ""
    # Takagi–Taupin curves carry none, nor the Penning–Polder radius warning.
    assert bendoscope.curve(crystal, DESIGN, theory="takagi-taupin", points=201).summary().flags == ()


def test_a_flat_plate_and_a_read_curve_file(crystal, run_program):
    with pytest.warns(bendoscope.PenningPolderWarning, match="flat plate"):
        flat = bendoscope.curve(crystal, bendoscope.Setup(radius_m=0, asymmetry_deg=90), theory="penning-polder")
    assert "flat_plate" in dict(flat.summary().flags)
    # A file carries no setup: nothing is judged.
    assert bendoscope.read_curve_file(run_program() / "bendoscope.dat").summary().flags == ()
