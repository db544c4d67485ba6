"""Python curve() against the C++ API for the same curve, side by side in one run.

Runs the C++ benchmark of the curve (model_bench) and times the Python call
of the same curve in turns, a few rounds each, and prints the median of each
with their ratio; then the cost of a Python call on a one-point curve; then a
reflectivity map's look-up of a million rays from Python against the same
look-up in C++ (reflectivity_map_bench, beside model_bench). Exits with
status 1 when the Python curve costs more than LIMIT times the C++ one, or a
Python look-up more than MAP_LIMIT times its C++ one.

    python_curve_bench.py MODEL_BENCH SOURCE_DIR
"""

import json
import os
import statistics
import subprocess
import sys
import timeit

import bendoscope

LIMIT = 1.2
MAP_LIMIT = 1.5
# The C++ look-ups (bench/reflectivity_map_bench.cpp) and the map and beam they use.
MAP_BENCHMARKS = ("BM_ReflectivityMapLookUp", "BM_ReflectivityMapAmplitudes")
RAYS = 1_000_000
ROUNDS = 3
# The C++ benchmark that computes the same curve from a loaded crystal and the
# default setup: derived quantities, automatic range of 2001 points, curve.
CPP_BENCHMARK = "BM_ModelCurve2001FromSetup"
SETUP = bendoscope.Setup()
POINTS = 2001
# Shown beside it: the curve alone from derived quantities and a Y list, and one point.
REFERENCES = (CPP_BENCHMARK, "BM_ModelCurve2001", "BM_ModelCurvePoint")


def cpp_medians(model_bench, references=REFERENCES, counter="per_point"):
    """Median real time in seconds of each C++ benchmark of `references`, and its
    `counter` (the per-point cost of the curve-point benchmark)."""
    names = "|".join(references)
    out = subprocess.run(
        [
            model_bench,
            f"--benchmark_filter=^({names})$",
            "--benchmark_format=json",
            "--benchmark_repetitions=5",
            "--benchmark_report_aggregates_only=true",
        ],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            medians[b["run_name"]] = (b["real_time"] * scale, b.get(counter))
    missing = [n for n in references if n not in medians]
    if missing:
        sys.exit(f"{model_bench} has no benchmark {', '.join(missing)}")
    return medians


def python_seconds(call, seconds=0.3):
    number, _ = timeit.Timer(call).autorange()
    number = max(1, int(number * seconds / 0.2))
    return statistics.median(timeit.repeat(call, number=number, repeat=5)) / number


def map_look_ups(map_bench, crystal):
    """The Python look-ups of a million rays against the C++ ones, in turns; True when within MAP_LIMIT."""
    import numpy as np

    setup = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)
    m = bendoscope.ReflectivityMap(
        crystal, setup, theta_urad=np.linspace(-60, 160, 401), energy_eV=np.linspace(49900, 50100, 41)
    )
    rng = np.random.default_rng(1)  # the C++ beam's distribution: 40 urad rms about 50 urad up, 30 eV rms
    glancing, energy = rng.normal(m.bragg_angle_rad[20] + 50e-6, 40e-6, RAYS), rng.normal(50000.0, 30.0, RAYS)
    calls = {MAP_BENCHMARKS[0]: lambda: m(glancing, energy), MAP_BENCHMARKS[1]: lambda: m.amplitudes(glancing, energy)}
    cpp = {name: [] for name in MAP_BENCHMARKS}
    python = {name: [] for name in MAP_BENCHMARKS}
    for _ in range(ROUNDS):
        medians = cpp_medians(map_bench, MAP_BENCHMARKS, "ns_per_ray")
        for name in MAP_BENCHMARKS:
            cpp[name].append(medians[name][1] * 1e9)  # the counter is in seconds a ray
            python[name].append(python_seconds(calls[name]) / RAYS * 1e9)
    print(
        f"\nPython map look-ups against C++: {RAYS} rays of a Gaussian beam, Takagi-Taupin map of 401 angles x 41 "
        f"energies (best of {ROUNDS} medians each, in turns; load average {os.getloadavg()[0]:.1f})"
    )
    within = True
    for name, what in zip(MAP_BENCHMARKS, ("reflectivity", "amplitudes Dh, D0")):
        ratio = min(python[name]) / min(cpp[name])
        within = within and ratio <= MAP_LIMIT
        print(
            f"  {what:<20} C++ {min(cpp[name]):7.2f} ns a ray   Python {min(python[name]):7.2f} ns a ray   "
            f"ratio {ratio:.3f} (limit {MAP_LIMIT}; {name})"
        )
    return within


def main(model_bench, source_dir):
    crystal = bendoscope.Crystal(f"{source_dir}/examples/Si111.crystal")
    # Photoabsorption alone, as the C++ benchmark derives the setup.
    curve = bendoscope.curve(crystal, SETUP, points=POINTS, theory="penning-polder", attenuation="photo")
    assert len(curve) == POINTS and curve.summary().peak > 0
    cpp, python = [], []
    for _ in range(ROUNDS):
        cpp.append(cpp_medians(model_bench))
        python.append(
            python_seconds(
                lambda: bendoscope.curve(crystal, SETUP, points=POINTS, theory="penning-polder", attenuation="photo")
            )
        )
    one_point = python_seconds(
        lambda: bendoscope.curve(crystal, SETUP, y=[0.0], theory="penning-polder", attenuation="photo")
    )
    best = {name: min(round_[name][0] for round_ in cpp) for name in REFERENCES}
    per_point_s = min(round_["BM_ModelCurvePoint"][1] for round_ in cpp)
    python_time = min(python)
    ratio = python_time / best[CPP_BENCHMARK]
    print(
        f"\nPython curve() against the C++ API: Si 111, {SETUP.photon_energy_eV:g} eV, R {SETUP.radius_m:.4g} m, "
        f"asymmetry {SETUP.asymmetry_deg:.4g} deg, {SETUP.thickness_mm:.2g} mm, {POINTS} points "
        f"(best of {ROUNDS} medians each, in turns)"
    )
    print(f"  {'C++ derive + automatic range + curve_at':<44}{best[CPP_BENCHMARK] * 1e6:10.1f} us   ({CPP_BENCHMARK})")
    print(
        f"  {'Python bendoscope.curve(crystal, setup)':<44}{python_time * 1e6:10.1f} us   "
        f"ratio {ratio:.3f} (limit {LIMIT})"
    )
    print(f"  {'C++ curve_at alone, 2001 points':<44}{best['BM_ModelCurve2001'] * 1e6:10.1f} us")
    print(f"  {'C++ cost per curve point':<44}{per_point_s * 1e9:10.1f} ns")
    print(f"  {'Python bendoscope.curve(), one point':<44}{one_point * 1e6:10.1f} us")
    status = 0
    if ratio > LIMIT:
        print(f"  the Python call costs more than {LIMIT} x the C++ one")
        status = 1
    if not map_look_ups(os.path.join(os.path.dirname(model_bench), "reflectivity_map_bench"), crystal):
        print(f"  a Python look-up costs more than {MAP_LIMIT} x the C++ one")
        status = 1
    return status


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
