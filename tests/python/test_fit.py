"""Fitting a measured rocking curve: the model's convolution against separate integrations, the
recovery of known values within the reported errors over many noise draws, the warnings, the
degeneracy of radius and thickness with a free scale and what breaks it, files and the tool."""
import concurrent.futures
import math
import os
import signal
import subprocess
import sys
import time

import h5py
import numpy as np
import pytest
from scipy import integrate

import bendoscope
from bendoscope.measurement_model import MeasurementModel, gaussian_matrix, profile_matrix
from conftest import EXAMPLE_CRYSTAL
from study_support import REPO

# The synthetic measurement B1: Si 111 at 33.169 keV, R 12.98 m, α 63.78°, 0.7 mm; 381 motor
# positions in degrees, 8 µrad rms divergence, the motor's zero 3 µrad off the Bragg angle.
TRUTH = dict(photon_energy_eV=33169.0, radius_m=12.98, asymmetry_deg=63.78, thickness_mm=0.7)
DIVERGENCE = bendoscope.Instrument(divergence_urad=8.0)


@pytest.fixture(scope="module")
def crystal():
    return bendoscope.Crystal(EXAMPLE_CRYSTAL)


@pytest.fixture(scope="module")
def b1(crystal):
    setup = bendoscope.Setup(**TRUTH)
    bragg_urad = bendoscope.derive(crystal, setup).TETAB * 1e6
    angles = np.degrees((bragg_urad + np.linspace(-110.0, 130.0, 381)) * 1e-6)
    return setup, angles, bragg_urad + 3.0


def b1_measurement(crystal, b1, noise=0.01, seed=1, beam="diffracted"):
    setup, angles, offset = b1
    return bendoscope.synthetic_measurement(
        crystal, setup, angle_deg=angles, instrument=DIVERGENCE, offset=offset, noise=noise, seed=seed, beam=beam
    )


def quiet_fit(*args, **kwargs):
    return bendoscope.fit(*args, warn=False, **kwargs)


# --- the model's convolution --------------------------------------------------------------------

LINES = np.array([0.0, 0.2, 1.0, 0.7, 0.75, 0.1, 0.0, 0.05])
LINES_AT = np.array([-3.0, 0.0, 1.3, 2.0, 4.4, 6.9, 9.0])


@pytest.mark.parametrize("sigma", [0.3, 1.0, 4.0])
def test_gaussian_convolution_is_exact_for_the_straight_lines(sigma):
    # Uneven nodes, and points within and beyond them, where the ends hold their values.
    grid = np.array([0.0, 0.5, 1.1, 2.0, 2.2, 3.5, 5.0, 6.0])
    matrix = gaussian_matrix(grid, LINES_AT, sigma)

    def integrand(x, t):
        return np.interp(x, grid, LINES) * math.exp(-0.5 * ((t - x) / sigma) ** 2) / (sigma * math.sqrt(2 * math.pi))

    for t, value in zip(LINES_AT, matrix @ LINES):
        expected, _ = integrate.quad(integrand, t - 12 * sigma, t + 12 * sigma, args=(t,), points=grid, limit=200)
        assert value == pytest.approx(expected, abs=1e-12)
    assert np.allclose(matrix.sum(axis=1), 1.0, rtol=0, atol=1e-14)  # a constant stays itself


def test_a_measured_profile_is_convolved_exactly_and_meets_the_gaussian_in_the_limit():
    grid = np.array([0.0, 0.5, 1.1, 2.0, 2.2, 3.5, 5.0, 6.0])
    offsets, weights = np.array([-1.0, -0.2, 0.4, 1.5]), np.array([0.0, 2.0, 1.0, 0.0])
    profile = bendoscope.Instrument(profile=(offsets, weights)).profile
    matrix = profile_matrix(grid, LINES_AT, *profile)

    def integrand(v, t):
        return np.interp(t - v, grid, LINES) * np.interp(v, *profile)

    for t, value in zip(LINES_AT, matrix @ LINES):
        low, high = profile[0][0], profile[0][-1]
        kinks = [v for v in np.concatenate((profile[0], t - grid)) if low < v < high]
        expected, _ = integrate.quad(integrand, low, high, args=(t,), points=kinks, limit=200)
        assert value == pytest.approx(expected, abs=1e-12)
    # A Gaussian given as a finely sampled profile is the Gaussian.
    fine = np.linspace(-8.0, 8.0, 4001)
    sampled = profile_matrix(grid, LINES_AT, *bendoscope.Instrument(profile=(fine, np.exp(-0.5 * fine**2))).profile)
    assert np.max(np.abs(sampled @ LINES - gaussian_matrix(grid, LINES_AT, 1.0) @ LINES)) < 1e-6


