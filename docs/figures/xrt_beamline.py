"""The guide's xrt beamline: a source, a bent asymmetric Si 111 Laue plate and a screen,
built as xrt's bent Laue example builds them, traced once with bendoscope's material
and once with xrt's own crystal; the plate's curves, the spectra behind the crystal
and the reflected flux against the convolution of the curve with the source.

    PYTHONPATH=build/release/python /usr/bin/python3 docs/figures/xrt_beamline.py docs/figures

writes xrt_beamline.png and xrt_beamline.md (the figures the page quotes). Needs
Debian's python3-xrt (make docs-figures installs it).
"""
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import bendoscope  # noqa: E402
import bendoscope.xrt  # noqa: E402

bendoscope.xrt.restore_numpy_aliases()
import xrt.backends.raycing as raycing  # noqa: E402
import xrt.backends.raycing.materials as rm  # noqa: E402
import xrt.backends.raycing.oes as roe  # noqa: E402
import xrt.backends.raycing.screens as rsc  # noqa: E402
import xrt.backends.raycing.sources as rs  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
METADATA = {"Software": None}  # no version in the file: the same picture from any matplotlib
ENERGY, BAND = 25000.0, 150.0  # eV: a flat band E ± BAND
RADIUS_MM, ALPHA_DEG, THICKNESS_MM = 2000.0, 30.0, 0.2  # xrt's alpha: bendoscope's asymmetry is 90° − alpha
HEIGHT_MM, RAYS = 0.5, 1_000_000  # the source's rms height; the rays traced
THETA = np.linspace(-150, 250, 1601)  # µrad: the maps' angles


def beamline(material):
    """The example's beamline: a source 1 m before the plate, a screen 0.1 m after it."""
    line = raycing.BeamLine(height=0)
    rs.GeometricSource(
        line,
        "source",
        dx=3.0,
        dz=HEIGHT_MM,
        dxprime=1.6e-4,
        distzprime=None,
        distE="flat",
        energies=[ENERGY - BAND, ENERGY + BAND],
        polarization="hor",
        nrays=RAYS,
    )
    line.laue = roe.BentLaueCylinder(line, "Laue", (0, 1000, 0), R=RADIUS_MM, material=(material,))
    alpha = np.radians(ALPHA_DEG)
    line.laue.set_alpha(alpha)
    line.laue.pitch = np.pi / 2 + float(material.get_Bragg_angle(ENERGY)) + alpha
    line.screen = rsc.Screen(line, "screen", (0, 1100, 0))
    return line


def trace(material):
    line = beamline(material)
    np.random.seed(2026)
    source = line.sources[0].shine()
    reflected = line.laue.reflect(source)[0]
    line.screen.expose(reflected)
    return source, np.where(reflected.state == 1, reflected.Jss + reflected.Jpp, 0.0), line


def convolution(crystal, setup, scale, theta0):
    """The reflected share without rays: Gauss–Legendre over the band, at each energy the σ curve
    against the source's spread of local angles: a ray at height z meets the surface z/γ0 from
    its centre, where the planes are turned by z/(R γ0), γ0 = sin(α − θ0) its cosine to the normal."""
    nodes, weights = np.polynomial.legendre.leggauss(48)
    spread = HEIGHT_MM / (RADIUS_MM * np.sin(np.radians(setup.asymmetry_deg) - theta0))
    energies, spectrum = ENERGY + BAND * nodes, []
    for e in energies * scale:
        at = setup.replace(photon_energy_eV=e)
        curve = bendoscope.curve(crystal, at, theta_urad=THETA, theory="takagi-taupin")
        angle = bendoscope.derive(crystal, at).TETAB + THETA * 1e-6
        density = np.exp(-0.5 * ((angle - theta0) / spread) ** 2) / (spread * np.sqrt(2 * np.pi))
        spectrum.append(np.trapz(curve.diffracted * density, angle))
    return float(np.dot(weights / 2, spectrum)), energies, np.array(spectrum)


