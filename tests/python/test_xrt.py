"""bendoscope.xrt in xrt's own elements: against bendoscope's curves at the angles the
element passes, against xrt's flat crystal on xrt's susceptibilities, and xrt's bent
Laue example traced with it against the convolution of the curve with the source."""

import importlib.util
import os
import pathlib

import numpy as np
import pytest

import bendoscope

if os.environ.get("BENDOSCOPE_REQUIRE_XRT"):
    import xrt  # noqa: F401  make asked for these tests: xrt must be there
else:
    pytest.importorskip("xrt")

from bendoscope import xrt as bx  # noqa: E402

bx.restore_numpy_aliases()
import xrt.backends.raycing as raycing  # noqa: E402
import xrt.backends.raycing.materials as rm  # noqa: E402
import xrt.backends.raycing.oes as roe  # noqa: E402
import xrt.backends.raycing.sources as rs  # noqa: E402

EXAMPLE = pathlib.Path(raycing.__file__).parents[2] / "examples/withRaycing/03_LaueMono/01_bentLaueSCM.py"
ENERGY = 33169.0


def recording(material):
    """The material, keeping the arguments of each call the element makes."""
    calls = []
    answer = material.get_amplitude

    def get_amplitude(*args, **kwargs):
        calls.append([np.array(a) for a in args[:4]])
        return answer(*args, **kwargs)

    material.get_amplitude = get_amplitude
    return calls


def trace(material, alpha_rad=0.0, radius_mm=np.inf, energies=(ENERGY,), spread_rad=50e-6, rays=2000):
    """A beam fanned in the diffraction plane about the Bragg angle, through a Laue element, or
    a flat Bragg one (xrt's OE) for a material of Bragg geometry."""
    beamline = raycing.BeamLine(height=0)
    source = rs.GeometricSource(
        beamline,
        "source",
        dx=0.1,
        dz=0.005,
        dxprime=0,
        distzprime="flat",
        dzprime=[-spread_rad, spread_rad],
        distE="lines",
        energies=list(energies),
        polarization="hor",
        nrays=rays,
    )
    bragg = float(material.get_Bragg_angle(energies[0]))
    if material.geom.startswith("Bragg"):
        oe = roe.OE(beamline, "Bragg", (0, 1000, 0), material=(material,), pitch=bragg + alpha_rad, alpha=alpha_rad)
    else:
        oe = roe.BentLaueCylinder(beamline, "Laue", (0, 1000, 0), R=radius_mm, material=(material,))
        oe.set_alpha(alpha_rad)
        oe.pitch = np.pi / 2 + bragg + alpha_rad
    np.random.seed(7)
    return oe.reflect(source.shine())[0]


def laue_material(crystal, setup, **kw):
    kw.setdefault("theta_urad", np.linspace(-80, 80, 3201))  # 0.05 µrad: the 0.2 mm plate's phase
    kw.setdefault("energy_eV", [ENERGY - 2, ENERGY, ENERGY + 2])
    return bx.BentCrystal(crystal, setup, **kw)


FLAT = bendoscope.Setup(photon_energy_eV=ENERGY, radius_m=0, asymmetry_deg=90, thickness_mm=0.2)


TO_TOLERANCE = {"theta_urad": [-80, 80], "energy_eV": [ENERGY - 2, ENERGY + 2], "interpolation_tolerance": 1e-3}


SILICON = bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0), holding="held")
# A thin reflecting plate: the thickness fringes of 0.2 mm are some 0.03 µrad apart in Bragg geometry.
BRAGG = {"asymmetry_deg": 180, "thickness_mm": 0.02}


