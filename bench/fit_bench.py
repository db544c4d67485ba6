"""Fit speed on the synthetic measurement B1 (Si 111, 33.169 keV, R 12.98 m, α 63.78°, 0.7 mm; 381
points, 1 % noise, 8 µrad rms divergence, the motor's zero 3 µrad off), the scale known, from a
nominal setting 15 % off: one start, and 12 starts on 8 threads, side by side in one run, with
the load average. Targets: one start in at most 1 s; 12 starts in at most 5 s with radius and
thickness within 1 % of the truth.

Run by `make bench` with the package of the bench build on PYTHONPATH:

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/fit_bench.py
"""
import argparse
import math
import os
import statistics
import time

import numpy as np

import bendoscope

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRUTH = dict(photon_energy_eV=33169.0, radius_m=12.98, asymmetry_deg=63.78, thickness_mm=0.7)
ONE_START_S = 1.0
TWELVE_STARTS_S = 5.0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--repeats", type=int, default=3)
    args = p.parse_args()
    crystal = bendoscope.Crystal(os.path.join(REPO, "examples", "Si111.crystal"))
    truth = bendoscope.Setup(**TRUTH)
    bragg_urad = bendoscope.derive(crystal, truth).TETAB * 1e6
    angles = np.degrees((bragg_urad + np.linspace(-110.0, 130.0, 381)) * 1e-6)
    instrument = bendoscope.Instrument(divergence_urad=8.0)
    measurement = bendoscope.synthetic_measurement(
        crystal, truth, angle_deg=angles, instrument=instrument, offset=bragg_urad + 3.0, noise=0.01, seed=1
    )
    nominal = bendoscope.Setup(**{**TRUTH, "radius_m": 11.0, "thickness_mm": 0.8})
    print(f"fit of B1, scale fixed, from R 11 m, t 0.8 mm; load average {os.getloadavg()[0]:.2f} at start")
    failed = []
    for starts, threads, target in ((1, 8, ONE_START_S), (12, 8, TWELVE_STARTS_S)):
        times, result = [], None
        for _ in range(args.repeats):
            began = time.perf_counter()
            result = bendoscope.fit(
                measurement,
                crystal,
                nominal,
                vary=("radius", "thickness", "offset"),
                fixed={"scale": 1.0},
                instrument=instrument,
                starts=starts,
                threads=threads,
                warn=False,
            )
            times.append(time.perf_counter() - began)
        radius, thickness = result.values["radius"], result.values["thickness"]
        off = max(abs(radius / truth.radius_m - 1), abs(thickness / truth.thickness_mm - 1))
        print(
            f"  {starts:2d} start{'s' if starts > 1 else ' '} on {threads} threads: best {min(times):.2f} s, "
            f"median {statistics.median(times):.2f} s (target {target:g} s); R {radius:.4f} ± "
            f"{result.errors['radius']:.4f} m, t {thickness:.5f} ± {result.errors['thickness']:.5f} mm "
            f"({100 * off:.2f} % off), {result.evaluations} curves"
        )
        if min(times) > target or (starts > 1 and off > 0.01) or not math.isfinite(off):
            failed.append(f"{starts} starts")
    print(f"  load average {os.getloadavg()[0]:.2f} at the end")
    if failed:
        print("  missed the target: " + ", ".join(failed))


if __name__ == "__main__":
    main()
