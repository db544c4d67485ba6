"""Penning–Polder against Takagi–Taupin over α × R: the maps of docs/theory-trust.md.

    /usr/bin/python3 docs/figures/theory_maps.py docs/figures

writes theory_maps_fwhm.png and theory_maps_integrated.png (PP/TT of the FWHM and of the
integrated reflectivity; Si 111 and Si 333 at 20 and 60 keV, Ge 111 at 60 and 90 keV,
t 1 mm, σ polarization) and theory_maps.md (the table the page quotes) into the folder
given. The solved settings come from theory_maps_data/maps.tsv, which
theory_maps_data/make_data.py computes once (both theories, some minutes); this script
only draws them. On each map the solid line is the departure flag's boundary (the
library's score at 1, penning_polder_flags.h), the dashed line |R| = RMIN, and the
dotted line α = 90°, where BETA changes sign (BETA > 0 to its right).
"""
import csv
import math
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")

import matplotlib.colors  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy  # noqa: E402

DATA = pathlib.Path(__file__).resolve().parent / "theory_maps_data" / "maps.tsv"
MAPS = [("Si_1_1_1", "Si 111"), ("Si_3_3_3", "Si 333"), ("Ge_1_1_1", "Ge 111")]
ENERGIES = {"Si_1_1_1": (20.0, 60.0), "Si_3_3_3": (20.0, 60.0), "Ge_1_1_1": (60.0, 90.0)}
# PP/TT classes: the white one is within 10 %.
LEVELS = [0.0, 0.5, 0.7, 0.9, 1.1, 1.4, 2.0, 4.0]  # drawn clipped to the outer classes
COLOURS = ["#08306b", "#2171b5", "#9ecae1", "#ffffff", "#fcae91", "#ef3b2c", "#67000d"]
LABELS = ["< 0.5", "0.5–0.7", "0.7–0.9", "0.9–1.1", "1.1–1.4", "1.4–2", "> 2"]
METADATA = {"Software": None}  # no version in the file: the same picture from any matplotlib


def load():
    with open(DATA) as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    for r in rows:
        for k, v in r.items():
            if k not in ("crystal", "status"):
                r[k] = float(v) if v != "" else math.nan
        r["crystal"] = r["crystal"].removesuffix(".crystal")
        r["usable"] = (
            r["status"] == "ok"
            and r["tt_nan"] == 0
            and r["tt_not_closed"] == 0
            and r["pp_not_closed"] == 0
            and r["tt_peak"] >= 1e-3
        )
    return rows


def grid(rows, crystal, energy):
    sub = [r for r in rows if r["crystal"] == crystal and r["energy_keV"] == energy]
    alphas = sorted({r["asymmetry_deg"] for r in sub})
    radii = sorted({r["radius_m"] for r in sub})
    shape = (len(radii), len(alphas))
    cells = {name: numpy.full(shape, numpy.nan) for name in ("fwhm", "integrated", "score", "rmin")}
    for r in sub:
        i, j = radii.index(r["radius_m"]), alphas.index(r["asymmetry_deg"])
        if r["status"] in ("ok", "opaque"):
            cells["rmin"][i, j] = r["radius_m"] / r["RMIN_m"]
            cells["score"][i, j] = r["score"] if r["status"] == "ok" else numpy.nan
        if r["usable"]:
            cells["fwhm"][i, j] = r["pp_fwhm_urad"] / r["tt_fwhm_urad"]
            cells["integrated"][i, j] = r["pp_integrated_urad"] / r["tt_integrated_urad"]
    return numpy.array(alphas), numpy.array(radii), cells, sub


def edges(values, log=False):
    v = numpy.log(values) if log else numpy.asarray(values)
    mid = (v[1:] + v[:-1]) / 2
    e = numpy.concatenate([[v[0] - (mid[0] - v[0])], mid, [v[-1] + (v[-1] - mid[-1])]])
    return numpy.exp(e) if log else e


