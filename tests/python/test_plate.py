"""The plate as the crystal it is, from Python: the same curves as the old
anticlastic choice, its deprecated alias, a crystal plate, its refusals, the
Penning–Polder Poisson ratio it implies, and scans of a plate and over its cut
and its sagittal radius."""

import pickle
import warnings

import numpy as np
import pandas as pd
import pytest

import bendoscope

SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1)
THETA = np.linspace(-50, 250, 61)
SILICON_111 = dict(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0))
SYMMETRIC = bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=90, thickness_mm=1)
SUMMARY = ["peak", "fwhm_urad", "integrated_urad", "centroid_urad"]


def tt(crystal, **options):
    return bendoscope.curve(crystal, SETUP, theta_urad=THETA, theory="takagi-taupin", **options)


def test_an_isotropic_plate_is_the_old_choice_and_the_alias_warns(crystal):
    free, held = tt(crystal), tt(crystal, plate=bendoscope.Plate(holding="held"))
    np.testing.assert_array_equal(tt(crystal, plate=bendoscope.Plate()).total, free.total)
    assert held.anticlastic == "suppressed" and held.plate.holding == "held" and free.plate is None
    assert not np.array_equal(held.total, free.total)
    with pytest.warns(DeprecationWarning, match=r"plate=bendoscope.Plate\(holding='held'\)"):
        old = tt(crystal, anticlastic="suppressed")
    np.testing.assert_array_equal(old.total, held.total)
    with pytest.raises(ValueError, match="not both"):
        tt(crystal, anticlastic="free", plate=bendoscope.Plate())


def test_a_silicon_plate_bends_unlike_the_isotropic_one(crystal):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no deprecation on the new path
        free = tt(crystal, plate=bendoscope.Plate(**SILICON_111)).summary()
        held = tt(crystal, plate=bendoscope.Plate(**SILICON_111, holding="held")).summary()
    isotropic = tt(crystal).summary()
    assert free.integrated_urad != pytest.approx(isotropic.integrated_urad, rel=1e-3)
    assert held.integrated_urad != pytest.approx(free.integrated_urad, rel=1e-3)


@pytest.mark.parametrize(
    "plate, match",
    [
        (dict(material="Si", reflection=(2, 2, 0), bending_axis=(1, -1, 0)), "D_SPACING|spacing"),
        (dict(material="Si", reflection=(1, 1, 1), bending_axis=(1, 0, 0)), "perpendicular"),
        (dict(material="Unobtainium", reflection=(1, 1, 1), bending_axis=(1, -1, 0)), "Unobtainium"),
    ],
)
def test_refused_plates_say_why(crystal, plate, match):
    with pytest.raises(bendoscope.SetupError, match=match):
        tt(crystal, plate=bendoscope.Plate(**plate))


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(material="Si"),
        dict(reflection=(1, 1)),
        dict(holding="clamped"),
        dict(material={"C11": 1.0}),
        dict(reflection=(1.5, 1, 1)),
    ],
)
def test_malformed_plates_are_value_errors(kwargs):
    with pytest.raises(ValueError):
        bendoscope.Plate(**kwargs)


def test_the_poisson_ratio_for_a_penning_polder_setup(crystal):
    symmetric = bendoscope.derive(crystal, SETUP.replace(asymmetry_deg=90))
    assert bendoscope.Plate(**SILICON_111).poisson_ratio(symmetric) == pytest.approx(0.1801, abs=5e-4)
    assert bendoscope.Plate().poisson_ratio(symmetric) == SETUP.poisson_ratio


def test_a_plate_pickles_whole(crystal):
    # A cluster scan sends its plate to the workers.
    for plate in (
        bendoscope.Plate(),
        bendoscope.Plate(**SILICON_111, holding="held", sagittal_radius_m=-20).rotated(25),
        bendoscope.Plate(
            material={"C11": 165.78, "C12": 63.94, "C44": 79.62},
            reflection=(1, 1, 1),
            bending_axis=(1, -1, 0),
            lattice_constant_m=5.431e-10,
        ),
    ):
        again = pickle.loads(pickle.dumps(plate))
        assert again == plate and repr(again) == repr(plate)
    assert bendoscope.Plate(**SILICON_111) != bendoscope.Plate(**SILICON_111, holding="held")