def test_the_bandwidth_acts_through_the_curves_energy_dependence(crystal):
    # The model's bandwidth against the mean of curves taken at many energies, each at the
    # glancing angles of the scan (θ measured from its own Bragg angle), their spacing finer than
    # the curve's fringes: the shape's own change over the band is what is left.
    setup = bendoscope.Setup(**TRUTH)
    theta = np.linspace(-100.0, 120.0, 89)
    bandwidth = 4.0
    m = bendoscope.Measurement(theta_urad=theta, values=np.zeros_like(theta))
    model = MeasurementModel(m, crystal, setup, instrument=bendoscope.Instrument(bandwidth_eV=bandwidth), margin=80)
    predicted = model.predict(model.curve(setup, None, 0.0, None), 0.0, bandwidth, [(1.0, 0.0)])[0]
    nodes = np.linspace(-6.0, 6.0, 401)
    weights = np.exp(-0.5 * nodes**2)
    bragg = bendoscope.derive(crystal, setup).TETAB
    mean = np.zeros_like(theta)
    for node, weight in zip(nodes, weights / weights.sum()):
        at = bendoscope.Setup(**{**TRUTH, "photon_energy_eV": TRUTH["photon_energy_eV"] + bandwidth * node})
        shift = (bragg - bendoscope.derive(crystal, at).TETAB) * 1e6
        mean += weight * bendoscope.curve(crystal, at, theta_urad=theta + shift).diffracted
    assert np.max(np.abs(predicted - mean)) < 2e-4 * predicted.max()
    assert np.max(np.abs(predicted - model.predict(model.curve(setup, None, 0.0, None), 0, 0, [(1, 0)])[0])) > 0.02


# --- recovery and honest errors -----------------------------------------------------------------


# Below some 3 % noise the radius's Jacobian error is too small in a share of the draws: the
# diffracted beam at each angle keeps a trace of its Pendellösung in the thickness through the
# 8 µrad divergence (some 1e-6 of the peak, a period of 5 µm), which along the narrow valley of
# radius and thickness makes local minima a few errors apart; measured, 62 % (0.3 %) and 64 % (1 %)
# of the draws hold the truth within two errors.
PENDELLOSUNG_RIPPLE = pytest.mark.xfail(strict=True, reason="local minima of the thickness's Pendellösung")


# 150 fits check numbers, not memory: under the sanitizers they take minutes, and the other fits
# of this file run the same code there.
UNDER_SANITIZERS = "libasan" in os.environ.get("LD_PRELOAD", "")


@pytest.mark.skipif(UNDER_SANITIZERS, reason="the release build runs the 150 fits")
@pytest.mark.parametrize(
    "noise", [pytest.param(0.003, marks=PENDELLOSUNG_RIPPLE), pytest.param(0.01, marks=PENDELLOSUNG_RIPPLE), 0.03]
)
def test_known_values_are_recovered_within_the_reported_errors(crystal, b1, noise):
    # 50 noise draws, scale known: the truth within two reported standard errors in at least
    # 90 % of them for each parameter, and the errors as large as the scatter of the values.
    setup, angles, offset = b1
    nominal = bendoscope.Setup(**{**TRUTH, "radius_m": 12.7, "thickness_mm": 0.69})
    truth = {"radius": float(setup.radius_m), "thickness": float(setup.thickness_mm), "offset": offset}

    def one(seed):
        m = b1_measurement(crystal, b1, noise=noise, seed=seed)
        r = quiet_fit(
            m,
            crystal,
            nominal,
            vary=("radius", "thickness", "offset"),
            fixed={"scale": 1.0},
            instrument=DIVERGENCE,
            threads=1,
        )
        return r

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(one, range(50)))
    assert all(r.converged for r in results)
    for name, true in truth.items():
        values = np.array([r.values[name] for r in results])
        errors = np.array([r.errors[name] for r in results])
        within = np.mean(np.abs(values - true) <= 2 * errors)
        assert within >= 0.9, (name, within)
        assert 0.7 < np.std(values) / np.mean(errors) < 1.4, name
    assert 0.85 < np.mean([r.reduced_chi2 for r in results]) < 1.15


