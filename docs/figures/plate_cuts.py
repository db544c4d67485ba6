"""The plate page's cuts: the integrated reflectivity of a Si 111 symmetric Laue plate
(50 keV, R 5 m, 1 mm) against the rotation of its bending axis about the reflection,
from [1 -1 0], free and held to a cylinder: two scans over the plate's rotation axis.

    PYTHONPATH=build/release/python /usr/bin/python3 docs/figures/plate_cuts.py docs/figures

writes plate_cuts.png.
"""
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import bendoscope  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
METADATA = {"Software": None}  # no version in the file: the same picture from any matplotlib
SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=90, thickness_mm=1)
# The bending axis at some turns: the ⟨1 -1 0⟩ and ⟨1 1 -2⟩ directions of the (111) plane.
NAMED = {
    0: "[1 -1 0]",
    30: "[2 -1 -1]",
    60: "[1 0 -1]",
    90: "[1 1 -2]",
    120: "[0 1 -1]",
    150: "[-1 2 -1]",
    180: "[-1 1 0]",
}


def main(folder):
    crystal = bendoscope.Crystal(ROOT / "examples" / "Si111.crystal")
    fig, ax = plt.subplots(figsize=(9, 4.5), constrained_layout=True)
    for holding, colour in (("free", "tab:blue"), ("held", "tab:red")):
        plate = bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0), holding=holding)
        table = bendoscope.scan(
            crystal, SETUP, theory="takagi-taupin", plate=plate, rotation="0:180:73", progress=False
        )
        ax.plot(
            table["bending_axis_rotation_deg"],
            table["integrated_urad"],
            "o-",
            color=colour,
            markersize=3,
            linewidth=1.2,
            label=f"{holding}" + (" (held to a cylinder)" if holding == "held" else ""),
        )
    ax.set_xticks(list(NAMED), [f"{angle}°\n{axis}" for angle, axis in NAMED.items()], fontsize=8)
    ax.set_xlim(0, 180)
    ax.set_ylim(bottom=0)
    ax.set_xlabel("rotation of the bending axis about (1 1 1), from [1 -1 0], and the bending axis there")
    ax.set_ylabel("integrated reflectivity [µrad]")
    ax.set_title("Si 111 symmetric Laue, 50 keV, R 5 m, 1 mm: the cut", fontsize=10)
    ax.grid(alpha=0.3)
    ax.legend(fontsize=9)
    fig.savefig(pathlib.Path(folder) / "plate_cuts.png", dpi=80, metadata=METADATA)
    plt.close(fig)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent)
