"""Random settings for the Penning–Polder departure study (README.md beside this file).

    /usr/bin/python3 tools/theory_study/make_settings.py SET SEED COUNT > settings.tsv
    /usr/bin/python3 tools/theory_study/make_settings.py map > settings.tsv

SET names the reflections: `fit` (Si 111, Si 333, Ge 111, Ge 220, C 111), on which the
criterion is fitted and, with another seed, tested; `other` (Si 220, Si 400, Ge 333,
C 220, C 333), never fitted on. Each setting draws its reflection, α uniform in
5°–175°, |R| log-uniform in 0.3–300 m (one in six negative, one in twelve flat), t
log-uniform in 0.1–5 mm, E uniform in 20–90 keV and σ polarization (π one in five). Settings that the
geometry refuses (θB above α or 180° − α) are left to the study program, which
marks them refused.

Sets `plate` (Si 111, Si 333, Ge 111, Ge 220) and `plateother` (Si 220, Si 400, Ge 333)
draw the same settings with a plate of the crystal itself: its bending axis the
reflection's base axis below turned about the reflection by a uniform 0°–180°, held or
free (one in two), without a sagittal radius.
"""
import math
import random
import sys

SETS = {
    "fit": ["Si_1_1_1", "Si_3_3_3", "Ge_1_1_1", "Ge_2_2_0", "Diamond_1_1_1"],
    "other": ["Si_2_2_0", "Si_4_0_0", "Ge_3_3_3", "Diamond_2_2_0", "Diamond_3_3_3"],
}


# The guide's maps (docs/figures/theory_maps.py): α × R at t = 1 mm, σ polarization.
PLATE_SETS = {
    "plate": ["Si_1_1_1", "Si_3_3_3", "Ge_1_1_1", "Ge_2_2_0"],
    "plateother": ["Si_2_2_0", "Si_4_0_0", "Ge_3_3_3"],
}
# An axis perpendicular to each reflection, which the rotation turns about it.
BASE_AXIS = {(1, 1, 1): (1, -1, 0), (3, 3, 3): (1, -1, 0), (2, 2, 0): (0, 0, 1), (4, 0, 0): (0, 1, 1)}


MAPS = [
    ("Si_1_1_1", 20.0),
    ("Si_1_1_1", 60.0),
    ("Si_3_3_3", 20.0),
    ("Si_3_3_3", 60.0),
    ("Ge_1_1_1", 60.0),
    ("Ge_1_1_1", 90.0),
]
MAP_ALPHA_DEG = [5.0 * i for i in range(1, 36)]  # 5°-175°
MAP_RADIUS_M = [round(0.5 * 400.0 ** (i / 24), 4) for i in range(25)]  # 0.5-200 m, log-spaced


def maps():
    print("id\tcrystal\tenergy_keV\tradius_m\tasymmetry_deg\tthickness_mm\tpolarization")
    for crystal, energy in MAPS:
        for radius in MAP_RADIUS_M:
            for alpha in MAP_ALPHA_DEG:
                print(
                    f"{crystal}-{energy:g}-{radius:g}-{alpha:g}\t{crystal}.crystal"
                    f"\t{energy:g}\t{radius:g}\t{alpha:g}\t1\t1"
                )


def main():
    if sys.argv[1] == "map":
        maps()
        return
    name, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    plates = name in PLATE_SETS
    print(
        "id\tcrystal\tenergy_keV\tradius_m\tasymmetry_deg\tthickness_mm\tpolarization"
        + ("\tmaterial\treflection\tbending_axis\trotation_deg\tholding" if plates else "")
    )
    for i in range(count):
        crystal = rng.choice((PLATE_SETS if plates else SETS)[name])
        alpha = rng.uniform(5.0, 175.0)
        radius = 0.0 if rng.random() < 1 / 12 else math.exp(rng.uniform(math.log(0.3), math.log(300.0)))
        if rng.random() < 1 / 6:
            radius = -radius
        thickness = math.exp(rng.uniform(math.log(0.1), math.log(5.0)))
        energy = rng.uniform(20.0, 90.0)
        polarization = 2 if rng.random() < 0.2 else 1
        line = (
            f"{name}{seed}-{i}\t{crystal}.crystal\t{energy:.4f}\t{radius:.5g}\t{alpha:.4f}"
            f"\t{thickness:.4g}\t{polarization}"
        )
        if plates:
            material, *hkl = crystal.split("_")
            reflection = tuple(int(h) for h in hkl)
            axis = BASE_AXIS[reflection]
            rotation = rng.uniform(0.0, 180.0)
            holding = "held" if rng.random() < 0.5 else "free"
            line += (
                f"\t{material}\t{','.join(map(str, reflection))}\t{','.join(map(str, axis))}\t{rotation:.3f}"
                f"\t{holding}"
            )
        print(line)


if __name__ == "__main__":
    main()