# The plate flat, or bent (each ray then at the angle of its own point) and anisotropic, or reflecting.
@pytest.mark.parametrize(
    "theory, plate_setup, grid",
    [
        ("takagi-taupin", {}, {}),
        ("takagi-taupin", {"asymmetry_deg": 60}, {}),
        ("penning-polder", {}, {}),
        ("takagi-taupin", {}, TO_TOLERANCE),
        ("takagi-taupin", {"asymmetry_deg": 60, "radius_m": 2.0}, {"plate": SILICON}),
        ("takagi-taupin", BRAGG, {"geom": "Bragg reflected", **TO_TOLERANCE, "theta_urad": [-40, 40]}),
        (
            "takagi-taupin",
            {**BRAGG, "asymmetry_deg": 178},
            {"geom": "Bragg reflected", **TO_TOLERANCE, "theta_urad": [-40, 40]},
        ),
    ],
)
@pytest.mark.filterwarnings("ignore::bendoscope.PenningPolderWarning")
def test_the_material_answers_the_curve_at_the_angles_the_element_passes(crystal, theory, plate_setup, grid):
    setup = FLAT.replace(**plate_setup)
    radius_m, asymmetry_deg = setup.radius_m, setup.asymmetry_deg
    material = laue_material(crystal, setup, theory=theory, **grid)
    calls = recording(material)
    # Bent, the planes at each ray's point turn against its direction (the source is 1 m off): a wider fan.
    fan = dict(radius_mm=1e3 * radius_m, spread_rad=120e-6) if radius_m else {}
    if material.geom.startswith("Bragg"):
        fan = dict(spread_rad=35e-6)  # within the map's ±40 µrad
    # xrt's alpha: the asymmetry from the symmetric cut, 90° in Laue geometry, 180° in Bragg.
    trace(material, alpha_rad=np.radians((90 if material.geom.startswith("Laue") else 180) - asymmetry_deg), **fan)
    energy, cos_surface, _, cos_planes = calls[0]
    theta = np.arcsin(np.abs(cos_planes))
    e = ENERGY * material.energy_scale
    bragg = bendoscope.derive(crystal, setup.replace(photon_energy_eV=e)).TETAB
    order = np.argsort(theta)
    deviation_urad = (theta[order] - bragg) * 1e6
    assert deviation_urad[0] < -30 and deviation_urad[-1] > 30  # the fan crosses the curve
    sigma, pi = (np.asarray(a)[order] for a in material.get_amplitude(energy, cos_surface, None, cos_planes))
    for amplitude, polarization, m in ((sigma, 1, material.sigma), (pi, 2, material.pi)):
        direct = bendoscope.curve(
            crystal,
            setup.replace(photon_energy_eV=e, polarization=polarization),
            theta_urad=deviation_urad,
            theory=theory,
            plate=grid.get("plate"),
        )
        expected = direct.diffracted if theory == "takagi-taupin" else direct.total
        assert expected.max() > 0.3
        np.testing.assert_allclose(np.abs(amplitude) ** 2, expected, rtol=0, atol=1e-3)
        if theory == "takagi-taupin":
            t = theta[order]
            alpha = np.radians(asymmetry_deg)
            flux = np.sqrt(np.abs(np.sin(alpha + t)) / np.sin(alpha - t))
            error = np.abs(amplitude - direct.diffracted_amplitude * flux)
            # The map's stated error bounds each ray's Dh, times the flux factor.
            assert error.max() <= flux.max() * m.amplitude_interpolation_error
            assert m.amplitude_interpolation_error <= grid.get("interpolation_tolerance", 0.05)


