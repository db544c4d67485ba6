"""bendoscope-scan: the summary of the curve over one to three axes of settings, as a CSV table."""
from __future__ import annotations

import argparse
import sys

from .. import units
from .options import (UsageError, add_setting_options, apply_single_values, check_plot_name, fail,
                           glue_negative_values, load_base, run_tool)

TOOL = "bendoscope-scan"
MAX_AXES = 3


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog=TOOL,
        description="Scan the summary of the curve (peak, FWHM, integrated reflectivity, bandwidth) "
                    "over one to three axes of settings. The table has one row per setting, in the "
                    "order of the axes; a setting that fails is a row with its message.",
        epilog="example: bendoscope-scan --radius 1:50:50 --asymmetry 30:89:60 -o scan.csv "
               "--plot scan.png --value fwhm_urad")
    add_setting_options(p, axes=True)
    p.add_argument("--points", type=int, default=2001, help="points of each curve's automatic range (default 2001)")
    p.add_argument("-j", "--jobs", type=int, default=None, help="threads (default: all cores)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="a dask.distributed scheduler (tcp://host:8786) whose workers compute the grid")
    p.add_argument("--chunk", type=int, default=None, help="settings per cluster task")
    p.add_argument("-o", "--output", metavar="FILE", help="CSV file to write (default: standard output)")
    p.add_argument("--plot", metavar="FILE",
                   help="lines for one axis, a heat map for two: .png, .pdf or .svg")
    p.add_argument("--value", default="fwhm_urad",
                   help="summary value of the heat map (default fwhm_urad; also peak, integrated_urad, "
                        "bandwidth_eV, peak_theta_urad, centroid_urad, BETA, RMIN...)")
    p.add_argument("--no-progress", action="store_true", help="no progress bar")
    return p


def axes_of(args) -> dict:
    """The options that hold a list or a range, in the order given: the scan's axes."""
    order = getattr(args, "option_order", None) or []
    axes = {}
    for name in order:
        text = getattr(args, name)
        if units.is_axis(text):
            axes[name] = text
    return axes


def run(argv: list[str]) -> int:
    args = parser().parse_args(glue_negative_values(argv))
    from .. import Error
    from ..scans import scan

    try:
        check_plot_name(TOOL, args.plot)
        axes = axes_of(args)
        if not axes:
            raise UsageError("no axis: give one to three of the setting options a list (1,2,5) or a "
                             "range START:STOP:COUNT (1:50:50)")
        if len(axes) > MAX_AXES:
            raise UsageError(f"{len(axes)} axes: a scan has one to three")
        if args.plot and len(axes) == 3:
            raise UsageError("--plot draws a scan of one or two axes")
        if args.jobs is not None and args.jobs < 1:
            raise UsageError("--jobs: at least 1")
        if args.points < 2:
            raise UsageError("--points: a curve needs at least two points")
        from ..plotting import SUMMARY_LABELS

        if args.plot and args.value not in SUMMARY_LABELS:
            raise UsageError(f"--value {args.value}: one of {', '.join(SUMMARY_LABELS)}")
        crystal, setting, _ = load_base(args)
        setting = apply_single_values(args, setting, skip=axes)
        client = None
        if args.scheduler:
            from distributed import Client

            client = Client(args.scheduler)
        try:
            table = scan(crystal, setting, theory=args.theory, points=args.points, anticlastic=args.anticlastic,
                         tolerance=args.tolerance, threads=args.jobs,
                         client=client, chunk_size=args.chunk,
                         progress=False if args.no_progress else None, **axes)
        finally:
            if client is not None:
                client.close()
    except (UsageError, units.UnitError, ValueError) as e:
        return fail(TOOL, str(e), 2)
    except Error as e:
        return fail(TOOL, str(e), 1)
    except OSError as e:
        return fail(TOOL, f"{e.filename or ''}: {e.strerror or e}", 1)

    try:
        if args.output:
            table.to_csv(args.output, index=False)
        else:
            table.to_csv(sys.stdout, index=False)
    except BrokenPipeError:
        raise
    except OSError as e:
        return fail(TOOL, f"{args.output}: {e.strerror or e}", 2)
    failed = int((table["error"] != "").sum())
    report = sys.stderr if not args.output else sys.stdout
    print(f"{len(table)} rows ({failed} failed) in {table.attrs['seconds']:.3g} s"
          + (f": {args.output}" if args.output else ""), file=report)
    if args.plot:
        from ..plotting import plot_scan

        try:
            plot_scan(table, args.plot, value=args.value)
        except OSError as e:
            return fail(TOOL, f"{args.plot}: {e.strerror or e}", 2)
        print(f"plot: {args.plot}", file=report)
    return 0


def main() -> None:
    run_tool(run)


if __name__ == "__main__":
    main()