def test_the_axis_turned_about_the_reflection():
    plate = bendoscope.Plate(**SILICON_111)
    assert plate.rotated(0).bending_axis == (1, -1, 0)
    np.testing.assert_allclose(plate.rotated(60).bending_axis, (1, 0, -1), atol=1e-15)  # right-handed about (1 1 1)
    with pytest.raises(bendoscope.SetupError, match="needs the plate's reflection"):
        bendoscope.Plate().rotated(30)


def test_scan_rows_are_the_curves_of_their_plates(crystal):
    held = bendoscope.Plate(**SILICON_111, holding="held")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        table = bendoscope.scan(
            crystal,
            SYMMETRIC,
            theory="takagi-taupin",
            points=201,
            plate=held,
            rotation=[0, 60, 120],
            sagittal_radius_m=[0, -20],
        )
    assert table.attrs["axes"] == ["bending_axis_rotation_deg", "sagittal_radius_m"]
    assert table["error"].isna().all() and table.attrs["plate"] == repr(held)
    for _, row in table.iterrows():
        plate = bendoscope.Plate(**SILICON_111, holding="held", sagittal_radius_m=row.sagittal_radius_m)
        s = tt_summary(crystal, plate.rotated(row.bending_axis_rotation_deg))
        assert [row[k] for k in SUMMARY] == [getattr(s, k) for k in SUMMARY], (
            row.bending_axis_rotation_deg,
            row.sagittal_radius_m,
        )
    integral = table.set_index(["bending_axis_rotation_deg", "sagittal_radius_m"])["integrated_urad"]
    # A turn of 120° about [1 1 1] is the cube's own; 60° is another cut.
    assert integral[120, 0] == pytest.approx(integral[0, 0], rel=1e-9)
    assert integral[60, 0] != pytest.approx(integral[0, 0], rel=1e-3)
    assert integral[0, -20] != pytest.approx(integral[0, 0], rel=1e-3)


def tt_summary(crystal, plate):
    return bendoscope.curve(crystal, SYMMETRIC, points=201, theory="takagi-taupin", plate=plate).summary()


def test_scan_takes_the_old_keyword_with_a_warning(crystal):
    table = bendoscope.scan(
        crystal, SYMMETRIC, theory="takagi-taupin", points=101, radius_m=[5], plate=bendoscope.Plate(holding="held")
    )
    with pytest.warns(DeprecationWarning, match=r"plate=bendoscope.Plate\(holding='held'\)"):
        old = bendoscope.scan(
            crystal, SYMMETRIC, theory="takagi-taupin", points=101, radius_m=[5], anticlastic="suppressed"
        )
    pd.testing.assert_frame_equal(old, table)
    assert old.attrs["anticlastic"] == table.attrs["anticlastic"] == "suppressed"
    with pytest.raises(ValueError, match="not both"):
        bendoscope.scan(crystal, SYMMETRIC, radius_m=[5], anticlastic="free", plate=bendoscope.Plate())


@pytest.mark.parametrize(
    "kwargs, error, match",
    [
        (
            dict(theory="penning-polder", plate=bendoscope.Plate(**SILICON_111), rotation=[0, 30]),
            ValueError,
            "varies the Takagi–Taupin plate",
        ),
        (dict(theory="takagi-taupin", rotation=[0, 30]), bendoscope.SetupError, "needs the plate's reflection"),
        (
            dict(
                theory="takagi-taupin",
                radius_m=[1, 2],
                plate=bendoscope.Plate(material="Si", reflection=(2, 2, 0), bending_axis=(0, 0, 1)),
            ),
            bendoscope.SetupError,
            "D_SPACING",
        ),
    ],
)
def test_scan_refuses_a_plate_before_computing(crystal, kwargs, error, match):
    with pytest.raises(error, match=match):
        bendoscope.scan(crystal, SYMMETRIC, points=101, **kwargs)