def test_a_free_scale_leaves_radius_and_thickness_undetermined_and_is_flagged(crystal, b1):
    m = b1_measurement(crystal, b1)
    nominal = bendoscope.Setup(**{**TRUTH, "radius_m": 11.0, "thickness_mm": 0.8})
    with pytest.warns(bendoscope.FitWarning) as caught:
        r = bendoscope.fit(
            m,
            crystal,
            nominal,
            vary=("radius", "thickness", "offset", "scale"),
            instrument=DIVERGENCE,
            starts=12,
            threads=8,
        )
    texts = [str(w.message) for w in caught]
    assert list(r.warnings) == texts
    degenerate = [t for t in texts if "radius" in t and "not separately determined" in t]
    assert degenerate and all(
        "transmitted beam" in t and "known scale" in t and "second energy" in t for t in degenerate
    )
    assert any("starts ended apart" in t for t in texts)
    ends = [s["values"]["radius"] for s in r.starts if s["chi2"] - r.chi2 < len(r.names) * r.reduced_chi2]
    assert max(ends) - min(ends) > 3 * r.errors["radius"]


def test_starts_in_another_valley_are_left_and_the_best_kept(crystal, b1):
    m = b1_measurement(crystal, b1)
    nominal = bendoscope.Setup(**{**TRUTH, "radius_m": 11.0, "thickness_mm": 0.8})
    kwargs = dict(vary=("radius", "thickness", "offset"), fixed={"scale": 1.0}, instrument=DIVERGENCE, threads=8)
    one, twelve = quiet_fit(m, crystal, nominal, **kwargs), quiet_fit(m, crystal, nominal, starts=12, **kwargs)
    left = [s for s in twelve.starts if s["status"] == -2]
    assert left and all(s["chi2"] > 3 * one.chi2 for s in left)
    assert twelve.chi2 <= one.chi2 * (1 + 1e-9) and twelve.converged
    assert twelve.values["radius"] == pytest.approx(one.values["radius"], rel=1e-5)


def test_both_beams_part_radius_and_thickness_with_a_free_scale(crystal, b1):
    # The diffracted beam's scale free, the transmitted beam a share of the incident one.
    m = b1_measurement(crystal, b1, beam="both")
    nominal = bendoscope.Setup(**{**TRUTH, "radius_m": 11.0, "thickness_mm": 0.8})
    r = quiet_fit(
        m, crystal, nominal, vary=("radius", "thickness", "offset", "scale"), instrument=DIVERGENCE, starts=4, threads=8
    )
    i, j = r.names.index("radius"), r.names.index("thickness")
    assert abs(r.correlation[i, j]) < 0.99
    assert not any("not separately determined" in t for t in r.warnings)
    setup = b1[0]
    assert abs(r.values["radius"] - setup.radius_m) < 3 * r.errors["radius"]
    assert abs(r.values["thickness"] - setup.thickness_mm) < 3 * r.errors["thickness"]
    assert r.errors["radius"] < 0.05  # the single beam's is some 0.12 m with the scale known


def test_an_energy_scan_is_fitted_in_energy(crystal):
    setup = bendoscope.Setup(**TRUTH)
    energies = 33169.0 + np.linspace(-60.0, 70.0, 261)
    m = bendoscope.synthetic_measurement(
        crystal,
        setup,
        energy_eV=energies,
        offset=1.5,
        noise=0.01,
        seed=4,
        instrument=bendoscope.Instrument(bandwidth_eV=2.0),
    )
    assert m.unit == "eV"
    r = quiet_fit(
        m,
        crystal,
        bendoscope.Setup(**{**TRUTH, "radius_m": 12.0}),
        vary=("radius", "offset"),
        fixed={"scale": 1.0},
        instrument=bendoscope.Instrument(bandwidth_eV=2.0),
    )
    assert abs(r.values["offset"] - 1.5) < 3 * r.errors["offset"] and r.units["offset"] == "eV"
    assert abs(r.values["radius"] - setup.radius_m) < 3 * r.errors["radius"]