# xrt's Laue formula leaves out the quarter turn of the diffracted wave (that of its first order
# in the thickness); its Bragg formula has it.
@pytest.mark.parametrize(
    "plate_setup, grid, turn",
    [({}, {}, 1j), (BRAGG, {"geom": "Bragg reflected", **TO_TOLERANCE, "theta_urad": [-40, 40]}, 1)],
    ids=["Laue", "Bragg"],
)
def test_on_xrt_tables_the_flat_plate_is_xrt_crystal_but_for_the_phase(crystal, tmp_path, plate_setup, grid, turn):
    # xrt's own CrystalSi and the material on a crystal file of xrt's tables, at the same rays:
    # the same curve, and the same amplitude times a constant phase.
    setup = FLAT.replace(**plate_setup)
    peer = rm.CrystalSi(hkl=(1, 1, 1), geom=grid.get("geom", "Laue"), t=setup.thickness_mm)
    bx.write_crystal_file(peer, tmp_path / "xrt.crystal", (30000, 36000))
    # The setup's photon energy, outside this file's 30-36 keV, is not the material's: its band is.
    setup = setup.replace(photon_energy_eV=25000)
    material = laue_material(bendoscope.Crystal(tmp_path / "xrt.crystal"), setup, attenuation="photo", **grid)
    calls = recording(material)
    trace(material, spread_rad=35e-6)
    energy, cos_surface, cos_out, cos_planes = calls[0]
    ours = material.get_amplitude(energy, cos_surface, cos_out, cos_planes)
    theirs = peer.get_amplitude(energy, cos_surface, cos_out, cos_planes)
    # At the edges of total reflection the thin Bragg plate's curve falls by 13 a µrad, and xrt's
    # sits some 0.3 nrad off (its deviation parameter keeps the term in the square of the angle that
    # the Takagi-Taupin equations leave out): there the reflectivity is held to 1e-3 within xrt's
    # own at 3 nrad either side.
    theta, alpha = np.arcsin(np.abs(cos_planes)), np.radians(setup.asymmetry_deg)
    shifted = [
        peer.get_amplitude(energy, -np.sin(alpha - theta - d), -np.sin(alpha + theta + d), np.sin(theta + d))
        for d in (-3e-9, 3e-9)
    ]
    for k, (a, b) in enumerate(zip(ours, theirs)):
        near = np.array([np.abs(b) ** 2] + [np.abs(x[k]) ** 2 for x in shifted])
        r = np.abs(a) ** 2
        assert near[0].max() > 0.5
        assert np.all((r >= near.min(axis=0) - 1e-3) & (r <= near.max(axis=0) + 1e-3))
        assert np.mean(np.abs(r - near[0]) < 1e-3) > 0.99
        # The amplitude, to the map's stated error and what xrt's own turns by over those 3 nrad.
        spread = np.max([np.abs(x[k] - b) for x in shifted], axis=0)
        assert np.all(np.abs(a - turn * b) < 1.5 * material.sigma.amplitude_interpolation_error + spread + 1e-6)


@pytest.mark.parametrize(
    "element, plate, match",
    [
        ({"radius_mm": 2000.0}, {"radius_m": 1.0}, "bent to 2 m, the plate to 1 m"),
        ({"radius_mm": -1000.0}, {"radius_m": 1.0}, "bent to -1 m"),
        ({}, {"radius_m": 5.0}, "bent to flat, the plate to 5 m"),
        ({"alpha_rad": np.radians(30)}, {}, "not cut as the plate"),
        ({"energies": (ENERGY + 50,)}, {}, "outside the material's energies"),
    ],
)
def test_an_element_that_does_not_fit_the_plate_is_refused(crystal, element, plate, match):
    material = laue_material(crystal, FLAT.replace(**plate), theta_urad=np.linspace(-80, 80, 161))
    with pytest.raises(ValueError, match=match):
        trace(material, **element)


@pytest.mark.parametrize(
    "kw, match",
    [
        ({"geom": "Bragg reflected"}, "a Laue case .* not its geometry"),
        ({"geom": "Bragg"}, "geom must be"),
        ({"geom": "Laue"}, "geom must be"),
        ({"geom": "Laue transmitted", "theory": "penning-polder"}, "no forward beam"),
    ],
)
def test_choices_the_material_does_not_take(crystal, kw, match):
    with pytest.raises(ValueError, match=match):
        laue_material(crystal, FLAT, theta_urad=np.linspace(-80, 80, 161), **kw)


