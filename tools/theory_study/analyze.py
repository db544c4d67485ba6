"""The Penning–Polder departure study: fits the departure score on one set of solved
settings and tests it on others (README.md beside this file).

    /usr/bin/python3 tools/theory_study/analyze.py FIT.tsv TEST.tsv... [--plates PFIT.tsv PTEST.tsv...]
        [--fixture OUT.tsv]

Each TSV (or .tsv.gz) is the output of the study program theory-study; data/ holds
the files of the study as it was run. FIT.tsv and TEST.tsv are of the isotropic free
plate; --plates gives files of anisotropic plates (their first fitted on too), whose
rows the score takes against the plate's Takagi–Taupin curve. Prints the counts by
region, the constants fitted on FIT.tsv (and PFIT.tsv), and the false alarms and missed
departures on every file, for plate rows also as the score was before it took the plate;
--fixture writes the held-out points that the library's test checks the score against
(a sample of the TEST and PTEST files, never of a fit file).
"""
import gzip
import itertools
import math
import random
import sys

import numpy

DEPARTURE = 0.10  # |PP/TT - 1| of the FWHM or of the integral
NEAR = (0.7, 1.4)  # scores near the boundary (penning_polder_flags.h)
# The fitted constants, as penning_polder_flags.cpp holds them.
CONSTANTS = dict(geometry=0.17, weak_bending=1.0, absorption=0.9, new_wavefields=0.9)


def number(v):
    try:
        return float(v)
    except ValueError:
        return v


def load(path):
    with gzip.open(path, "rt") if path.endswith(".gz") else open(path) as f:
        head = f.readline().rstrip("\n").split("\t")
        rows = []
        for line in f:
            cells = line.rstrip("\n").split("\t")
            rows.append({k: number(v) for k, v in zip(head, cells)})
    return rows


def usable(r):
    """Solved in both theories with closed curves and something reflected."""
    if r["status"] != "ok":
        return False
    return r["tt_nan"] == 0 and r["tt_not_closed"] == 0 and r["pp_not_closed"] == 0 and r["tt_peak"] >= 1e-3


def region(r):
    if r["radius_m"] == 0:
        return "flat"
    if r["BETA_per_m"] > 0:
        return "BETA>0"
    if abs(r["radius_m"]) < r["RMIN_m"]:
        return "R<RMIN"
    if r["pp_peak"] > 1:
        return "peak>1"
    return "other"


def truth(r):
    r["rw"] = r["pp_fwhm_urad"] / r["tt_fwhm_urad"]
    r["ri"] = r["pp_integrated_urad"] / r["tt_integrated_urad"]
    r["departs"] = abs(r["rw"] - 1) > DEPARTURE or abs(r["ri"] - 1) > DEPARTURE
    return r


def terms(r, k):
    """The score's terms, as departure_estimate computes them."""
    plateau, ray, darwin = r["pp_plateau_urad"], r["ray_urad"], r["darwin_urad"]
    none = 1e-6 * darwin  # below it neither width is one: a flat or symmetric plate
    if plateau > none and ray > none:
        geometry = abs(math.log(plateau / ray)) / math.log(1 + k["geometry"])
    else:
        geometry = 100.0 if plateau > none or ray > none else 0.0
    weak = min(darwin / plateau / k["weak_bending"], 100.0) if plateau > 0 else 100.0
    absorption = r["mu_t_over_gamma0"] / k["absorption"]
    fract = r["FRACT"] / k["new_wavefields"]
    beta = 2.0 if r["BETA_per_m"] > 0 else 0.0
    return [min(geometry, 100.0), weak, min(absorption, 100.0), fract, beta]


def score(r, k):
    return sum(terms(r, k))


def rates(rows, k):
    fa = mi = near_fa = near_mi = 0
    for r in rows:
        s = score(r, k)
        near = NEAR[0] <= s < NEAR[1]
        if s >= 1 and not r["departs"]:
            fa += 1
            near_fa += near
        if s < 1 and r["departs"]:
            mi += 1
            near_mi += near
    return fa, mi, near_fa, near_mi


def fit(rows):
    """Grid search of the four scales for the fewest wrong calls (BETA > 0 and flat left out: they score > 1 alone)."""
    rows = [r for r in rows if r["BETA_per_m"] < 0 and r["radius_m"] != 0 and r["ray_urad"] > 0]
    cols = numpy.array(
        [
            [
                abs(math.log(r["pp_plateau_urad"] / r["ray_urad"])),
                min(r["darwin_urad"] / r["pp_plateau_urad"], 1e4),
                min(r["mu_t_over_gamma0"], 1e4),
                r["FRACT"],
            ]
            for r in rows
        ]
    )
    dep = numpy.array([r["departs"] for r in rows])
    best = None
    for g, w, a, f in itertools.product(
        numpy.arange(0.08, 0.25, 0.01),
        numpy.arange(0.6, 3.01, 0.2),
        numpy.arange(0.2, 1.01, 0.1),
        numpy.arange(0.5, 1.51, 0.1),
    ):
        s = cols[:, 0] / math.log(1 + g) + cols[:, 1] / w + cols[:, 2] / a + cols[:, 3] / f
        called = s >= 1
        wrong = int((called & ~dep).sum() + (~called & dep).sum())
        if best is None or wrong < best[0]:
            best = (
                wrong,
                dict(
                    geometry=round(g, 2), weak_bending=round(w, 1), absorption=round(a, 1), new_wavefields=round(f, 1)
                ),
            )
    return best[1]


def before_plate(r):
    """The row as the score saw it before it took the plate: the isotropic free plate's ray-optics width."""
    return {**r, "ray_urad": r["ray_isotropic_urad"]}


