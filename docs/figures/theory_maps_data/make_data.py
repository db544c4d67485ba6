"""Solves the guide's maps in both theories once and keeps what theory_maps.py draws.

    cmake --build build/release --target theory-study
    /usr/bin/python3 docs/figures/theory_maps_data/make_data.py build/release

writes docs/figures/theory_maps_data/maps.tsv: the settings of
`tools/theory_study/make_settings.py map` (Si 111 and Si 333 at 20 and 60 keV, Ge 111 at
60 and 90 keV; α 5°–175° in steps of 5°, R 0.5–200 m at 25 log-spaced values, t 1 mm,
σ polarization) solved by the study program (601 points a curve, both theories'
automatic ranges; tools/theory_study/README.md), with the library's departure score of
each setting. It takes some minutes on six threads. With `--solved FILE` it keeps the
columns of a run of the same settings made before instead.
"""
import csv
import io
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[3]
KEEP = [
    "crystal",
    "energy_keV",
    "radius_m",
    "asymmetry_deg",
    "status",
    "RMIN_m",
    "BETA_per_m",
    "pp_peak",
    "pp_fwhm_urad",
    "pp_integrated_urad",
    "pp_not_closed",
    "tt_peak",
    "tt_fwhm_urad",
    "tt_integrated_urad",
    "tt_not_closed",
    "tt_nan",
    "score",
]


def main(build, solved=None):
    if solved is not None:
        write(pathlib.Path(solved).read_text())
        return
    settings = subprocess.run(
        [sys.executable, str(ROOT / "tools/theory_study/make_settings.py"), "map"],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    path = pathlib.Path(build) / "theory_maps_settings.tsv"
    path.write_text(settings)
    solved = subprocess.run(
        [
            str(pathlib.Path(build) / "tools/theory-study"),
            str(ROOT / "tests/model/fixtures/theory_study"),
            str(path),
            "--points",
            "601",
            "--threads",
            "6",
        ],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    write(solved)


def write(solved):
    out = io.StringIO()
    out.write("\t".join(KEEP) + "\n")
    for row in csv.DictReader(io.StringIO(solved), delimiter="\t"):
        out.write("\t".join(row.get(k) or "" for k in KEEP) + "\n")
    (pathlib.Path(__file__).resolve().parent / "maps.tsv").write_text(out.getvalue())


if __name__ == "__main__":
    args = sys.argv[1:]
    given = None
    if "--solved" in args:
        i = args.index("--solved")
        given = args[i + 1]
        del args[i : i + 2]
    main(args[0] if args else ROOT / "build" / "release", given)