def test_the_transmitted_beam_is_the_forward_amplitude(crystal):
    material = laue_material(crystal, FLAT, geom="Laue transmitted")
    calls = recording(material)
    trace(material)
    energy, cos_surface, _, cos_planes = calls[0]
    theta = np.arcsin(np.abs(cos_planes))
    sigma, _ = material.get_amplitude(energy, cos_surface, None, cos_planes)
    d0 = material.sigma.amplitudes(theta, energy * material.energy_scale)[1]
    np.testing.assert_array_equal(sigma, d0)
    assert 0 < np.abs(sigma).min() < np.abs(sigma).max() < 1


def test_the_bent_laue_example_traced_gives_the_convolution_of_the_curve(crystal):
    """xrt's example at its 1 m radius and 25 keV (its generator sets the element), with its
    source narrowed in height and band to where the plate reflects, to keep the beam small."""
    found = importlib.util.spec_from_file_location("bent_laue_example", EXAMPLE)
    example = importlib.util.module_from_spec(found)
    found.loader.exec_module(example)
    beamline = example.build_beamline()
    settings = example.plot_generator([], beamline)
    for _ in range(3):  # (1 m, 9 keV), (1 m, 16 keV), (1 m, 25 keV)
        next(settings)
    oe, source = beamline.laueSCM, beamline.sources[0]
    energy, radius_m, theta0 = 25000.0, oe.R / 1000, oe.pitch - np.pi / 2
    assert (radius_m, oe.alpha) == (1.0, 0)
    band, height_mm = 6.0, 0.01
    source.energies, source.dz, source.nrays = (energy - band, energy + band), height_mm, 200_000
    setup = bendoscope.Setup(photon_energy_eV=energy, radius_m=radius_m, asymmetry_deg=90, thickness_mm=0.2)
    # 1/16 µrad: on a 1/4 µrad grid the bilinear look-up cuts the fringes' tops, 1.2 % of the flux.
    material = bx.BentCrystal(
        crystal, setup, theta_urad=np.linspace(-150, 150, 4801), energy_eV=np.linspace(energy - 7, energy + 7, 15)
    )
    oe.material = (material,)
    np.random.seed(11)
    beam = source.shine()
    reflected = oe.reflect(beam)[0]
    intensity = np.where(reflected.state == 1, reflected.Jss + reflected.Jpp, 0.0)
    flux, error = intensity.mean(), intensity.std() / np.sqrt(intensity.size)

    # The same by quadrature of directly computed σ curves: Gauss–Legendre over the flat band, and
    # at each energy the curve against the spread of local angles, θ0 + z/(R cos θ0) at height z.
    nodes, weights = np.polynomial.legendre.leggauss(24)
    theta = np.linspace(-150, 150, 1201)
    spread = height_mm * 1e-3 / (radius_m * np.cos(theta0))
    centres, spectrum = energy + band * nodes, []
    for e in centres:
        e_b = e * material.energy_scale
        curve = bendoscope.curve(crystal, setup.replace(photon_energy_eV=e_b), theta_urad=theta, theory="takagi-taupin")
        angle = bendoscope.derive(crystal, setup.replace(photon_energy_eV=e_b)).TETAB + theta * 1e-6
        density = np.exp(-0.5 * ((angle - theta0) / spread) ** 2) / (spread * np.sqrt(2 * np.pi))
        spectrum.append(np.trapz(curve.diffracted * density, angle))
    expected = np.dot(weights / 2, spectrum)
    assert error < 0.004 * expected and flux > 0.1
    assert abs(flux / expected - 1) < 0.01, (flux, expected, error)

    # The spectrum behind the crystal against the curve's, on ten bands of the source's.
    edges = np.linspace(energy - band, energy + band, 11)
    counts = np.histogram(beam.E, edges, weights=intensity)[0] / intensity.size
    spread_counts = np.sqrt(np.histogram(beam.E, edges, weights=intensity**2)[0]) / intensity.size
    predicted = np.interp(0.5 * (edges[1:] + edges[:-1]), centres, spectrum) / 10
    assert np.all(np.abs(counts - predicted) < 5 * spread_counts + 0.02 * predicted.max()), (counts, predicted)
