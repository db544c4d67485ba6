"""The reflectivity map: a beam of rays through it against the convolution of
the curves with the beam's distribution, and its refusals."""

import numpy as np
import pytest

import bendoscope

SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)


def bragg(crystal, energy_eV):
    return bendoscope.derive(crystal, SETUP.replace(photon_energy_eV=energy_eV)).TETAB


def test_a_gaussian_beam_through_the_map_gives_the_convolution(crystal):
    m = bendoscope.ReflectivityMap(
        crystal, SETUP, theta_urad=np.linspace(-80, 180, 1041), energy_eV=np.linspace(49850, 50150, 31)
    )
    assert m.warnings == () and m.interpolation_error < 0.05
    centre, spread_rad, energy_eV, band_eV = bragg(crystal, 50000) + 50e-6, 40e-6, 50000.0, 30.0
    rng = np.random.default_rng(3)
    rays = 100_000
    glancing, energies = rng.normal(centre, spread_rad, rays), rng.normal(energy_eV, band_eV, rays)
    r = m(glancing, energies)
    assert r.shape == (rays,) and not np.isnan(r).any()
    # The same flux by quadrature: Gauss–Hermite over energy, the directly computed
    # curve at each node against the beam's angular distribution.
    nodes, weights = np.polynomial.hermite_e.hermegauss(9)
    theta = np.linspace(-80, 180, 521)
    expected = 0.0
    for x, w in zip(nodes, weights / weights.sum()):
        e = energy_eV + band_eV * x
        curve = bendoscope.curve(crystal, SETUP.replace(photon_energy_eV=e), theta_urad=theta, theory="takagi-taupin")
        angle = bragg(crystal, e) + theta * 1e-6
        density = np.exp(-0.5 * ((angle - centre) / spread_rad) ** 2) / (spread_rad * np.sqrt(2 * np.pi))
        expected += w * np.trapz(curve.total * density, angle)
    standard_error = r.std() / np.sqrt(rays)
    assert abs(r.mean() - expected) < 4 * standard_error + m.interpolation_error / 10, (r.mean(), expected)


def test_edges_shapes_and_refusals(crystal):
    m = bendoscope.ReflectivityMap(
        crystal, SETUP, theta_urad=np.linspace(-300, 400, 141), energy_eV=[49990, 50000, 50010], theory="penning-polder"
    )
    b = m.bragg_angle_rad[1]
    np.testing.assert_array_equal(m([[b + 1e-3, b]], [[50000, 60000]]), [[0.0, np.nan]])
    assert m.reflectivity.shape == (3, 141) and float(m(b + 50e-6, 50000)) > 0.5
    with pytest.raises(ValueError, match="same shape"):
        m._core.look_up(np.zeros(2), np.zeros(3))
    with pytest.raises(bendoscope.SetupError, match="evenly spaced"):
        bendoscope.ReflectivityMap(crystal, SETUP, theta_urad=[1, 2, 4], energy_eV=[49990, 50000])
    with pytest.raises(ValueError, match="one theory"):
        bendoscope.ReflectivityMap(crystal, SETUP, theta_urad=[1, 2], energy_eV=[49990, 50000], theory="both")


def test_the_amplitudes_of_rays_against_the_curves_computed_directly(crystal):
    # A thin plate, whose phase the grid follows: its measured error bounds rays anywhere in the map.
    setup = SETUP.replace(thickness_mm=0.2)
    theta = np.linspace(-40, 60, 401)
    m = bendoscope.ReflectivityMap(crystal, setup, theta_urad=theta, energy_eV=np.linspace(49950, 50050, 11))
    assert 0 < m.amplitude_interpolation_error < 0.02
    # On a grid point the map gives the curve's own values, phase and all (to the rounding of the
    # ray's place in its cell, which the phase turns by some 10 rad/µrad).
    at = bendoscope.curve(crystal, setup.replace(photon_energy_eV=50000), theta_urad=theta, theory="takagi-taupin")
    dh, d0 = m.amplitudes(m.bragg_angle_rad[5] + theta * 1e-6, np.full(theta.size, 50000.0))
    np.testing.assert_allclose(dh, at.diffracted_amplitude, rtol=0, atol=1e-10)
    np.testing.assert_allclose(d0, at.transmitted_amplitude, rtol=0, atol=1e-10)
    rng = np.random.default_rng(5)
    energies, deviations = rng.uniform(49955, 50045, 12), rng.uniform(-35, 55, 12)
    rays = np.array([bragg(crystal, e) for e in energies]) + deviations * 1e-6
    dh, _ = m.amplitudes(rays, energies)
    for k, (e, t) in enumerate(zip(energies, deviations)):
        direct = bendoscope.curve(crystal, setup.replace(photon_energy_eV=e), theta_urad=[t], theory="takagi-taupin")
        assert abs(dh[k] - direct.diffracted_amplitude[0]) <= m.amplitude_interpolation_error, (e, t)
    outside = m.amplitudes([m.bragg_angle_rad[5] + 1e-3, m.bragg_angle_rad[5]], [50000.0, 60000.0])[0]
    assert outside[0] == 0 and np.isnan(outside[1])


