"""Curves in photon energy from Python: the mapped angle curve with the right
sign, the fixed angle moving the band, the summary in eV, and refusals."""

import math

import numpy as np
import pytest

import bendoscope

SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)


@pytest.mark.parametrize("theory", ["penning-polder", "takagi-taupin"])
def test_a_narrow_band_is_the_angle_curve_mapped_by_plus_e_dtheta_over_tan(crystal, theory):
    energy = bendoscope.curve(crystal, SETUP, energy_eV="auto", points=801, theory=theory)
    angle = bendoscope.curve(crystal, SETUP, points=801, theory=theory).summary()
    d = bendoscope.derive(crystal, SETUP)
    s = energy.summary()
    assert s.fwhm_eV == pytest.approx(bendoscope.energy_deviation_eV(d, angle.fwhm_urad), rel=0.01)
    assert s.integrated_eV == pytest.approx(bendoscope.energy_deviation_eV(d, angle.integrated_urad), rel=0.01)
    mapped = bendoscope.energy_deviation_eV(d, angle.centroid_urad)
    assert mapped > 10 and s.centroid_deviation_eV == pytest.approx(mapped, rel=0.02)
    assert s.relative_bandwidth == pytest.approx(s.fwhm_eV / SETUP.photon_energy_eV)
    assert energy.theory == theory and len(energy) == 801


def test_a_larger_glancing_angle_passes_lower_energies(crystal):
    tetab = bendoscope.derive(crystal, SETUP).TETAB
    bragg_deg = math.degrees(tetab)
    energies = np.linspace(49800, 50300, 251)
    at = [
        bendoscope.curve(crystal, SETUP, energy_eV=energies, glancing_angle_deg=bragg_deg + shift).summary()
        for shift in (0.0, 0.001)
    ]
    # A photon meets a larger glancing angle at its own Bragg angle when its energy is lower.
    expected = -SETUP.photon_energy_eV * math.radians(0.001) / math.tan(tetab)
    assert at[1].centroid_eV - at[0].centroid_eV == pytest.approx(expected, rel=0.05)


def test_an_energy_request_refuses_angles_and_angle_requests_refuse_energy_options(crystal):
    with pytest.raises(ValueError, match="not both"):
        bendoscope.curve(crystal, SETUP, energy_eV=[50000.0, 50010.0], theta_urad=[0.0, 1.0])
    with pytest.raises(ValueError, match="energy curves"):
        bendoscope.curve(crystal, SETUP, glancing_angle_deg=2.0)
    with pytest.raises(bendoscope.SetupError, match="outside"):
        bendoscope.curve(crystal, SETUP, energy_eV=[10000.0, 10010.0])


def test_a_curve_too_coarse_for_its_fringes_says_so_with_the_points_that_resolve_it(crystal):
    # A weakly bent thick plate rings with fringes a tenth of an eV apart at a quarter.
    thick = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=90, thickness_mm=1)
    pp, tt = bendoscope.curve(crystal, thick, energy_eV="auto", points=401, theory="both")
    said = [w for w in tt.warnings if "its shape and integral are not resolved" in w]
    assert len(said) == 1 and said[0].startswith("the Takagi-Taupin curve's step, 0.519 eV, is coarser than")
    assert said[0] in tt.summary().warnings and said[0] not in pp.summary().warnings
    needed = int(said[0].split(" points from ")[0].rsplit(" ", 1)[1])
    resolved = bendoscope.curve(crystal, thick, energy_eV="auto", points=needed)
    assert not [w for w in resolved.summary().warnings if "not resolved" in w]
    assert resolved.summary().fwhm_eV == pytest.approx(6.49, rel=0.01)  # 6.493 on 0.005 eV steps over ±4 keV