def main(folder):
    folder = pathlib.Path(folder)
    crystal = bendoscope.Crystal(ROOT / "examples" / "Si111.crystal")
    setup = bendoscope.Setup(
        photon_energy_eV=ENERGY, radius_m=RADIUS_MM / 1000, asymmetry_deg=90 - ALPHA_DEG, thickness_mm=THICKNESS_MM
    )
    ours = bendoscope.xrt.BentCrystal(
        crystal, setup, theta_urad=THETA, energy_eV=np.linspace(ENERGY - BAND - 5, ENERGY + BAND + 5, 63)
    )
    theirs = rm.CrystalSi(hkl=(1, 1, 1), geom="Laue", t=THICKNESS_MM)
    source, reflected, line = trace(ours)
    _, reflected_xrt, _ = trace(theirs)
    theta0 = line.laue.pitch - np.pi / 2 - np.radians(ALPHA_DEG)
    expected, energies, spectrum = convolution(crystal, setup, ours.energy_scale, theta0)
    flux, flux_xrt = reflected.mean(), reflected_xrt.mean()
    error = reflected.std() / np.sqrt(RAYS)

    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4), constrained_layout=True)
    # The σ curves at 25 keV that each material answers, on the rays' own local angles.
    bragg = float(ours.get_Bragg_angle(ENERGY))
    angles = bragg + THETA * 1e-6
    alpha = np.radians(90 - ALPHA_DEG)
    args = (np.full(THETA.size, ENERGY), -np.sin(alpha - angles), -np.sin(alpha + angles), np.sin(angles))
    left.plot(THETA, np.abs(ours.get_amplitude(*args)[0]) ** 2, label=f"bendoscope, bent to {RADIUS_MM / 1000:g} m")
    left.plot(THETA, np.abs(theirs.get_amplitude(*args)[0]) ** 2, label="xrt's CrystalSi (a flat plate)")
    left.set_xlabel("Δθ from the Bragg angle at 25 keV [µrad]")
    left.set_ylabel("σ reflectivity")
    left.set_title(f"Si 111, 25 keV, asymmetry {90 - ALPHA_DEG:g}° (xrt alpha {ALPHA_DEG:g}°), 0.2 mm", fontsize=10)
    left.legend(loc="upper right", fontsize=9)
    bins = np.linspace(-BAND, BAND, 61)
    width = bins[1] - bins[0]
    right.hist(
        source.E - ENERGY,
        bins=bins,
        weights=reflected,
        histtype="stepfilled",
        alpha=0.5,
        label="traced, bendoscope's material",
    )
    right.hist(
        source.E - ENERGY,
        bins=bins,
        weights=reflected_xrt,
        histtype="step",
        color="C1",
        label="traced, xrt's CrystalSi",
    )
    right.plot(energies - ENERGY, spectrum * RAYS * width / (2 * BAND), "k", lw=1, label="convolution of the curve")
    right.set_xlabel("photon energy − 25 keV [eV]")
    right.set_ylabel(f"reflected rays per {width:g} eV")
    right.set_title(f"behind the crystal: {RAYS} rays, flat band ±{BAND:g} eV", fontsize=10)
    right.legend(loc="upper left", fontsize=8)
    fig.savefig(folder / "xrt_beamline.png", dpi=80, metadata=METADATA)
    plt.close(fig)

    (folder / "xrt_beamline.md").write_text(
        "| reflected share of the source's rays | value |\n|---|---|\n"
        f"| traced with bendoscope's material, {RAYS} rays | {flux:.5f} ± {error:.5f} |\n"
        f"| convolution of the bent plate's curve with the source | {expected:.5f} |\n"
        f"| traced with xrt's own CrystalSi, the plate flat | {flux_xrt:.5f} |\n"
        f"| the σ map's interpolation error | {ours.sigma.interpolation_error:.2g} |\n",
        encoding="utf-8",
    )


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent)