EXAMPLE = bendoscope.Setup(
    photon_energy_eV=33169.0, polarization=1, radius_m=12.98, asymmetry_deg=63.78, thickness_mm=0.7, poisson_ratio=0.224
)


@pytest.mark.parametrize(
    "grids",
    [
        # The shipped example on a grid too coarse for its 0.45 µrad fringes, which a probe
        # halfway between angles alone meets in the same phase in every step.
        {"theta_urad": np.linspace(-76, 106, 201), "energy_eV": np.linspace(33069, 33269, 81)},
        {"theta_urad": (-76, 106), "energy_eV": (33069, 33269), "interpolation_tolerance": 1e-3},
    ],
    ids=["given", "tolerance"],
)
def test_ten_thousand_random_rays_stay_within_the_stated_errors(crystal, grids):
    m = bendoscope.ReflectivityMap(crystal, EXAMPLE, **grids)
    if "interpolation_tolerance" in grids:
        assert max(m.interpolation_error, m.amplitude_interpolation_error) <= 1e-3
        assert (m.theta_urad[0], m.theta_urad[-1], m.energy_eV[-1]) == (-76, 106, 33269)
    rng = np.random.default_rng(2)
    worst = np.zeros(2)
    for e in rng.uniform(m.energy_eV[0], m.energy_eV[-1], 100):  # 100 energies x 100 angles
        theta = rng.uniform(m.theta_urad[0], m.theta_urad[-1], 100)
        setup = EXAMPLE.replace(photon_energy_eV=e)
        direct = bendoscope.curve(crystal, setup, theta_urad=theta, theory="takagi-taupin")
        rays = bendoscope.derive(crystal, setup).TETAB + theta * 1e-6
        energies = np.full(theta.size, e)
        dh, _ = m.amplitudes(rays, energies)
        worst = np.maximum(
            worst, [np.abs(m(rays, energies) - direct.total).max(), np.abs(dh - direct.diffracted_amplitude).max()]
        )
    stated = np.array([m.interpolation_error, m.amplitude_interpolation_error])
    assert (worst <= stated).all() and (worst > 0.5 * stated).all(), (worst, stated)


def test_the_solver_tolerance_keeps_its_meaning_and_a_bad_interpolation_tolerance_is_refused(crystal):
    theta, energy = np.linspace(-60, 160, 45), [50000.0, 50010.0]
    loose = bendoscope.ReflectivityMap(crystal, SETUP, theta_urad=theta, energy_eV=energy, tolerance=1e-3)
    assert loose.theta_urad.size == 45  # the solver's, per point: the grid stays the caller's
    for bad in (0.0, float("nan")):
        with pytest.raises(ValueError, match="interpolation_tolerance must be finite and above 0"):
            bendoscope.ReflectivityMap(crystal, SETUP, theta_urad=theta, energy_eV=energy, interpolation_tolerance=bad)


@pytest.mark.parametrize("kw", [{"theory": "penning-polder"}, {"setup": SETUP.replace(polarization=3)}])
def test_only_a_takagi_taupin_map_of_one_polarization_has_amplitudes(crystal, kw):
    kw = {"setup": SETUP, **kw}
    m = bendoscope.ReflectivityMap(crystal, theta_urad=np.linspace(-80, 180, 27), energy_eV=[49990, 50000], **kw)
    assert m.amplitude_interpolation_error == 0
    with pytest.raises(ValueError, match="no amplitudes"):
        m.amplitudes(m.bragg_angle_rad[0], 49990.0)


def test_a_map_of_a_plate_holds_that_plates_curves(crystal):
    plate = bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0), holding="held")
    theta = np.linspace(-60, 160, 45)
    m = bendoscope.ReflectivityMap(crystal, SETUP, theta_urad=theta, energy_eV=[50000.0, 50010.0], plate=plate)
    held = bendoscope.curve(crystal, SETUP, theta_urad=theta, theory="takagi-taupin", plate=plate)
    free = bendoscope.curve(crystal, SETUP, theta_urad=theta, theory="takagi-taupin")
    np.testing.assert_array_equal(m.reflectivity[0], held.total)
    assert np.abs(held.total - free.total).max() > 0.05  # the plate shows
    with pytest.warns(DeprecationWarning, match="anticlastic"):
        old = bendoscope.ReflectivityMap(
            crystal, SETUP, theta_urad=theta, energy_eV=[50000.0, 50010.0], anticlastic="suppressed"
        )
    np.testing.assert_array_equal(
        old.reflectivity,
        bendoscope.ReflectivityMap(
            crystal, SETUP, theta_urad=theta, energy_eV=[50000.0, 50010.0], plate=bendoscope.Plate(holding="held")
        ).reflectivity,
    )