def describe_plates(name, rows, k):
    """The calls on rows of a plate, as the score makes them and as it made them before it took the plate."""
    print(f"\n{name}: {len(rows)} usable rows, {sum(r['departs'] for r in rows)} depart by more than 10 %")
    for nu in ("setup", "plate"):
        for holding in ("free", "held"):
            sub = [r for r in rows if r["holding"] == holding and r["id"].endswith("-nu") == (nu == "plate")]
            if not sub:
                continue
            agree = sum(not r["departs"] for r in sub)
            fa, mi, nfa, nmi = rates(sub, k)
            bfa, bmi, _, _ = rates([before_plate(r) for r in sub], k)
            print(
                f"  {holding}, Penning–Polder with the {nu}'s ratio ({len(sub)}): {fa} false alarms of {agree} "
                f"({nfa} near), {mi} missed of {len(sub) - agree} ({nmi} near); "
                f"before: {bfa} false alarms, {bmi} missed"
            )


def describe(name, rows, k):
    print(f"\n{name}: {len(rows)} usable settings, {sum(r['departs'] for r in rows)} depart by more than 10 %")
    for reg in ("other", "peak>1", "R<RMIN", "BETA>0", "flat"):
        sub = [r for r in rows if region(r) == reg]
        if not sub:
            continue
        dep = sum(r["departs"] for r in sub)
        ri = sorted(r["ri"] for r in sub)
        rw = sorted(r["rw"] for r in sub)
        print(
            f"  {reg:7s} {len(sub):5d}  depart {dep:5d}  PP/TT integral median {ri[len(ri) // 2]:.3f} "
            f"(10-90 %: {ri[len(ri) // 10]:.3f}-{ri[9 * len(ri) // 10]:.3f}), FWHM median {rw[len(rw) // 2]:.3f} "
            f"({rw[len(rw) // 10]:.3f}-{rw[9 * len(rw) // 10]:.3f})"
        )
    fa, mi, nfa, nmi = rates(rows, k)
    agree = sum(not r["departs"] for r in rows)
    dep = len(rows) - agree
    print(
        f"  criterion: {fa} false alarms of {agree} that agree ({nfa} of them near the boundary), "
        f"{mi} missed of {dep} that depart ({nmi} near the boundary); "
        f"wrong calls {fa + mi} ({100 * (fa + mi) / len(rows):.1f} %)"
    )
    sub = [r for r in rows if region(r) in ("other", "peak>1", "R<RMIN")]
    fa, mi, nfa, nmi = rates(sub, k)
    agree = sum(not r["departs"] for r in sub)
    print(
        f"  bent, BETA < 0 only ({len(sub)}): {fa} false alarms of {agree}, {mi} missed of {len(sub) - agree} "
        f"({nfa} and {nmi} near the boundary)"
    )


def main():
    args = sys.argv[1:]
    fixture = None
    if "--fixture" in args:
        i = args.index("--fixture")
        fixture = args[i + 1]
        del args[i : i + 2]
    plates = []
    if "--plates" in args:
        i = args.index("--plates")
        plates = args[i + 1 :]
        del args[i:]
    sets = {path: [truth(r) for r in load(path) if usable(r)] for path in args + plates}
    for path in args + plates:
        every = load(path)
        print(
            f"{path}: {len(every)} settings: "
            + ", ".join(
                f"{s} {sum(r['status'] == s for r in every)}" for s in ("ok", "refused", "opaque", "tt_refused")
            )
            + f"; usable {len(sets[path])}"
        )
    fitted = fit(sets[args[0]])
    print("\nfitted on", args[0], fitted, "(in use:", CONSTANTS, ")")
    if plates:
        print("fitted on", args[0], "and", plates[0], fit(sets[args[0]] + sets[plates[0]]))
        print("fitted on", plates[0], "alone", fit(sets[plates[0]]))
    for path in args:
        describe(path + (" (fitted on)" if path == args[0] else " (held out)"), sets[path], CONSTANTS)
    for path in plates:
        describe_plates(path + (" (fitted on)" if path == plates[0] else " (held out)"), sets[path], CONSTANTS)
    if fixture:
        rng = random.Random(16)
        held = [r for path in args[1:] for r in sets[path]]
        picked = rng.sample(held, min(400, len(held)))
        picked.sort(key=lambda r: r["id"])
        held_plates = [r for path in plates[1:] for r in sets[path]]
        plate_rows = rng.sample(held_plates, min(200, len(held_plates)))
        # With every plate row that agrees: they are few (1-2 %), and the false alarms are counted on them.
        plate_rows += [r for r in held_plates if not r["departs"] and r not in plate_rows]
        plate_rows.sort(key=lambda r: r["id"])
        picked += plate_rows
        for r in picked:
            for c, none in (
                ("poisson_ratio", 0.224),
                ("material", "-"),
                ("reflection", "-"),
                ("bending_axis", "-"),
                ("rotation_deg", 0.0),
                ("holding", "-"),
            ):
                r.setdefault(c, none)
        cols = [
            "id",
            "crystal",
            "energy_keV",
            "radius_m",
            "asymmetry_deg",
            "thickness_mm",
            "polarization",
            "pp_fwhm_urad",
            "tt_fwhm_urad",
            "pp_integrated_urad",
            "tt_integrated_urad",
            "score",
            "poisson_ratio",
            "material",
            "reflection",
            "bending_axis",
            "rotation_deg",
            "holding",
        ]
        with open(fixture, "w") as out:
            out.write("\t".join(cols) + "\n")
            for r in picked:
                r["score"] = score(r, CONSTANTS)
                out.write("\t".join(str(r[c]) if not isinstance(r[c], float) else f"{r[c]:.6g}" for c in cols) + "\n")
        print(f"\nwrote {len(picked)} held-out points ({len(plate_rows)} of plates) to {fixture}")


if __name__ == "__main__":
    main()