# --- warnings and refusals ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "options, text",
    [
        (dict(bounds={"radius": (8.0, 12.0)}), "radius is at its bound 12 m"),
        (dict(max_evaluations=2), "the fit did not converge"),
    ],
)
def test_warnings_in_the_result_and_as_python_warnings(crystal, b1, options, text):
    m = b1_measurement(crystal, b1)
    nominal = bendoscope.Setup(**{**TRUTH, "radius_m": 11.0})
    with pytest.warns(bendoscope.FitWarning, match=text):
        r = bendoscope.fit(
            m,
            crystal,
            nominal,
            vary=("radius", "thickness", "offset"),
            fixed={"scale": 1.0},
            instrument=DIVERGENCE,
            **options,
        )
    assert any(t.startswith(text) for t in r.warnings)
    if "did not converge" in text:
        assert not r.converged


@pytest.mark.parametrize(
    "kwargs, text",
    [
        (dict(vary=("radius", "colour")), "unknown parameter 'colour'"),
        (dict(vary=("radius",), fixed={"radius": 12.0}), "radius is both varied and fixed"),
        (dict(vary=("radius",), bounds={"thickness": (0.1, 1)}), "bounds for thickness, which is not varied"),
        (dict(vary=("radius",), bounds={"radius": (1.0, 5.0)}), "outside its bounds"),
        (dict(vary=("transmitted_scale",)), "for a measurement of both beams"),
        (dict(vary=()), "at least one parameter"),
        (dict(starts=0), "starts must be at least 1"),
    ],
)
def test_requests_that_cannot_be_fitted_are_refused(crystal, kwargs, text):
    m = bendoscope.Measurement(theta_urad=np.linspace(-50, 50, 11), values=np.linspace(0, 1, 11))
    with pytest.raises(ValueError, match=text):
        bendoscope.fit(m, crystal, bendoscope.Setup(**TRUTH), **kwargs)


def test_fewer_points_than_parameters_and_a_profile_with_widths_are_refused(crystal):
    m = bendoscope.Measurement(theta_urad=[0.0, 1.0, 2.0], values=[0.1, 0.2, 0.1])
    with pytest.raises(ValueError, match="3 points cannot determine 3 parameters"):
        bendoscope.fit(m, crystal, bendoscope.Setup(), vary=("radius", "thickness", "offset"))
    # Deviations in µrad read as a motor's degrees: a grid of millions of points, refused.
    wrong = bendoscope.Measurement(angle_deg=np.linspace(-100, 100, 201), values=np.ones(201))
    with pytest.raises(ValueError, match=r"spans .* µrad .* are its positions in the unit given \(angle_deg\)"):
        bendoscope.fit(wrong, crystal, bendoscope.Setup(**TRUTH), vary=("radius", "offset"))
    with pytest.raises(ValueError, match="whole function"):
        bendoscope.Instrument(divergence_urad=2.0, profile=([-1, 0, 1], [0, 1, 0]))


# --- results in files, the figure, the tool -----------------------------------------------------


@pytest.fixture(scope="module")
def b1_result(crystal, b1):
    m = b1_measurement(crystal, b1)
    return quiet_fit(
        m,
        crystal,
        bendoscope.Setup(**TRUTH),
        vary=("radius", "thickness", "offset"),
        fixed={"scale": 1.0},
        instrument=DIVERGENCE,
    )