def draw(rows, quantity, title, path):
    cmap = matplotlib.colors.ListedColormap(COLOURS)
    cmap.set_bad("#bdbdbd")
    norm = matplotlib.colors.BoundaryNorm(LEVELS, cmap.N)
    fig, axes = plt.subplots(3, 2, figsize=(10, 11.5), sharex=True, sharey=True)
    for row, (crystal, name) in enumerate(MAPS):
        for col, energy in enumerate(ENERGIES[crystal]):
            ax = axes[row][col]
            alphas, radii, cells, sub = grid(rows, crystal, energy)
            if not sub:
                raise SystemExit(f"{DATA}: no settings of {name} at {energy:g} keV")
            values = numpy.clip(cells[quantity], 0.01, 3.9)
            mesh = ax.pcolormesh(
                edges(alphas),
                edges(radii, log=True),
                numpy.ma.masked_invalid(values),
                cmap=cmap,
                norm=norm,
                shading="flat",
            )
            for field, style, width in (("score", "solid", 1.6), ("rmin", "dashed", 1.0)):
                field_values = numpy.ma.masked_invalid(cells[field])
                if field_values.count() and field_values.min() < 1.0 < field_values.max():
                    ax.contour(
                        alphas, radii, field_values, levels=[1.0], colors="black", linewidths=width, linestyles=style
                    )
            ax.axvline(90.0, color="black", linewidth=0.8, linestyle="dotted")
            ax.set_yscale("log")
            ax.set_title(f"{name}, {energy:g} keV, t 1 mm", fontsize=10)
            if col == 0:
                ax.set_ylabel("R [m]")
            if row == 2:
                ax.set_xlabel("α [°]")
    bar = fig.colorbar(
        mesh, ax=axes, shrink=0.5, spacing="uniform", ticks=[(a + b) / 2 for a, b in zip(LEVELS[:-1], LEVELS[1:])]
    )
    bar.ax.set_yticklabels(LABELS)
    bar.set_label(f"{title}, Penning–Polder / Takagi–Taupin")
    fig.suptitle(
        f"{title}: PP/TT (grey: not solved, nothing reflected, or the geometry refused)\n"
        "solid: the departure flag's boundary; dashed: |R| = RMIN; dotted: α = 90°",
        fontsize=10,
    )
    fig.savefig(path, dpi=80, metadata=METADATA)
    plt.close(fig)


def table(rows):
    lines = [
        "| map | solved | PP within 10 % (FWHM and integral) | flagged | departures missed | within 10 % but flagged |",
        "|---|---|---|---|---|---|",
    ]
    for crystal, name in MAPS:
        for energy in ENERGIES[crystal]:
            sub = [r for r in rows if r["crystal"] == crystal and r["energy_keV"] == energy and r["usable"]]
            agree = [
                abs(r["pp_fwhm_urad"] / r["tt_fwhm_urad"] - 1) <= 0.1
                and abs(r["pp_integrated_urad"] / r["tt_integrated_urad"] - 1) <= 0.1
                for r in sub
            ]
            flagged = [r["score"] >= 1 for r in sub]
            missed = sum(1 for a, f in zip(agree, flagged) if not a and not f)
            false = sum(1 for a, f in zip(agree, flagged) if a and f)
            lines.append(
                f"| {name}, {energy:g} keV | {len(sub)} | {sum(agree)} ({100 * sum(agree) / len(sub):.0f} %) | "
                f"{sum(flagged)} | {missed} | {false} |"
            )
    return "\n".join(lines) + "\n"


def main(folder):
    folder = pathlib.Path(folder)
    rows = load()
    draw(rows, "fwhm", "FWHM", folder / "theory_maps_fwhm.png")
    draw(rows, "integrated", "Integrated reflectivity", folder / "theory_maps_integrated.png")
    (folder / "theory_maps.md").write_text(table(rows), encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent)
