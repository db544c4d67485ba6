"""Curves and derived quantities against the program's own files, the
automatic range, the axes, and calls from several threads."""

import threading

import numpy as np
import pytest

import bendoscope
from conftest import EXAMPLE_INPUT, ticks_during

# Setups as the input file's text, each one a case the program runs too.
CASES = {
    "example": {},
    "50keV-R5-60deg-1mm": {
        "photon_energy_eV": "50000.0",
        "radius_m": "5.0",
        "asymmetry_deg": "60.0",
        "thickness_mm": "1.0",
    },
    "symmetric-unpolarized": {"asymmetry_deg": "90.0", "polarization": "3"},
    "flat-thick-p": {"radius_m": "0", "thickness_mm": "0", "polarization": "2", "asymmetry_deg": "75.0"},
    "positive-beta": {"asymmetry_deg": "110.0", "radius_m": "3.0"},
}


def setup_of(case):
    values = {**EXAMPLE_INPUT, **case}
    return bendoscope.Setup(
        **{
            name: float(values[name])
            for name in ("photon_energy_eV", "radius_m", "asymmetry_deg", "thickness_mm", "poisson_ratio")
        },
        polarization=int(values["polarization"]),
    )


def program_y(values):
    # The program's grid, point i at (i - 1) y_step + y_min, in extended precision.
    y_min, y_max, y_step = (np.longdouble(values[k]) for k in ("y_min", "y_max", "y_step"))
    count = int((y_max - y_min) / y_step + 1) + 1
    return (np.arange(count, dtype=np.longdouble) * y_step + y_min).astype(float)


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_every_field_of_the_programs_rows(crystal, run_program, case):
    folder = run_program(**case)
    rows = [line.split() for line in (folder / "bendoscope.dat").read_text().splitlines()[6:]]
    c = bendoscope.curve(
        crystal, setup_of(case), y=program_y({**EXAMPLE_INPUT, **case}), attenuation="photo", theory="penning-polder"
    )
    assert len(c) == len(rows)
    ours = np.column_stack([getattr(c, name) for name in bendoscope.Curve.FILE_COLUMNS])
    text = [[f"{v:.6E}" for v in row] for row in ours]
    assert text == rows


# Labels of the info file and the attribute that holds the value printed after each.
INFO_LABELS = {
    "Wavelength [A]:": "LAMBDA_A",
    "Asymmetry angle [rad]:": "asymmetry_displayed_rad",
    "Structure factor F(0,0,0) =": "F_0",
    "Structure factor FH =": "F_H",
    "Structure factor FH_BAR =": "F_HBAR",
    "Structure factor F(h,k,l) =": "STRUCT",
    "Psi_0  =": "PSI_0",
    "Psi_H  =": "PSI_H",
    "Psi_HBar  =": "PSI_HBAR",
    "delta =": "DELTA_REF",
    "Absorption coeff =": "ABSORP",
    "SIN(theta)/Lambda =": "ratio",
    "Average Temperature factor =": "T",
    "Asymmetric Factor B =": "B",
    "Director Cosine  Gamma0 =": "GAMMA0",
    "Director Cosine  GammaH =": "GAMMAH",
    "+++ incidence angle (deg) =": "incidence_angle_deg",
    "+++ exit angle (deg) =": "exit_angle_deg",
    "radius of curvature [m]:": "radius_m",
    "min. radius of curvature [m]:": "RMIN",
    "beta [deformation parameter]:": "BETA",
    "fraction of new wavefields:": "FRACT",
}


def info_values(path):
    values = {}
    for line in path.read_text().splitlines():
        for label, name in INFO_LABELS.items():
            if line.strip().startswith(label) and name not in values:
                text = line.strip()[len(label) :].split()[0]
                if text.startswith("("):
                    re, im = text.strip("()").split(",")
                    values[name] = complex(float(re), float(im))
                else:
                    values[name] = float(text)
    return values


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_derived_quantities_are_those_of_the_info_file(crystal, run_program, case):
    printed = info_values(run_program(**case) / "bendoscope.inf")
    assert len(printed) == len(INFO_LABELS)
    d = bendoscope.derive(crystal, setup_of(case))
    assert {name: getattr(d, name) for name in printed} == printed
    assert d.as_dict()["B"] == d.B and set(d.names) <= set(dir(d))
    assert d.setup == setup_of(case)


@pytest.mark.parametrize(
    "setup",
    [
        bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1),
        bendoscope.Setup(asymmetry_deg=120, radius_m=2),
    ],
    ids=["negative-beta", "positive-beta"],
)
def test_the_automatic_range_holds_the_whole_curve(crystal, setup):
    c = bendoscope.curve(crystal, setup, theory="penning-polder")
    s = c.summary()
    assert len(c) == 2001 and not s.not_closed and s.nan_count == 0
    assert max(c.total[0], c.total[-1]) < 0.01 * s.peak
    assert np.all(np.diff(c.y) > 0)


