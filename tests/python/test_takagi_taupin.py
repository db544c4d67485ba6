"""Takagi–Taupin curves through curve(): on the Penning–Polder axis, alone and
beside it, their options, unconverged points, refusals, the GIL, and the scan."""

import contextlib
import math

import numpy as np
import pytest

import bendoscope
from bendoscope import _core
from conftest import ticks_during

# What the compiled calls are told beside what a test varies: they have no defaults of their own.
REQUEST = {"points": 2001, "tolerance": 1e-7, "attenuation": "photo"}
SCAN = {"threads": 0, "tolerance": 1e-7, "attenuation": "photo"}


def test_a_curve_over_its_own_range(crystal):
    c = bendoscope.curve(crystal, bendoscope.Setup(), points=401, theory="takagi-taupin")
    assert isinstance(c, bendoscope.Curve) and c.theory == "takagi-taupin" and c.anticlastic == "free"
    assert len(c) == 401 and c.unconverged == 0 and c.warnings == ()
    assert c.columns == (
        "theta_urad",
        "y",
        "diffracted",
        "transmission",
        "total",
        "diffracted_amplitude",
        "transmitted_amplitude",
    )
    np.testing.assert_array_equal(c.y, bendoscope.y_from_theta_urad(c.derived, c.theta_urad))
    assert np.all(np.diff(c.theta_urad) > 0)
    np.testing.assert_array_equal(c.total, c.diffracted)
    # An absorbing plate: what is neither diffracted nor transmitted is absorbed.
    assert np.all(c.diffracted >= 0) and np.all(c.diffracted + c.transmission <= 1.0)
    s = c.summary()
    assert s.peak == c.total.max() and not s.not_closed and s.nan_count == 0
    assert c.total[0] < 0.01 * s.peak and c.total[-1] < 0.01 * s.peak
    assert s.bandwidth_eV == pytest.approx(33169 * s.fwhm_urad * 1e-6 / math.tan(c.derived.TETAB), rel=1e-12)
    assert c.summary("transmission").column == "transmission"
    # The integral holds the diffracted tails beyond the range; the transmission has none.
    below, above = c.tails_urad
    assert below > 0 and above > 0 and s.tails_urad == below + above
    assert s.integrated_urad == pytest.approx(np.trapz(c.total, c.theta_urad) + below + above, rel=1e-12)
    assert c.summary("transmission").tails_urad == 0 and "of it in the tails beyond the range" in str(s)
    with pytest.raises(ValueError, match="no intensity column"):
        c.summary("theta_urad")


def test_given_angles_or_y_give_the_same_points(crystal):
    setup = bendoscope.Setup()
    d = bendoscope.derive(crystal, setup)
    whole = bendoscope.curve(crystal, setup, points=201, theory="takagi-taupin", threads=1)
    # Alone, the points walk the whole depth; in the whole curve, they share its tables: the
    # same values within the tolerance.
    some = bendoscope.curve(crystal, setup, theta_urad=whole.theta_urad[::40], theory="takagi-taupin")
    np.testing.assert_allclose(some.total, whole.total[::40], rtol=0, atol=2e-7)
    np.testing.assert_allclose(some.transmission, whole.transmission[::40], rtol=0, atol=2e-7)
    y = [-20.0, 0.0, 15.0]
    by_y = bendoscope.curve(crystal, setup, y=y, theory="takagi-taupin")
    np.testing.assert_array_equal(by_y.theta_urad, bendoscope.theta_urad_from_y(d, np.array(y)))
    at_theta = bendoscope.curve(crystal, setup, theta_urad=by_y.theta_urad, theory="takagi-taupin")
    np.testing.assert_array_equal(by_y.total, at_theta.total)


