"""Python curve() against the C++ API for the same curve, side by side in one run.

Runs the C++ benchmark of the curve (model_bench) and times the Python call
of the same curve in turns, a few rounds each, and prints the median of each
with their ratio; then the cost of a Python call on a one-point curve.
Exits with status 1 when the Python call costs more than LIMIT times the
C++ one.

    python_curve_bench.py MODEL_BENCH SOURCE_DIR
"""

import json
import statistics
import subprocess
import sys
import timeit

import bendoscope

LIMIT = 1.2
ROUNDS = 3
# The C++ benchmark that computes the same curve from a loaded crystal and the
# default setup: derived quantities, automatic range of 2001 points, curve.
CPP_BENCHMARK = "BM_ModelCurve2001FromSetup"
SETUP = bendoscope.Setup()
POINTS = 2001
# Shown beside it: the curve alone from derived quantities and a Y list, and one point.
REFERENCES = (CPP_BENCHMARK, "BM_ModelCurve2001", "BM_ModelCurvePoint")


def cpp_medians(model_bench):
    """Median real time in seconds of each C++ benchmark of REFERENCES, and the
    per-point cost of the curve-point benchmark."""
    names = "|".join(REFERENCES)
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
            medians[b["run_name"]] = (b["real_time"] * scale, b.get("per_point"))
    missing = [n for n in REFERENCES if n not in medians]
    if missing:
        sys.exit(f"{model_bench} has no benchmark {', '.join(missing)}")
    return medians


def python_seconds(call, seconds=0.3):
    number, _ = timeit.Timer(call).autorange()
    number = max(1, int(number * seconds / 0.2))
    return statistics.median(timeit.repeat(call, number=number, repeat=5)) / number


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
    if ratio > LIMIT:
        print(f"  the Python call costs more than {LIMIT} x the C++ one")
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
