"""The C++ benchmarks' figures set beside their references, as ratios.

Reads the JSON that each bench/*_bench program of one `make bench` run wrote
(NAME.json in the bench build folder) and prints a table for each comparison:
Takagi-Taupin against Penning-Polder per setting, every core against one thread
and against eight, the energy curve against the angle curve, the automatic range
against the call, the program's run against its floor. Each ratio is printed
beside the figure it aims at; a missing benchmark is said to be missing.

    ratios.py BENCH_BUILD_DIR
"""

import json
import os
import sys
import time
from pathlib import Path

# The setting labels of BM_TakagiTaupinSetting and the most each may cost, in
# Penning-Polder curves at the same angles.
SETTING_AIMS = {
    "B1": 10.0,
    "B1 R 1 m": 12.0,
    "B1 unpolarized": 15.0,
    "B1 5 mm": 20.0,
    "B1 flat": 4.0,
}


# Parts of a benchmark's name that say how it was run, not what it measures.
RUN_PARTS = ("min_time:", "real_time", "iterations:", "repeats:", "process_time", "manual_time")


def short_name(name):
    return "/".join(p for p in name.split("/") if not p.startswith(RUN_PARTS))


def load(folder):
    """Every benchmark of the run by its name, across the bench programs."""
    runs = {}
    for path in sorted(Path(folder).glob("*_bench.json")):
        for b in json.loads(path.read_text())["benchmarks"]:
            if b.get("run_type", "iteration") == "iteration":
                runs[short_name(b["name"])] = b
    return runs


def ms(b):
    """A benchmark's mean wall time per iteration, ms."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


def verdict(ok):
    return "met" if ok else "MISSED"


def table(title, header, rows):
    print(f"\n{title}")
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    for r in [header] + rows:
        print("  " + "  ".join(str(v).ljust(w) for v, w in zip(r, widths)))


def settings(runs):
    rows = []
    for name, b in runs.items():
        if not name.startswith("BM_TakagiTaupinSetting/"):
            continue
        label = b.get("label", name)
        aim = SETTING_AIMS.get(label)
        x = b["x_pp"]
        rows.append(
            [
                label,
                f"{b['fastest_ms']:.3f}",
                f"{b['pp_us']:.1f}",
                f"{x:.1f}",
                f"<= {aim:g}" if aim else "",
                verdict(x <= aim) if aim else "",
            ]
        )
    table(
        "Takagi-Taupin curve against the Penning-Polder curve at the same angles "
        "(one thread, 2001 points, fastest of each)",
        ["setting", "TT ms", "PP us", "TT/PP", "aim", ""],
        rows,
    )


def threads(runs, prefix, what, aim_one, aim_eight):
    by_count = {}
    for name, b in runs.items():
        if name.startswith(prefix + "/"):
            count = int(name.split("/")[1].split(":")[-1])
            by_count[count] = ms(b)
    if not by_count:
        print(f"\n{what}: not in this run")
        return
    most = max(by_count)
    rows = [[str(t), f"{by_count[t]:.3f}"] for t in sorted(by_count)]
    table(f"{what}, on the bench's kept threads (mean wall time)", ["threads", "ms"], rows)
    if 1 in by_count and most != 1:
        x = by_count[1] / by_count[most]
        print(f"  1 thread / {most} threads: {x:.2f}x faster (aim >= {aim_one:g}: {verdict(x >= aim_one)})")
    if 8 in by_count and most != 8 and aim_eight is not None:
        x = by_count[8] / by_count[most]
        print(f"  8 threads / {most} threads: {x:.2f} (aim >= {aim_eight:g}: {verdict(x >= aim_eight)})")


def energy(runs):
    b = runs.get("BM_EnergyCurveB1")
    if b is None:
        print("\nEnergy curve against the angle curve: not in this run")
        return
    table(
        "B1 energy curve of 2001 energies against its angle curve of 2001 angles (one thread, fastest of each)",
        ["energy ms", "angle ms", "energy/angle", "aim", ""],
        [
            [
                f"{b['fastest_ms']:.2f}",
                f"{b['angle_ms']:.2f}",
                f"{b['x_angle']:.1f}",
                "<= 2",
                verdict(b["x_angle"] <= 2.0),
            ]
        ],
    )


def share(runs, part, whole, title, aim, header):
    a, b = runs.get(part), runs.get(whole)
    if a is None or b is None:
        print(f"\n{title}: not in this run")
        return
    x = ms(a) / (ms(a) + ms(b))
    table(
        title,
        header,
        [[f"{ms(a):.3f}", f"{ms(b):.3f}", f"{100 * x:.0f} %", f"<= {100 * aim:g} %", verdict(x <= aim)]],
    )


def ratio(runs, numerator, denominator, title, aim, header):
    a, b = runs.get(numerator), runs.get(denominator)
    if a is None or b is None:
        print(f"\n{title}: not in this run")
        return
    x = ms(a) / ms(b)
    table(title, header, [[f"{ms(a):.3f}", f"{ms(b):.3f}", f"{x:.2f}", f"<= {aim:g}", verdict(x <= aim)]])


def main(folder):
    runs = load(folder)
    if not runs:
        sys.exit(f"no bench results in {folder}")
    load_average = ", ".join(f"{v:.2f}" for v in os.getloadavg())
    print(
        f"\nRatios of this run, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
        f"{os.cpu_count()} processors, load average {load_average}"
    )
    settings(runs)
    threads(runs, "BM_TakagiTaupinB1Threads", "B1 curve, 2001 points over its automatic range", 2.0, 1.0)
    threads(runs, "BM_ReflectivityMapBuild", "Takagi-Taupin map of 2001 angles x 101 energies", 6.0, None)
    threads(runs, "BM_TakagiTaupinB1", "B1 curve, the program's 1989 points", 2.0, 1.0)
    energy(runs)
    share(
        runs,
        "BM_TakagiTaupinRange",
        "BM_TakagiTaupinCurve2001/1",
        "The automatic range against a whole call (range + curve, one thread)",
        0.15,
        ["range ms", "curve ms", "share", "aim", ""],
    )
    ratio(
        runs,
        "BM_Run2000",
        "BM_Floor",
        "The program's 2000-point run against the write-only floor",
        1.8,
        ["run ms", "floor ms", "run/floor", "aim", ""],
    )


if __name__ == "__main__":
    main(sys.argv[1])
