"""Scan throughput: a Penning–Polder scan of 10,000 settings × 2001 points on all
cores and on one thread, side by side in one run, and the Takagi–Taupin scan
throughput through the same batch entry, with its cost per point.

Run by `make bench` with the package of the bench build on PYTHONPATH:

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/scan_bench.py
"""
import argparse
import os
import statistics
import sys
import time

import bendoscope

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET_S = 1.0  # 10,000 settings × 2001 points on all cores
FIXED_TARGET_MS = 2.0  # the Python layer's own cost of a scan of 30 settings


def timed(function, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times), result


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--repeats", type=int, default=5)
    p.add_argument("--settings", type=int, default=100, help="values per axis (the grid is the square)")
    p.add_argument("--no-dask", dest="dask", action="store_false", help="leave out the scans on a local dask cluster")
    args = p.parse_args()

    crystal = bendoscope.Crystal(os.path.join(REPO, "examples", "Si111.crystal"))
    base = bendoscope.Setup(photon_energy_eV=33169.0, thickness_mm=0.7)
    n = args.settings
    axes = dict(radius_m=f"1:100:{n}", asymmetry_deg=f"40:89:{n}")
    points = 2001
    cores = os.cpu_count() or 1

    def run(threads):
        # Photoabsorption alone, as the batch entry below computes it.
        return bendoscope.scan(
            crystal,
            base,
            points=points,
            threads=threads,
            progress=False,
            theory="penning-polder",
            attenuation="photo",
            **axes,
        )

    run(cores)  # warm-up: pages, thread start-up
    all_best, all_median, table = timed(lambda: run(cores), args.repeats)
    one_best, _, one_table = timed(lambda: run(1), 1)
    # The batch entry alone, on the same setups: what the table costs on top of it.
    from bendoscope import _core
    from bendoscope.scans import _BATCH_ORDER

    setups = table.assign(polarization=1)[_BATCH_ORDER].to_numpy(dtype=float)
    core_best, _, _ = timed(
        lambda: _core.scan(
            crystal._core,
            setups,
            points=points,
            threads=cores,
            theory="penning-polder",
            tolerance=_core.defaults.tolerance,
            attenuation="photo",
        ),
        args.repeats,
    )
    rows = len(table)
    failed = int(table["error"].notna().sum())
    same = table.equals(one_table)
    point_count = rows * points
    print(f"Penning-Polder scan: {rows} settings x {points} points ({failed} failed), crystal Si111.crystal")
    print(
        f"  all {cores} threads : best {all_best:.3f} s, median {all_median:.3f} s "
        f"({all_best / point_count * 1e9:.2f} ns per point)  target <= {TARGET_S:.1f} s: "
        f"{'met' if all_best <= TARGET_S else 'NOT met'}"
    )
    print(f"  batch entry only: best {core_best:.3f} s on all threads (the table adds {all_best - core_best:.3f} s)")
    print(f"  one thread      : {one_best:.3f} s ({one_best / point_count * 1e9:.1f} ns per point)")
    print(
        f"  scaling         : {one_best / all_best:.2f}x on {cores} threads "
        f"({one_best / all_best / cores * 100:.0f} % parallel efficiency); tables identical: {same}"
    )

    # Takagi–Taupin through the same batch entry: settings and the points of their curves
    # shared over the threads, each curve over its own automatic range (whose search adds a
    # few coarse curves to the points counted here).
    tt_axes = dict(radius_m="2:50:8", asymmetry_deg="50:85:8")

    def tt_run(threads, **kw):
        return bendoscope.scan(
            crystal,
            base,
            theory="takagi-taupin",
            points=points,
            threads=threads,
            progress=False,
            attenuation="photo",
            **kw,
        )

    tt_best, tt_median, tt = timed(lambda: tt_run(cores, **tt_axes), max(1, args.repeats // 2))
    # Two settings per thread of this machine's size, for the scaling.
    one_axes = dict(radius_m="2:50:5", asymmetry_deg="50:85:6")
    tt_one_best, _, tt_one = timed(lambda: tt_run(1, **one_axes), 1)
    tt_all_same, _, tt_all_table = timed(lambda: tt_run(cores, **one_axes), 1)
    tt_points, tt_one_points = len(tt) * points, len(tt_one) * points
    print(f"Takagi-Taupin scan: {len(tt)} settings x {points} points ({int(tt['error'].notna().sum())} failed)")
    print(
        f"  all {cores} threads : best {tt_best:.3f} s, median {tt_median:.3f} s: "
        f"{len(tt) / tt_best:.1f} settings/s ({tt_best * cores / tt_points * 1e6:.2f} us per point per core)"
    )
    print(
        f"  one thread      : {len(tt_one)} settings in {tt_one_best:.3f} s: "
        f"{len(tt_one) / tt_one_best:.2f} settings/s, "
        f"{tt_one_best / tt_one_points * 1e6:.2f} us per point"
    )
    print(
        f"  scaling         : {tt_one_best / tt_all_same:.2f}x on {cores} threads for those {len(tt_one)} settings "
        f"({tt_one_best / tt_all_same / cores * 100:.0f} % parallel efficiency); "
        f"tables identical: {tt_one.equals(tt_all_table)}"
    )
    print(
        f"  against Penning-Polder, one thread: {tt_one_best / tt_one_points / (one_best / point_count):.0f}x "
        f"the cost per point"
    )
    # How the 30 settings' points spread over threads: each count against one thread,
    # best of two, with the machine's load beside it (the figure means little on a busy one).
    counts = sorted({t for t in (2, 4, 8, cores) if t <= cores})
    print(f"  thread sweep (load average {os.getloadavg()[0]:.1f} before):")
    for threads in counts:
        best, _, table = timed(lambda: tt_run(threads, **one_axes), 2)
        print(
            f"    {threads:3d} threads: {best:.3f} s, {tt_one_best / best:.2f}x one thread "
            f"({tt_one_best / best / threads * 100:.0f} % of the thread count); identical: {table.equals(tt_one)}"
        )
    print(f"  load average after: {os.getloadavg()[0]:.1f}")
    fixed_cost(crystal, base)
    if args.dask:
        dask_against_threads(base)
    return 0


def dask_against_threads(base):
    """Scans on a dask LocalCluster of one-thread worker processes, one a core, against the
    same scans on local threads: all of them, and four (a machine asking a cluster larger than
    itself), best of two each in turns; with the default chunking and with one chunk a worker."""
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("dask against local threads: skipped (no python3-distributed)")
        return
    cores = os.cpu_count() or 1
    path = os.path.join(REPO, "examples", "Si111.crystal")  # a cluster scan sends the file
    grids = [
        ("takagi-taupin", "8 x 8", dict(radius_m="2:50:8", asymmetry_deg="50:85:8")),
        ("takagi-taupin", "32 x 32", dict(radius_m="2:50:32", asymmetry_deg="50:85:32")),
        ("penning-polder", "100 x 100", dict(radius_m="1:100:100", asymmetry_deg="40:89:100")),
        ("penning-polder", "300 x 300", dict(radius_m="1:100:300", asymmetry_deg="40:89:300")),
    ]
    print(
        f"dask against local threads: {cores} one-thread worker processes on this machine (load average "
        f"{os.getloadavg()[0]:.1f} before), 2001 points a curve, attenuation photo"
    )
    with LocalCluster(n_workers=cores, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster:
        with Client(cluster) as client:
            for theory, size, axes in grids:
                kw = dict(theory=theory, points=2001, attenuation="photo", progress=False, **axes)
                bendoscope.scan(path, base, client=client, **dict(kw, radius_m="2:50:2"))  # the workers' imports
                settings = len(bendoscope.scans.scan_settings(base, **axes)[1])
                runs = {
                    f"local {cores} threads": lambda: bendoscope.scan(path, base, threads=cores, **kw),
                    "local 4 threads": lambda: bendoscope.scan(path, base, threads=4, **kw),
                    "dask, default chunks": lambda: bendoscope.scan(path, base, client=client, **kw),
                    "dask, one chunk a worker": lambda: bendoscope.scan(
                        path, base, client=client, chunk_size=-(-settings // cores), **kw
                    ),
                }
                best = {name: float("inf") for name in runs}
                for _ in range(2):
                    for name, run in runs.items():
                        best[name] = min(best[name], timed(run, 1)[0])
                local = best[f"local {cores} threads"]
                print(
                    f"  {theory} {size} ({settings} settings): "
                    + ", ".join(f"{name} {t:.3f} s ({t / local:.2f}x)" for name, t in best.items())
                    + f"; dask against 4 threads {best['dask, default chunks'] / best['local 4 threads']:.2f}x"
                )
    print(f"  load average after: {os.getloadavg()[0]:.1f}")


def fixed_cost(crystal, base):
    """The Python layer's own cost of a scan of 30 settings: scan() with the batch entry's
    answer replayed, beside the batch entry itself on those settings."""
    from bendoscope import _core

    axes = dict(radius_m="1:100:5", asymmetry_deg="40:89:6")
    real = _core.scan
    for theory, attenuation in (("penning-polder", "photo"), ("both", "photo"), ("penning-polder", "total")):
        kw = dict(points=101, threads=1, progress=False, theory=theory, attenuation=attenuation, **axes)
        answers = []

        def replayed(*args, **kwargs):  # a fresh dict a call, as the entry gives
            return {k: dict(v) if isinstance(v, dict) else v for k, v in answers[0][2].items()}

        def recorded(*args, **kwargs):
            answers.append((args, kwargs, real(*args, **kwargs)))
            return replayed()

        try:
            _core.scan = recorded
            table = bendoscope.scan(crystal, base, **kw)
            _core.scan = replayed
            assert bendoscope.scan(crystal, base, **kw).drop(columns=[]).equals(table)
            own, _, _ = timed(lambda: bendoscope.scan(crystal, base, **kw), 50)
        finally:
            _core.scan = real
        args, kwargs, _ = answers[0]
        entry, _, _ = timed(lambda: real(*args, **kwargs), 20)
        print(
            f"Python layer of a scan, {theory}, attenuation {attenuation}, {len(table)} rows: "
            f"{own * 1e3:.3f} ms beyond the batch entry "
            f"(which takes {entry * 1e3:.3f} ms for them: ratio {own / entry:.2f}); target < {FIXED_TARGET_MS} ms: "
            f"{'met' if own * 1e3 < FIXED_TARGET_MS else 'NOT met'} (load average {os.getloadavg()[0]:.1f})"
        )


if __name__ == "__main__":
    sys.exit(main())
