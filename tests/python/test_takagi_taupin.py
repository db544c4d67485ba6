"""Takagi–Taupin curves through curve(): on the Penning–Polder axis, alone and
beside it, their options, unconverged points, refusals, the GIL, and the scan."""

import math
import sys
import threading

import numpy as np
import pytest

import bendoscope
from bendoscope import _core


def test_a_curve_over_its_own_range(crystal):
    c = bendoscope.curve(crystal, bendoscope.Setup(), points=401, theory="takagi-taupin")
    assert isinstance(c, bendoscope.Curve) and c.theory == "takagi-taupin" and c.anticlastic == "free"
    assert len(c) == 401 and c.unconverged == 0 and c.warnings == ()
    assert c.columns == ("theta_urad", "diffracted", "transmission", "total")
    assert np.all(np.diff(c.theta_urad) > 0)
    np.testing.assert_array_equal(c.total, c.diffracted)
    # An absorbing plate: what is neither diffracted nor transmitted is absorbed.
    assert np.all(c.diffracted >= 0) and np.all(c.diffracted + c.transmission <= 1.0)
    s = c.summary()
    assert s.peak == c.total.max() and not s.not_closed and s.nan_count == 0
    assert c.total[0] < 0.01 * s.peak and c.total[-1] < 0.01 * s.peak
    assert s.bandwidth_eV == pytest.approx(33169 * s.fwhm_urad * 1e-6 / math.tan(c.derived.TETAB), rel=1e-12)
    assert c.summary("transmission").column == "transmission"
    with pytest.raises(ValueError, match="no intensity column"):
        c.summary("theta_urad")


def test_given_angles_or_y_give_the_same_points(crystal):
    setup = bendoscope.Setup()
    d = bendoscope.derive(crystal, setup)
    whole = bendoscope.curve(crystal, setup, points=201, theory="takagi-taupin", threads=1)
    some = bendoscope.curve(crystal, setup, theta_urad=whole.theta_urad[::40], theory="takagi-taupin")
    np.testing.assert_array_equal(some.total, whole.total[::40])
    np.testing.assert_array_equal(some.transmission, whole.transmission[::40])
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
    own_pp = bendoscope.curve(crystal, setup, points=2)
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


def test_unconverged_points_are_nan_and_counted(crystal):
    # 1.1 rad from the Bragg angle the incident beam comes from behind the entrance surface.
    c = bendoscope.curve(crystal, bendoscope.Setup(), theta_urad=[0.0, 1.1e6], theory="takagi-taupin")
    assert c.unconverged == 1 and math.isnan(c.total[1]) and math.isnan(c.transmission[1])
    assert c.warnings == ("1 of 2 points did not converge to the tolerance and are NaN",)
    assert c.summary().nan_count == 1


@pytest.mark.parametrize("kw, error, message", [
    ({"anticlastic": "bent"}, ValueError, "anticlastic"),
    ({"tolerance": 0.0}, ValueError, "tolerance"),
    ({"points": 1}, ValueError, "at least 2"),
    ({"theta_urad": [[0.0]]}, ValueError, "one-dimensional"),
    ({"setup": bendoscope.Setup(poisson_ratio=0.6)}, bendoscope.SetupError, r"Poisson ratio must lie in \(-1, 0.5\]"),
])
def test_refusals(crystal, kw, error, message):
    kw = {"setup": bendoscope.Setup(), "theory": "takagi-taupin", **kw}
    with pytest.raises(error, match=message):
        bendoscope.curve(crystal, **kw)


def test_the_gil_is_released_while_a_takagi_taupin_curve_is_computed(crystal):
    derived = bendoscope.derive(crystal, bendoscope.Setup())._core
    theta = np.linspace(-60.0, 90.0, 3000)
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.0002)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    worker = threading.Thread(target=tick)
    try:
        worker.start()
        while not ticks:
            stop.wait(0.001)
        before = len(ticks)
        _core.takagi_taupin_curve(derived, theta, "free", 1e-7, 1)
        during = len(ticks) - before
    finally:
        stop.set()
        sys.setswitchinterval(interval)
        worker.join()
    assert during > 10


def test_the_scan_carries_the_summaries_of_either_theory(crystal):
    setups = [bendoscope.Setup(), bendoscope.Setup(radius_m=3.0, asymmetry_deg=116.22, polarization=3),
              bendoscope.Setup(photon_energy_eV=1000.0), bendoscope.Setup(poisson_ratio=0.6)]
    rows = _core.scan(crystal._core, [s.as_dict() for s in setups], points=201, theory="both")
    assert [r["ok"] for r in rows] == [True, True, False, False]
    assert "PHOTON ENERGY OUT OF CRYSTAL DATA RANGE" in rows[2]["error"]
    assert rows[3]["error"] == "Takagi-Taupin: Poisson ratio must lie in (-1, 0.5]"
    for setup, row in zip(setups[:2], rows):
        assert row["setup"] == setup.as_dict() and row["derived"].BETA == bendoscope.derive(crystal, setup).BETA
        pp = bendoscope.curve(crystal, setup, points=201).summary()
        tt = bendoscope.curve(crystal, setup, points=201, theory="takagi-taupin").summary()
        assert bendoscope.Summary._from_core("total", row["penning_polder"]) == pp
        assert bendoscope.Summary._from_core("total", row["takagi_taupin"]) == tt
    only = _core.scan(crystal._core, [setups[0].as_dict()], points=201, theory="takagi-taupin", threads=2)
    assert only[0]["penning_polder"] is None and only[0]["takagi_taupin"] == rows[0]["takagi_taupin"]
    with pytest.raises(ValueError, match="theory"):
        _core.scan(crystal._core, [], theory="kinematical")
