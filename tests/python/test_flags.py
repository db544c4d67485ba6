"""The flags of a Penning–Polder curve as the compiled module gives them."""

import bendoscope
from bendoscope import _core


def test_the_issue_design_setting_is_flagged_with_its_figures(crystal):
    # The design trial: Si 111, 50 keV, 1 mm, R 24 m, asymmetry 40 deg; Takagi–Taupin's FWHM is 55 % wider.
    c = bendoscope.curve(crystal, bendoscope.Setup(photon_energy_eV=50000, radius_m=24, asymmetry_deg=40,
                                                   thickness_mm=1))
    flags = dict(_core.penning_polder_flags(c.derived._core, c.theta_urad, c.total))
    assert "departs_from_takagi_taupin" in flags and "78.5 µrad" in flags["departs_from_takagi_taupin"]
    assert _core.departure_estimate(c.derived._core)["score"] > 1
    symmetric = bendoscope.curve(crystal, bendoscope.Setup(radius_m=0, asymmetry_deg=90))
    assert "flat_plate" in dict(_core.penning_polder_flags(symmetric.derived._core, symmetric.theta_urad,
                                                           symmetric.total))
