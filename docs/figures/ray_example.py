"""The guide's ray-tracing example: a Gaussian beam of 10^5 rays, with a divergence
and a bandwidth, through the reflectivity map of a bent Si 111 Laue plate; the
reflected flux and the spectrum of the reflected rays, checked against the
convolution of the curves with the beam's distribution.

    PYTHONPATH=build/release/python /usr/bin/python3 docs/figures/ray_example.py docs/figures

writes ray_example.png and ray_example.md (the figures the page quotes).
"""
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import bendoscope  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
METADATA = {"Software": None}  # no version in the file: the same picture from any matplotlib
SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)
RAYS = 100_000
DIVERGENCE_URAD, BAND_EV = 40.0, 30.0  # rms of the beam
OFFSET_URAD = 50.0  # the beam's centre above the Bragg angle at 50 keV


def beam(crystal):
    centre = bendoscope.derive(crystal, SETUP).TETAB + OFFSET_URAD * 1e-6
    rng = np.random.default_rng(2026)
    return centre, rng.normal(centre, DIVERGENCE_URAD * 1e-6, RAYS), rng.normal(SETUP.photon_energy_eV, BAND_EV, RAYS)


def convolution(crystal, centre):
    """The reflected share of the beam without rays: Gauss–Hermite over energy, the
    curve at each node against the beam's angular distribution."""
    nodes, weights = np.polynomial.hermite_e.hermegauss(9)
    theta = np.linspace(-80, 180, 521)
    total = 0.0
    for x, w in zip(nodes, weights / weights.sum()):
        at = SETUP.replace(photon_energy_eV=SETUP.photon_energy_eV + BAND_EV * x)
        curve = bendoscope.curve(crystal, at, theta_urad=theta, theory="takagi-taupin")
        angle = bendoscope.derive(crystal, at).TETAB + theta * 1e-6
        spread = DIVERGENCE_URAD * 1e-6
        density = np.exp(-0.5 * ((angle - centre) / spread) ** 2) / (spread * np.sqrt(2 * np.pi))
        total += w * np.trapz(curve.total * density, angle)
    return total


def main(folder):
    folder = pathlib.Path(folder)
    crystal = bendoscope.Crystal(ROOT / "examples" / "Si111.crystal")
    m = bendoscope.ReflectivityMap(
        crystal, SETUP, theta_urad=np.linspace(-80, 180, 1041), energy_eV=np.linspace(49850, 50150, 31)
    )
    centre, glancing, energy = beam(crystal)
    r = m(glancing, energy)
    flux, expected = r.mean(), convolution(crystal, centre)

    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4), constrained_layout=True)
    extent = [m.theta_urad[0], m.theta_urad[-1], m.energy_eV[0] - 50000, m.energy_eV[-1] - 50000]
    image = left.imshow(m.reflectivity, origin="lower", aspect="auto", extent=extent, cmap="viridis")
    fig.colorbar(image, ax=left, label="Takagi–Taupin reflectivity")
    left.set_xlabel("Δθ from the Bragg angle at the ray's energy [µrad]")
    left.set_ylabel("photon energy − 50 keV [eV]")
    left.set_title("the map: Si 111, 50 keV, R 10 m, α 60°, 1 mm", fontsize=10)
    bins = np.linspace(-150, 150, 61)
    right.hist(energy - 50000, bins=bins, histtype="step", color="grey", label="incident beam")
    right.hist(energy - 50000, bins=bins, weights=r, histtype="stepfilled", alpha=0.6, label="reflected")
    right.set_xlabel("photon energy − 50 keV [eV]")
    right.set_ylabel("rays per 5 eV")
    right.set_title(f"reflected share {flux:.4f} (convolution {expected:.4f})", fontsize=10)
    right.legend(loc="upper right", fontsize=9)
    fig.savefig(folder / "ray_example.png", dpi=80, metadata=METADATA)
    plt.close(fig)

    error = r.std() / np.sqrt(RAYS)
    (folder / "ray_example.md").write_text(
        "| reflected share of the beam | value |\n|---|---|\n"
        f"| through the map, {RAYS} rays | {flux:.4f} ± {error:.4f} |\n"
        f"| convolution of the curves with the beam | {expected:.4f} |\n"
        f"| the map's interpolation error | {m.interpolation_error:.2g} |\n",
        encoding="utf-8",
    )


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent)
