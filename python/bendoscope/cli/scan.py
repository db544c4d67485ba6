"""bendoscope-scan: the summary of the curve over one to three axes of settings, as a CSV table."""
from __future__ import annotations

import argparse
import sys

from .. import defaults, units
from .atomic_file import AtomicFile
from .options import (
    StandardOutputError,
    ToolParser,
    UsageError,
    add_attenuation_option,
    add_plate_options,
    add_setting_options,
    apply_single_values,
    check_plot_name,
    energy_hint,
    fail,
    glue_negative_values,
    load_base,
    plate_of,
    run_tool,
    say,
)
from ..scan_grid import MAX_SETTINGS

TOOL = "bendoscope-scan"
MAX_AXES = 3


def parser() -> argparse.ArgumentParser:
    p = ToolParser(
        prog=TOOL,
        description="Scan the summary of the curve (peak, FWHM, integrated reflectivity, bandwidth) "
        "over one to three axes of settings. The table has one row per setting, in the "
        "order of the axes; a setting that fails is a row with its message.",
        epilog="example: bendoscope-scan --radius 1:50:50 --asymmetry 30:89:60 -o scan.csv "
        "--plot scan.png --value integrated_urad --contour relative_bandwidth=1e-3 "
        "--where relative_bandwidth=0.9e-3:1.1e-3",
    )
    add_setting_options(p, axes=True)
    add_attenuation_option(p)
    add_plate_options(p, axes=True)
    p.add_argument(
        "--points",
        type=int,
        default=defaults.points,
        help=f"points of each curve's automatic range (default {defaults.points})",
    )
    p.add_argument("-j", "--jobs", type=int, default=None, help="threads (default: all cores)")
    p.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="a dask.distributed scheduler (tcp://host:8786) whose workers compute the grid",
    )
    p.add_argument("--chunk", type=_chunk, default=None, help="settings per cluster task")
    p.add_argument(
        "--max-settings",
        type=int,
        default=MAX_SETTINGS,
        metavar="N",
        help=f"refuse a grid of more settings than this (default {MAX_SETTINGS:,}; a million "
        f"settings take about 1.5 GB)",
    )
    p.add_argument(
        "-o",
        "--output",
        metavar="FILE",
        help="file to write: CSV, or HDF5 for a name ending in .h5 (default: CSV on standard output)",
    )
    p.add_argument("--plot", metavar="FILE", help="lines for one axis, a heat map for two: .png, .pdf or .svg")
    p.add_argument(
        "--value",
        default="fwhm_urad",
        help="summary value of the heat map (default fwhm_urad; also peak, integrated_urad, "
        "fwhm_eV, integrated_eV, relative_bandwidth, peak_theta_urad, centroid_urad, BETA, "
        "RMIN...)",
    )
    p.add_argument(
        "--contour",
        metavar="VALUE=LEVEL",
        help="heat map: a dashed line where a summary value meets a level (relative_bandwidth=1e-3)",
    )
    p.add_argument(
        "--best", metavar="VALUE", help="heat map: star the setting of the largest of this value instead of --value's"
    )
    p.add_argument(
        "--where",
        metavar="VALUE=LOW:HIGH",
        help="heat map: star only among the settings whose value lies in the window "
        "(relative_bandwidth=0.9e-3:1.1e-3)",
    )
    p.add_argument("--no-progress", action="store_true", help="no progress bar")
    return p


