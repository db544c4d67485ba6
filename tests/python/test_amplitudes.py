"""The Takagi–Taupin exit amplitudes: their intensities, their phase convention in
the program's susceptibilities, and polarization="both" in either theory, saved and
read back."""

import math

import numpy as np
import pytest

import bendoscope

SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)


def _gammas(curve):
    d = curve.derived
    theta = d.TETAB + curve.theta_urad * 1e-6
    return np.sin(d.ALPHA - theta), np.sin(d.ALPHA + theta)


@pytest.mark.parametrize("polarization", [1, 2])
def test_the_amplitudes_give_the_intensities(crystal, polarization):
    setup = bendoscope.Setup(**{**SETUP.as_dict(), "polarization": polarization})
    c = bendoscope.curve(crystal, setup, theory="takagi-taupin", points=301)
    assert c.polarization == "sp"[polarization - 1] and c.diffracted_amplitude.dtype == np.complex128
    gamma_0, gamma_h = _gammas(c)
    np.testing.assert_allclose(
        np.abs(c.diffracted_amplitude) ** 2 * gamma_h / gamma_0, c.diffracted, rtol=1e-13, atol=1e-300
    )
    np.testing.assert_allclose(np.abs(c.transmitted_amplitude) ** 2, c.transmission, rtol=1e-13, atol=1e-300)
    s = c.sorted()
    np.testing.assert_array_equal(s.diffracted_amplitude, c.diffracted_amplitude[np.argsort(c.theta_urad)])


def test_a_thin_plate_pins_the_phase_in_the_programs_susceptibilities(crystal):
    # Kinematic limit of a symmetric plate at its Bragg angle, exp(i(k·r − ωt)), χ = −conj(ψ):
    # D0 = exp(i k χ0 t / 2γ), Dh = i k C χh t / 2γ · D0.
    for polarization in (1, 2):
        setup = bendoscope.Setup(asymmetry_deg=90, thickness_mm=2e-4, radius_m=0, polarization=polarization)
        c = bendoscope.curve(crystal, setup, theory="takagi-taupin", theta_urad=[0.0])
        d = c.derived
        k, t, gamma = 2 * math.pi / d.LAMBDA, 2e-7, math.cos(d.TETAB)
        C = 1.0 if polarization == 1 else math.cos(2 * d.TETAB)
        chi_0, chi_h = -np.conj(d.PSI_0), -np.conj(d.PSI_H)
        d0 = np.exp(1j * k * chi_0 * t / (2 * gamma))
        dh = 1j * k * C * chi_h * t / (2 * gamma) * d0
        assert abs(c.transmitted_amplitude[0] - d0) < 1e-4 and np.angle(c.transmitted_amplitude[0]) < -0.01
        assert abs(c.diffracted_amplitude[0] - dh) < 1e-4 * abs(dh)


@pytest.mark.parametrize("theory", ["penning-polder", "takagi-taupin", "both"])
def test_both_polarizations_in_one_call(crystal, theory):
    got = bendoscope.curve(crystal, SETUP, theory=theory, points=121, polarization="both")
    assert isinstance(got, bendoscope.PolarizedCurves)
    sigma, pi, mean = got
    theories = [sigma, pi, mean] if theory == "both" else [[sigma], [pi], [mean]]
    for k in range(len(theories[0])):
        s, p, m = (c[k] for c in theories)
        assert [c.derived.setup.polarization for c in (s, p, m)] == [1, 2, 3]
        # A Penning–Polder curve's angles are formed back from its Y: the same to rounding.
        np.testing.assert_allclose(s.theta_urad, m.theta_urad, rtol=1e-12, atol=1e-9)
        np.testing.assert_allclose(m.total, (s.total + p.total) / 2, rtol=1e-15, atol=1e-300)
        alone = bendoscope.curve(
            crystal,
            bendoscope.Setup(**{**SETUP.as_dict(), "polarization": 2}),
            theory=s.theory,
            theta_urad=got.theta_urad,
        )
        np.testing.assert_allclose(p.total, alone.total, rtol=1e-12, atol=1e-12)
        if s.theory == "takagi-taupin":
            np.testing.assert_array_equal(p.diffracted_amplitude, alone.diffracted_amplitude)
            with pytest.raises(AttributeError, match="polarization='both'"):
                m.diffracted_amplitude
    summaries = got.summary()
    assert [type(x) for x in summaries] == [type(sigma.summary())] * 3 and "mean:" in str(summaries)