def test_the_result_is_written_to_h5_and_csv_and_reads_back(b1_result, tmp_path):
    r = b1_result
    r.save(tmp_path / "fit.h5")
    with h5py.File(tmp_path / "fit.h5") as f:
        assert f["entry/parameters/radius"][()] == r.values["radius"]
        assert f["entry/parameters/radius"].attrs["error"] == r.errors["radius"]
        assert not f["entry/parameters/scale"].attrs["varied"]
        assert np.array_equal(f["entry/correlation"][()], r.correlation)
        assert np.array_equal(f["entry/data/diffracted_model"][()], r.model[0])
    # Its data are an NXdata group: a measurement again.
    again = bendoscope.read_measurement(tmp_path / "fit.h5")
    assert np.array_equal(again.x, r.measurement.x) and np.array_equal(again.errors, r.measurement.errors)
    r.save(tmp_path / "fit.csv")
    text = (tmp_path / "fit.csv").read_text()
    assert f"# radius: {r.values['radius']!r} ± {r.errors['radius']!r} m" in text
    assert "# warning: radius and thickness are not separately determined" in text
    rows = [line for line in text.splitlines() if not line.startswith("#")]
    assert rows[0] == "angle_deg,diffracted,diffracted_error,diffracted_model,diffracted_residual"
    table = np.array([[float(v) for v in row.split(",")] for row in rows[1:]])
    assert np.array_equal(table[:, 4], r.residuals[0]) and np.array_equal(table[:, 0], r.measurement.x)
    with pytest.raises(ValueError, match=r"\.h5 or \.csv"):
        r.save(tmp_path / "fit.txt")


def test_the_tool_fits_a_file_and_writes_the_result_and_figure(crystal, b1, tmp_path):
    m = b1_measurement(crystal, b1, seed=5)
    np.savetxt(tmp_path / "scan.dat", np.column_stack([m.x, m.values[0], m.errors[0]]))
    tool = [str(REPO / "tools" / "bendoscope-fit"), "scan.dat", "--crystal", str(EXAMPLE_CRYSTAL)]
    setting = ["--energy", "33.169keV", "--radius", "12m", "--asymmetry", "63.78deg", "--thickness", "0.7mm"]
    run = subprocess.run(
        tool
        + setting
        + [
            "--vary",
            "radius,thickness,offset",
            "--fix",
            "scale=1",
            "--divergence",
            "8urad",
            "--plot",
            "fit.png",
            "-o",
            "fit.csv",
        ],
        cwd=tmp_path,
        capture_output=True,
        text=True,
    )
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    radius = next(line for line in lines if line.startswith("radius "))
    assert abs(float(radius.split()[1]) - 12.98) < 0.5 and radius.split()[-1] == "m"
    assert "correlation" in lines and any(line.startswith("reduced χ² ") for line in lines)
    assert "result: fit.csv" in lines and "plot: fit.png" in lines
    assert (tmp_path / "fit.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    for extra, status, text in [
        (["--vary", "radius,colour"], 2, "unknown parameter 'colour'"),
        (["--fix", "scale"], 2, "--fix 'scale': write NAME=VALUE"),
        (["--bounds", "radius=5m:8m"], 2, "outside its bounds"),
        (["-o", "fit.txt"], 2, "the result's format follows its name"),
    ]:
        bad = subprocess.run(tool + setting + extra, cwd=tmp_path, capture_output=True, text=True)
        assert bad.returncode == status and text in bad.stderr, (extra, bad.stderr)


CHILD = r"""
import sys, time, warnings
import numpy as np
import bendoscope
crystal = bendoscope.Crystal(sys.argv[1])
setup = bendoscope.Setup(photon_energy_eV=33169.0, radius_m=12.98, asymmetry_deg=63.78, thickness_mm=0.7)
m = bendoscope.synthetic_measurement(crystal, setup, theta_urad=np.linspace(-110, 130, 381), seed=1,
                                     instrument=bendoscope.Instrument(divergence_urad=8.0))
warnings.simplefilter("ignore")
print("ready", flush=True)
try:
    bendoscope.fit(m, crystal, setup, vary=("radius", "thickness", "offset", "scale"), starts=200, threads=4,
                   instrument=bendoscope.Instrument(divergence_urad=8.0))
except KeyboardInterrupt:
    print(f"interrupted {time.monotonic():.6f}", flush=True)
    sys.exit(0)
print("finished", flush=True)
"""


def test_ctrl_c_stops_every_start():
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, str(EXAMPLE_CRYSTAL)], stdout=subprocess.PIPE, text=True, env=os.environ
    )
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(1.5)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().split()
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
    assert line[0] == "interrupted", line
    assert float(line[1]) - sent < 1.0