def _chunk(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a count of settings, 1 or more")
    return value


def axes_of(args) -> dict:
    """The options that hold a list or a range, in the order given: the scan's axes."""
    order = getattr(args, "option_order", None) or []
    axes = {}
    for name in order:
        text = getattr(args, name)
        if units.is_axis(text):
            axes[name] = text
    return axes


SCHEDULER_TIMEOUT_S = 3  # with the start of the tool and the import of distributed, a wrong address fails within 5 s


def connect(address: str):
    """A client of the scheduler at ``address``; UsageError when there is none there."""
    if not address.strip():
        raise UsageError(
            "--scheduler: an empty address; give the scheduler's, e.g. tcp://host:8786, "
            "or leave the option out to scan here"
        )
    try:
        from distributed import Client
    except ImportError:
        raise UsageError("--scheduler needs dask.distributed (Debian's python3-distributed)") from None
    try:
        return Client(address, timeout=SCHEDULER_TIMEOUT_S)
    except (OSError, TimeoutError, ValueError) as e:
        raise SchedulerUnreachable(f"--scheduler {address}: no scheduler answers there ({e})") from None


class SchedulerUnreachable(Exception):
    """No dask scheduler at the address given (exit status 1)."""


def incomplete_note(table, total: int, why: str) -> str:
    """The header line of a table that does not hold every setting."""
    return f"# incomplete: {why}; {len(table)} of {total} rows computed, the others are missing\n"


def with_plate_columns(table):
    """The table with the plate of each row in columns of its own before ``attenuation`` (a
    plain CSV that any reader takes as it is): the Takagi–Taupin rows' plate, its material,
    reflection, bending axis, holding, sagittal radius and elastic constants with their source;
    a Penning–Polder row's plate is the isotropic one of its ``poisson_ratio``. A field that is
    an axis of the scan is left to the axis's own column."""
    fields = {k: v for k, v in table.attrs.items() if k.startswith("plate_") and k != "plate_description"}
    if not fields or "theory" not in table:
        return table
    axes = set(table.attrs.get("axes", ()))
    if "sagittal_radius_m" in axes:
        fields.pop("plate_sagittal_radius_m", None)
    takagi_taupin = table["theory"] == "takagi-taupin"
    out = table.copy()
    at = list(out.columns).index("attenuation") if "attenuation" in out else len(out.columns)
    for k, (name, value) in enumerate(fields.items()):
        text = " ".join(f"{v:g}" for v in value) if isinstance(value, tuple) else value
        own = {"plate_material": "isotropic", "plate_holding": "free"}.get(name, "")
        column = takagi_taupin.map({True: text, False: own})
        out.insert(at + k, name, column.to_numpy())
    return out


def write_table(table, output, note: str = "") -> None:
    """The table as CSV, with its plate's columns (:func:`with_plate_columns`), on standard output
    or, whole or not at all, in ``output`` (an AtomicFile)."""
    if output is not None:
        try:
            if output.path.lower().endswith((".h5", ".hdf5", ".nxs")):
                from ..table_files import write_scan_h5

                write_scan_h5(table, output.path, note)  # made in memory, written whole
                return
            if note:
                output.file.write(note)
            with_plate_columns(table).to_csv(output.file, index=False)
        except BaseException:
            output.discard()
            raise
        output.commit()
        return
    try:
        if note:
            sys.stdout.write(note)
        with_plate_columns(table).to_csv(sys.stdout, index=False)
        sys.stdout.flush()
    except BrokenPipeError:
        raise
    except OSError as e:
        raise StandardOutputError(e.errno, e.strerror) from None


def _end_on_terminate(signal_number, frame):
    # As an exception, so that a temporary file being written goes with the tool.
    sys.exit(128 + signal_number)


def run(argv: list[str]) -> int:
    args = parser().parse_args(glue_negative_values(argv))
    _end_on_sigterm()
    from .. import Error, SetupError
    from ..errors import ScanInterrupted
    from ..scans import TooManySettings, WorkersLost

    output = None
    try:
        axes, contour, window = checked_request(args)
        crystal, setting, _ = load_base(args)
        setting = apply_single_values(args, setting, skip=axes)
        plate = plate_of(args, skip=axes)
        output = output_file(args)
        table = scan_table(args, crystal, setting, plate, axes)
    except ScanInterrupted as e:
        return finish_incomplete(
            args, output, e.table, incomplete_note(e.table, e.total, "interrupted"), "interrupted", 130
        )
    except WorkersLost as e:
        note = incomplete_note(e.table, e.total, "the cluster did not finish the scan")
        return finish_incomplete(args, output, e.table, note, e.reason, 1)
    except TooManySettings as e:
        return fail(
            TOOL, f"{e.grid}, more than --max-settings {e.limit:,}; --max-settings {e.count} scans it", 2, output
        )
    except SchedulerUnreachable as e:
        return fail(TOOL, str(e), 1, output)
    except SetupError as e:
        # A plate the library refuses, as the curve tool says it (before ValueError: it is one).
        return fail(TOOL, str(e), 1, output)
    except (UsageError, units.UnitError, ValueError) as e:
        return fail(TOOL, str(e), 2, output)
    except Error as e:
        return fail(TOOL, str(e), 1, output)
    except OSError as e:
        return fail(TOOL, f"{e.filename or ''}: {e.strerror or e}", 1, output)
    except BaseException:
        if output is not None:
            output.discard()
        raise
    return report(args, table, output, crystal, contour, window)


def _end_on_sigterm() -> None:
    """SIGTERM ends the tool as an exception, unless its caller has its own handler."""
    import signal

    if signal.getsignal(signal.SIGTERM) is signal.SIG_DFL:
        signal.signal(signal.SIGTERM, _end_on_terminate)


def checked_request(args) -> tuple:
    """The scan's axes and the heat map's contour and window, once every option has been checked
    against the others: nothing is read or computed before."""
    from ..scan_figures import contour_of, summary_value, window_of

    check_plot_name(TOOL, args.plot)
    axes = axes_of(args)
    if not axes:
        raise UsageError(
            "no axis: give one to three of the setting options a list (1,2,5) or a " "range START:STOP:COUNT (1:50:50)"
        )
    if len(axes) > MAX_AXES:
        raise UsageError(f"{len(axes)} axes: a scan has one to three")
    if args.plot and len(axes) == 3:
        raise UsageError("--plot draws a scan of one or two axes")
    if args.jobs is not None and args.jobs < 1:
        raise UsageError("--jobs: at least 1")
    if args.points < 2:
        raise UsageError("--points: a curve needs at least two points")
    if args.max_settings < 1:
        raise UsageError("--max-settings: at least 1")
    if args.scheduler is not None and not args.scheduler.strip():
        connect(args.scheduler)  # refuses it
    if args.plot:
        summary_value(args.value, "--value")
    marks = [f"--{name}" for name in ("contour", "best", "where") if getattr(args, name) is not None]
    if marks and (not args.plot or len(axes) != 2):
        raise UsageError(f"{marks[0]} marks the heat map: give --plot and two axes")
    contour = contour_of(args.contour, "--contour") if args.contour is not None else None
    window = window_of(args.where, "--where") if args.where is not None else None
    if args.best is not None:
        summary_value(args.best, "--best")
    return axes, contour, window


def output_file(args):
    """The output's AtomicFile, made before the scan: a folder that cannot take the table is found
    now, not after it. None for standard output."""
    if not args.output:
        return None
    try:
        return AtomicFile(args.output)
    except OSError as e:
        raise UsageError(f"-o {args.output}: {e.strerror or e}") from None


def scan_table(args, crystal, setting, plate, axes: dict):
    """The scan, here or on the scheduler's cluster."""
    from ..scans import scan

    client = connect(args.scheduler) if args.scheduler is not None else None
    try:
        return scan(
            crystal,
            setting,
            theory=args.theory,
            points=args.points,
            plate=plate,
            tolerance=args.tolerance,
            attenuation=args.attenuation,
            threads=args.jobs,
            client=client,
            chunk_size=args.chunk,
            max_settings=args.max_settings,
            progress=False if args.no_progress else None,
            **axes,
        )
    finally:
        if client is not None:
            client.close()


def report(args, table, output, crystal, contour, window) -> int:
    """The finished table written, its count of rows said, and its plot drawn with the settings
    it stars."""
    try:
        write_table(table, output)
    except (BrokenPipeError, StandardOutputError):
        raise
    except OSError as e:
        return fail(TOOL, f"{args.output}: {e.strerror or e}", 2)
    failed = int(table["error"].notna().sum())
    stream = sys.stderr if not args.output else sys.stdout
    say(
        f"{len(table)} rows ({failed} failed) in {table.attrs['seconds']:.3g} s"
        + (f": {args.output}" if args.output else ""),
        file=stream,
    )
    if failed and args.energy is not None:
        from ..model import Crystal

        hint = energy_hint(args, Crystal(crystal))
        if hint:
            say(f"{TOOL}: note: --energy {args.energy} is read as eV{hint}", file=sys.stderr)
    if args.plot:
        from ..scan_figures import plot_scan

        try:
            plot_scan(table, args.plot, value=args.value, contour=contour, best=args.best, where=window)
        except OSError as e:
            return fail(TOOL, f"{args.plot}: {e.strerror or e}", 2)
        say(f"plot: {args.plot}", file=stream)
        if args.best is not None or window is not None:
            for line in star_lines(table, args.best or args.value, window):
                say(line, file=stream)
    return 0


def star_lines(table, value: str, window) -> list[str]:
    """The settings the heat map stars, one line per theory."""
    from ..figure_layout import THEORY_LABELS
    from ..scan_figures import best_rows

    axes = table.attrs["axes"]
    within = f" with {window[0]} in {window[1]:g} … {window[2]:g}" if window is not None else ""
    lines = []
    for theory, (at, passed_over) in best_rows(table, value, window).items():
        name = THEORY_LABELS.get(theory, theory)
        if at is None:
            lines.append(f"star: {name}: no setting{within}")
            continue
        row = table[table["theory"] == theory].iloc[at]
        shown = ", ".join(f"{k} {row[k]:g}" if not isinstance(row[k], str) else f"{k} {row[k]}" for k in axes)
        extra = f", {window[0]} {row[window[0]]:.4g}" if window is not None else ""
        lines.append(
            f"star: {name}: largest {value}{within}{' where the theory holds' if passed_over else ''}: "
            f"{row[value]:.4g} at {shown}{extra}"
        )
    return lines


def finish_incomplete(args, output, table, note: str, why: str, status: int) -> int:
    """The rows a scan finished before it stopped, written and marked; the plot is left out.
    With no row finished, an old output file stays as it was."""
    where = args.output or "standard output"
    if len(table) == 0:
        return fail(TOOL, f"{why}: no row was finished; {where} is left as it was", status, output)
    try:
        write_table(table, output, note)
    except (BrokenPipeError, StandardOutputError):
        raise
    except OSError as e:
        return fail(
            TOOL,
            f"{why}; the {len(table)} finished rows could not be written to {where}: " f"{e.strerror or e}",
            status,
        )
    except KeyboardInterrupt:
        # A second Ctrl-C while they go out: a file is not replaced, standard output is cut short.
        lost = (
            f"the {len(table)} finished rows were not written; {where} is left as it was"
            if output is not None
            else f"the {len(table)} finished rows were not all written to standard output"
        )
        return fail(TOOL, f"{why}, and interrupted again while writing: {lost}", 130)
    return fail(TOOL, f"{why}: {len(table)} finished rows written to {where}, marked incomplete", status)


def main() -> None:
    run_tool(run, TOOL)


if __name__ == "__main__":
    main()
