"""The plate as the crystal it is, from Python: the same curves as the old
anticlastic choice, its deprecated alias, a crystal plate, its refusals and the
Penning–Polder Poisson ratio it implies."""

import warnings

import numpy as np
import pytest

import bendoscope

SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1)
THETA = np.linspace(-50, 250, 61)
SILICON_111 = dict(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0))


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


@pytest.mark.parametrize("plate, match", [
    (dict(material="Si", reflection=(2, 2, 0), bending_axis=(1, -1, 0)), "D_SPACING|spacing"),
    (dict(material="Si", reflection=(1, 1, 1), bending_axis=(1, 0, 0)), "perpendicular"),
    (dict(material="Unobtainium", reflection=(1, 1, 1), bending_axis=(1, -1, 0)), "Unobtainium"),
])
def test_refused_plates_say_why(crystal, plate, match):
    with pytest.raises(bendoscope.SetupError, match=match):
        tt(crystal, plate=bendoscope.Plate(**plate))


@pytest.mark.parametrize("kwargs", [dict(material="Si"), dict(reflection=(1, 1)), dict(holding="clamped"),
                                    dict(material={"C11": 1.0}), dict(reflection=(1.5, 1, 1))])
def test_malformed_plates_are_value_errors(kwargs):
    with pytest.raises(ValueError):
        bendoscope.Plate(**kwargs)


def test_the_poisson_ratio_for_a_penning_polder_setup(crystal):
    symmetric = bendoscope.derive(crystal, SETUP.replace(asymmetry_deg=90))
    assert bendoscope.Plate(**SILICON_111).poisson_ratio(symmetric) == pytest.approx(0.1801, abs=5e-4)
    assert bendoscope.Plate().poisson_ratio(symmetric) == SETUP.poisson_ratio