def test_both_theories_at_the_same_angles(crystal):
    setup = bendoscope.Setup(radius_m=3.0)
    both = bendoscope.curve(crystal, setup, points=301, theory="both")
    pp, tt = both
    assert both.penning_polder is pp and both.takagi_taupin is tt
    assert pp.theory == "penning-polder" and tt.theory == "takagi-taupin"
    np.testing.assert_allclose(pp.theta_urad, tt.theta_urad, rtol=1e-12, atol=0)
    np.testing.assert_array_equal(pp.y, bendoscope.y_from_theta_urad(pp.derived, tt.theta_urad))
    # The shared angles hold both automatic ranges.
    own_pp = bendoscope.curve(crystal, setup, points=2, theory="penning-polder")
    own_tt = bendoscope.curve(crystal, setup, points=2, theory="takagi-taupin")
    assert tt.theta_urad[0] <= min(own_pp.theta_urad.min(), own_tt.theta_urad[0])
    assert tt.theta_urad[-1] >= max(own_pp.theta_urad.max(), own_tt.theta_urad[-1])
    alone = bendoscope.curve(crystal, setup, theta_urad=tt.theta_urad, theory="takagi-taupin")
    np.testing.assert_array_equal(alone.total, tt.total)
    s = both.summary()
    assert s.penning_polder == pp.summary() and s.takagi_taupin == tt.summary()
    assert "Penning-Polder" in str(s) and "Takagi-Taupin" in str(s)
    # The same y for both.
    pp_y, tt_y = bendoscope.curve(crystal, setup, y=[0.0, -10.0], theory="both")
    np.testing.assert_array_equal(pp_y.y, [0.0, -10.0])
    np.testing.assert_array_equal(tt_y.theta_urad, pp_y.theta_urad)  # both formed from y


def test_anticlastic_tolerance_and_threads(crystal):
    kw = {"theta_urad": np.linspace(-60.0, 90.0, 61), "theory": "takagi-taupin"}
    free = bendoscope.curve(crystal, bendoscope.Setup(), threads=3, **kw)
    held = bendoscope.curve(crystal, bendoscope.Setup(), anticlastic="suppressed", **kw)
    assert held.anticlastic == "suppressed"
    assert held.summary().fwhm_urad > free.summary().fwhm_urad * 1.01
    fine = bendoscope.curve(crystal, bendoscope.Setup(), tolerance=1e-9, threads=1, **kw)
    assert np.max(np.abs(fine.total - free.total)) < 1e-6
    # Each curve keeps the options it was solved with, as the library's own struct.
    assert (fine.options.anticlastic, fine.options.tolerance, fine.options.threads) == ("free", 1e-9, 1)
    assert repr(held.options) == "TakagiTaupinOptions(anticlastic='suppressed', tolerance=1e-07, threads=0)"
    assert repr(bendoscope.TakagiTaupinOptions("suppressed", 1e-8, 2)).startswith("TakagiTaupinOptions(")
    for bad in ({"anticlastic": "bent"}, {"tolerance": -1.0}):
        with pytest.raises(ValueError):
            bendoscope.TakagiTaupinOptions(**bad)


def test_points_outside_the_laue_window_are_nan_and_counted_apart(crystal):
    # 1.1 rad from the Bragg angle the incident beam comes from behind the entrance surface.
    c = bendoscope.curve(crystal, bendoscope.Setup(), theta_urad=[0.0, 1.1e6], theory="takagi-taupin")
    assert c.outside_window == 1 and c.unconverged == 0 and math.isnan(c.total[1]) and math.isnan(c.transmission[1])
    assert c.warnings == ("1 of 2 points lie outside the Laue window (-59644.5 to 1052589.6 urad) and are NaN",)
    assert c.summary().nan_count == 1 and c.warnings[0] in c.summary().warnings


@pytest.mark.parametrize(
    "kw, error, message",
    [
        ({"anticlastic": "bent"}, ValueError, "anticlastic"),
        ({"tolerance": 0.0}, ValueError, "tolerance"),
        ({"points": 1}, ValueError, "at least 2"),
        ({"theta_urad": [[0.0]]}, ValueError, "one-dimensional"),
        (
            {"setup": bendoscope.Setup(poisson_ratio=0.6)},
            bendoscope.SetupError,
            r"poisson_ratio = 0.6: must lie in \(-1, 0.5\]",
        ),
    ],
)
def test_refusals(crystal, kw, error, message):
    kw = {"setup": bendoscope.Setup(), "theory": "takagi-taupin", **kw}
    with pytest.raises(error, match=message):
        bendoscope.curve(crystal, **kw)


