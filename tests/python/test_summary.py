"""Summaries of computed curves and of curves read back from the program's file."""

import math

import numpy as np
import pytest

import bendoscope


def test_a_computed_curve_and_the_programs_file_agree(crystal, run_program):
    setup = bendoscope.Setup()
    computed = bendoscope.curve(
        crystal, setup, y=np.arange(401) * 0.10000000149011612 - 15.0, attenuation="photo", theory="penning-polder"
    )
    read = bendoscope.read_curve_file(run_program() / "bendoscope.dat")
    for column in ("total", "reflectivity", "c2", "c3", "c4"):
        a, b = computed.summary(column), read.summary(column)
        assert a.column == column
        for name in ("peak", "peak_theta_urad", "fwhm_urad", "integrated_urad", "centroid_urad"):
            assert getattr(a, name) == pytest.approx(getattr(b, name), rel=1e-5, abs=1e-9), (column, name)
    # A file carries no setup: no bandwidth, and the radius is not judged.
    s = read.summary()
    assert math.isnan(s.bandwidth_eV) and s.radius_below_rmin is None
    assert s.attenuation == computed.summary().attenuation == "photo"  # the program's
    t = computed.summary()
    d = computed.derived
    assert t.bandwidth_eV == pytest.approx(setup.photon_energy_eV * t.fwhm_urad * 1e-6 / math.tan(d.TETAB))
    assert t.radius_below_rmin is False


def test_the_flags_of_a_cut_curve_and_of_a_small_radius(crystal):
    d = bendoscope.derive(crystal, bendoscope.Setup(radius_m=1.0))
    assert d.radius_below_rmin and d.RMIN > 1.0
    c = bendoscope.curve(crystal, bendoscope.Setup(radius_m=1.0), y=np.linspace(-1.0, 1.0, 41), theory="penning-polder")
    s = c.summary()
    # The two summary flags, then the reason of each Penning–Polder flag (a radius this small has them).
    assert s.not_closed and s.radius_below_rmin and len(s.warnings) == 2 + len(s.flags)
    assert "radius_below_rmin" in dict(s.flags) and s.warnings[2:] == tuple(r for _, r in s.flags)
    text = str(s)
    assert "lower bound" in text and all(w in text for w in s.warnings)
    assert s.as_dict()["not_closed"] is True


def test_nan_values_are_counted_and_left_out(crystal):
    c = bendoscope.curve(crystal, bendoscope.Setup())
    clean = c.summary()
    c.total[[0, 3]] = np.nan
    s = c.summary()
    assert s.nan_count == 2 and s.peak == clean.peak and s.fwhm_urad == clean.fwhm_urad


@pytest.mark.parametrize("column", ["y", "theta_urad", "nothing"])
def test_only_intensity_columns_are_summarized(crystal, column):
    with pytest.raises(ValueError, match="no intensity column"):
        bendoscope.curve(crystal, bendoscope.Setup(), points=11).summary(column)