@pytest.mark.parametrize(
    "kw, message",
    [
        ({"polarization": "s"}, "use 'both'"),
        ({"polarization": "both", "y": [0.0, 1.0]}, "theta_urad for both"),
        ({"polarization": "both", "energy_eV": "auto"}, "angle curves only"),
    ],
)
def test_refusals(crystal, kw, message):
    with pytest.raises(ValueError, match=message):
        bendoscope.curve(crystal, SETUP, theory="takagi-taupin", **kw)


@pytest.mark.parametrize("extension", [".h5", ".csv"])
def test_both_polarizations_saved_and_read_back_bit_for_bit(crystal, tmp_path, extension):
    got = bendoscope.curve(crystal, SETUP, theory="takagi-taupin", points=51, polarization="both")
    got.save(tmp_path / f"both{extension}")
    back = bendoscope.load(tmp_path / f"both{extension}")
    for prefix, c in (("sigma_", got.sigma), ("pi_", got.pi), ("", got.mean)):
        for name in c.columns:
            want = getattr(c, name)
            np.testing.assert_array_equal(
                getattr(back, name if name == "theta_urad" else prefix + name), want, err_msg=prefix + name
            )
    assert back.sigma_diffracted_amplitude.dtype == np.complex128 and "exp(i(k.r - wt))" in back.metadata["amplitudes"]
    assert back.metadata["setup_polarization"] == 3 and "sigma_" in back.metadata["polarizations"]


def test_the_programs_layout_has_the_amplitudes_and_a_scan_per_polarization(crystal, tmp_path):
    got = bendoscope.curve(crystal, SETUP, theory="takagi-taupin", points=21, polarization="both")
    got.save(tmp_path / "both.dat")
    text = (tmp_path / "both.dat").read_text()
    assert text.count("#S ") == 3 and text.count("Re(Dh)  Im(Dh)  Re(D0)  Im(D0)") == 2
    back = bendoscope.load(tmp_path / "both.dat")  # the first scan: σ
    np.testing.assert_allclose(back.diffracted_amplitude, got.sigma.diffracted_amplitude, rtol=0, atol=1e-6)


def test_an_energy_curve_carries_each_energys_amplitudes_and_saves_them(crystal, tmp_path):
    e = bendoscope.curve(crystal, SETUP, energy_eV=np.linspace(49950, 50100, 7), theory="takagi-taupin")
    i = 4
    at = bendoscope.Setup(**{**SETUP.as_dict(), "photon_energy_eV": e.energy_eV[i]})
    angle = bendoscope.curve(crystal, at, theory="takagi-taupin", theta_urad=e.theta_urad[i : i + 1])
    np.testing.assert_allclose(e.diffracted_amplitude[i], angle.diffracted_amplitude[0], rtol=1e-9)
    np.testing.assert_allclose(e.transmitted_amplitude[i], angle.transmitted_amplitude[0], rtol=1e-9)
    e.save(tmp_path / "e.h5")
    np.testing.assert_array_equal(bendoscope.load(tmp_path / "e.h5").diffracted_amplitude, e.diffracted_amplitude)
    unpolarized = bendoscope.Setup(**{**SETUP.as_dict(), "polarization": 3})
    assert (
        "diffracted_amplitude"
        not in bendoscope.curve(crystal, unpolarized, energy_eV=[50000.0], theory="takagi-taupin").columns
    )
