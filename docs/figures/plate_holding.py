"""The plate page's overlay: the example's Si 111 plate (33.169 keV, R 12.98 m,
asymmetry 63.78 deg, 0.7 mm) as silicon bent about [1 -1 0], free and held to a
cylinder, beside today's isotropic plate, free and held.

    PYTHONPATH=build/release/python /usr/bin/python3 docs/figures/plate_holding.py docs/figures

writes plate_holding.png.
"""
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import bendoscope  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
METADATA = {"Software": None}  # no version in the file: the same picture from any matplotlib
SETUP = bendoscope.Setup()


def main(folder):
    crystal = bendoscope.Crystal(ROOT / "examples" / "Si111.crystal")
    fig, ax = plt.subplots(figsize=(9, 5), constrained_layout=True)
    iso = bendoscope.curve(crystal, SETUP, theory="takagi-taupin")
    theta = iso.theta_urad
    plates = [
        ("isotropic, ν 0.224, free", bendoscope.Plate(), "black", "-"),
        ("isotropic, ν 0.224, held", bendoscope.Plate(holding="held"), "black", "--"),
        (
            "silicon, axis [1 -1 0], free",
            bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0)),
            "tab:blue",
            "-",
        ),
        (
            "silicon, axis [1 -1 0], held",
            bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0), holding="held"),
            "tab:red",
            "-",
        ),
    ]
    for label, plate, colour, style in plates:
        c = bendoscope.curve(crystal, SETUP, theta_urad=theta, theory="takagi-taupin", plate=plate)
        s = c.summary()
        ax.plot(
            c.theta_urad,
            c.total,
            style,
            color=colour,
            linewidth=1.3,
            label=f"{label}: FWHM {s.fwhm_urad:.1f} µrad, integrated {s.integrated_urad:.1f} µrad",
        )
    ax.set_xlabel("incident angular deviation Δθ [µrad]")
    ax.set_ylabel("Takagi–Taupin reflectivity")
    ax.set_title("Si 111, 33.169 keV, R 12.98 m, asymmetry 63.78°, 0.7 mm", fontsize=10)
    ax.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=2, frameon=False)
    fig.savefig(pathlib.Path(folder) / "plate_holding.png", dpi=80, metadata=METADATA)
    plt.close(fig)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent)