def test_theta_input_and_the_axes(crystal):
    setup = bendoscope.Setup()
    d = bendoscope.derive(crystal, setup)
    theta = np.linspace(-100.0, 60.0, 9)
    c = bendoscope.curve(crystal, setup, theta_urad=theta, theory="penning-polder")
    np.testing.assert_allclose(c.theta_urad, theta, rtol=0, atol=1e-9)
    np.testing.assert_array_equal(bendoscope.theta_urad_from_y(d, c.y), c.theta_urad)
    np.testing.assert_array_equal(c.theta_urad, c.theta_inc_mrad * 1000.0)
    # A larger Y is a smaller angle; a larger angle at fixed angle stands for a higher energy.
    assert np.all(np.diff(c.y) < 0)
    de = bendoscope.energy_deviation_eV(d, np.array([[10.0, -10.0]]))
    assert de.shape == (1, 2) and de[0, 1] < 0 < de[0, 0]
    assert de[0, 0] == pytest.approx(setup.photon_energy_eV * 10e-6 / np.tan(d.TETAB), rel=1e-12)
    np.testing.assert_allclose(c.total, c.reflectivity + c.c2 + c.c3 + c.c4, rtol=1e-15, atol=0)


@pytest.mark.parametrize(
    "kw, message",
    [
        ({"y": [[0.0, 1.0]]}, "one-dimensional"),
        ({"y": [0.0], "theta_urad": [0.0]}, "not both"),
        ({"points": 1, "theory": "penning-polder"}, "at least 2"),
        ({"points": 0, "theory": "both"}, "at least 2"),
        ({"points": 1, "theory": "takagi-taupin"}, "at least 2"),
        ({"points": 2.5}, "whole number"),
        ({"points": True}, "whole number"),
        ({"theory": "dynamical"}, "theory"),
        ({"anticlastic": "bent"}, "anticlastic"),
        ({"theory": "both", "tolerance": 0.0}, "tolerance must be positive"),
        ({"theory": "both", "tolerance": "fine"}, "tolerance"),
    ],
)
def test_arguments_that_are_refused(crystal, kw, message):
    with pytest.raises(ValueError, match=message):
        bendoscope.curve(crystal, bendoscope.Setup(), **kw)


@pytest.mark.parametrize(
    "kw",
    [
        {},
        {"theory": "penning-polder", "y": [0.0, 1.0]},
        {"theory": "takagi-taupin", "points": 11},
        {"theory": "takagi-taupin", "y": [0.0, 1.0]},
        {"theory": "both", "points": 11},
        {"theory": "both", "theta_urad": [0.0, 1.0]},
    ],
)
def test_a_request_is_one_call_into_the_library(crystal, monkeypatch, kw):
    calls = []
    for name in dir(bendoscope._core):
        f = getattr(bendoscope._core, name)
        if callable(f) and not isinstance(f, type) and not name.startswith("_"):
            monkeypatch.setattr(bendoscope._core, name, lambda *a, _f=f, _n=name, **k: calls.append(_n) or _f(*a, **k))
    bendoscope.curve(crystal, bendoscope.Setup(), **kw)
    assert calls == ["curve_request"]


def test_sorted_gives_ascending_angles_with_every_column_along(crystal):
    c = bendoscope.curve(crystal, bendoscope.Setup(), points=201, theory="penning-polder")
    assert np.all(np.diff(c.theta_urad) < 0)  # ascending Y: the program's order
    s = c.sorted()
    assert type(s) is bendoscope.PenningPolderCurve and np.all(np.diff(s.theta_urad) > 0) and s.derived is c.derived
    for name in c.columns:
        np.testing.assert_array_equal(getattr(s, name), getattr(c, name)[::-1])
    assert s.summary() == c.summary()
    tt = bendoscope.curve(crystal, bendoscope.Setup(), theta_urad=[30.0, -10.0, 5.0], theory="takagi-taupin")
    np.testing.assert_array_equal(tt.sorted().theta_urad, [-10.0, 5.0, 30.0])
    np.testing.assert_array_equal(tt.sorted().y, tt.y[[1, 2, 0]])


@pytest.mark.parametrize(
    "given, message",
    [
        ({"y": []}, "y holds no value"),
        ({"theta_urad": []}, "theta_urad holds no value"),
        ({"theta_urad": [], "theory": "takagi-taupin"}, "theta_urad holds no value"),
        ({"energy_eV": []}, "energy_eV holds no energy"),
    ],
)
def test_an_empty_list_of_points_is_refused(crystal, given, message):
    # Not a curve of no points: its summary said peak 0, and its repr raised.
    with pytest.raises(ValueError, match=message):
        bendoscope.curve(crystal, bendoscope.Setup(), **{"theory": "penning-polder", **given})


def test_the_gil_is_released_while_a_curve_is_computed(crystal):
    # The compiled call alone: numpy lets the GIL go in its own large copies.
    y = np.linspace(-30.0, 30.0, 1_000_000)
    assert (
        ticks_during(
            lambda: bendoscope._core.curve_request(
                crystal._core,
                bendoscope.Setup(),
                y=y,
                points=2001,
                theory="penning-polder",
                tolerance=1e-7,
                threads=None,
                attenuation="photo",
            )
        )
        > 10
    )


# Takagi–Taupin calls at once share the module's kept threads, each its own call thread.
@pytest.mark.parametrize("theory, points", [("penning-polder", 2001), ("takagi-taupin", 201)])
def test_threads_sharing_one_crystal_get_the_same_curves(crystal, theory, points):
    setups = [bendoscope.Setup(radius_m=r, asymmetry_deg=a) for r in (2.0, 5.0, 20.0) for a in (50.0, 70.0)]
    expected = [bendoscope.curve(crystal, s, theory=theory, points=points, threads=1).total for s in setups]
    results = [None] * (4 * len(setups))

    def work(i):
        results[i] = bendoscope.curve(crystal, setups[i % len(setups)], theory=theory, points=points).total

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, r in enumerate(results):
        np.testing.assert_array_equal(r, expected[i % len(setups)])