def test_the_gil_is_released_while_a_takagi_taupin_curve_is_computed(crystal):
    theta = np.linspace(-60.0, 90.0, 30000)  # some 70 ms: hundreds of ticks, tens on a loaded machine
    assert (
        ticks_during(
            lambda: _core.curve_request(
                crystal._core, bendoscope.Setup(), theta_urad=theta, theory="takagi-taupin", threads=1, **REQUEST
            )
        )
        > 10
    )


def _same_summary(columns, i, summary):
    """Row i of one theory's scan columns says what the Summary that curve() gives says."""
    figures = {
        k: columns[k][i]
        for k in (
            "peak",
            "peak_theta_urad",
            "fwhm_urad",
            "integrated_urad",
            "centroid_urad",
            "bandwidth_eV",
            "not_closed",
            "nan_count",
        )
    }
    assert figures == {k: getattr(summary, k) for k in figures}
    assert columns["radius_warning"][i] == summary.radius_below_rmin
    # The reasons of the flags follow the summary's own warnings, as in the Summary.
    assert columns["warnings"][i] == "; ".join(summary.warnings)
    assert columns["flags"][i] == "; ".join(i for i, _ in summary.flags)


def test_the_scan_carries_the_summaries_of_either_theory(crystal):
    setups = [
        bendoscope.Setup(),
        bendoscope.Setup(radius_m=3.0, asymmetry_deg=116.22, polarization=3),
        bendoscope.Setup(photon_energy_eV=1000.0),
        bendoscope.Setup(poisson_ratio=0.6),
    ]
    table = np.array([[s.as_dict()[k] for k in bendoscope.scans._BATCH_ORDER] for s in setups])
    blocks = _core.scan(crystal._core, table, points=201, theory="both", **SCAN)
    pp, tt = blocks["penning-polder"], blocks["takagi-taupin"]
    # A setup refused before either theory runs fails in both, with the same message.
    assert list(pp["ok"]) == [True, True, False, False] and list(tt["ok"]) == [True, True, False, False]
    assert "1000 eV is outside this crystal file's" in pp["error"][2] and tt["error"][2] == pp["error"][2]
    assert pp["error"][3] == tt["error"][3] == "poisson_ratio = 0.6: must lie in (-1, 0.5]"
    assert math.isnan(tt["fwhm_urad"][3]) and math.isnan(tt["BETA"][3])
    for i, setup in enumerate(setups):
        if pp["ok"][i]:
            assert pp["BETA"][i] == bendoscope.derive(crystal, setup).BETA
            with pytest.warns(bendoscope.PenningPolderWarning) if i < 2 else contextlib.nullcontext():
                _same_summary(
                    pp,
                    i,
                    bendoscope.curve(
                        crystal, setup, points=201, attenuation="photo", theory="penning-polder"
                    ).summary(),
                )
        if tt["ok"][i]:
            assert tt["B"][i] == pp["B"][i]
            _same_summary(
                tt,
                i,
                bendoscope.curve(crystal, setup, points=201, theory="takagi-taupin", attenuation="photo").summary(),
            )
    only = _core.scan(
        crystal._core, table[:1], points=201, theory="takagi-taupin", threads=2, tolerance=1e-7, attenuation="photo"
    )
    assert (
        list(only)[2:] == ["takagi-taupin"]
        and not only["interrupted"]
        and only["takagi-taupin"]["peak"][0] == tt["peak"][0]
    )
    held = _core.scan(crystal._core, table[:1], points=201, theory="takagi-taupin", anticlastic="suppressed", **SCAN)
    assert held["takagi-taupin"]["fwhm_urad"][0] != tt["fwhm_urad"][0]
    assert list(_core.scan(crystal._core, table[:1], points=201, theory="penning-polder", **SCAN))[2:] == [
        "penning-polder"
    ]
    for kw, message in [
        ({"theory": "kinematical"}, "theory"),
        ({"anticlastic": "bent"}, "anticlastic"),
        ({"tolerance": 0.0}, "tolerance"),
        ({"points": 1}, "at least 2"),
    ]:
        with pytest.raises(ValueError, match=message):
            _core.scan(crystal._core, table[:1], **{"points": 2001, "theory": "penning-polder", **SCAN, **kw})
