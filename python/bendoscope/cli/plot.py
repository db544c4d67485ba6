"""bendoscope-plot: a plot of a run's curve file, bendoscope.dat."""
from __future__ import annotations

import argparse
import os
import sys

from .options import ToolParser, UsageError, check_plot_name, fail, named, run_tool, say

TOOL = "bendoscope-plot"


def parser() -> argparse.ArgumentParser:
    p = ToolParser(
        prog=TOOL,
        description="Plot the curve file of a bendoscope run: the four components, their total and "
        "its summary in the legend; or a curve file that bendoscope-curve wrote, each of its "
        "curves with its summary. A file of an aborted run, or of a run that wrote no "
        "point, is named as such (exit status 1).",
    )
    p.add_argument(
        "curve_file",
        nargs="?",
        default="bendoscope.dat",
        help="curve file (default: bendoscope.dat in the current folder)",
    )
    p.add_argument(
        "-o",
        "--output",
        metavar="FILE",
        help="plot file: .png, .pdf or .svg (default: the curve file's name with .png)",
    )
    p.add_argument("--title", help="title of the plot (default: the file's title line)")
    return p


def run_crystal(curve_file: str) -> str | None:
    """The crystal data file of the run that wrote a curve file: the one its folder's input file names."""
    from ..input_file import InputFileError, read_input_file

    inp = os.path.join(os.path.dirname(os.path.abspath(curve_file)), "bendoscope.inp")
    if not os.path.isfile(inp):
        return None
    try:
        return str(read_input_file(inp).crystal_path)
    except (InputFileError, OSError):
        return None


def run(argv: list[str]) -> int:
    args = parser().parse_args(argv)
    from ..angle_curves import PenningPolderCurve
    from ..curve_loading import read_curves
    from ..errors import CurveFileError

    output = args.output or os.path.splitext(args.curve_file)[0] + ".png"
    try:
        check_plot_name(TOOL, output, option="-o")
    except UsageError as e:
        return fail(TOOL, str(e), 2)
    try:
        curves = read_curves(args.curve_file)
        if any("energy_eV" in getattr(c, "columns", ()) for c in curves):
            raise CurveFileError(
                f"{args.curve_file}: curves in photon energy: bendoscope-curve --energy-scan " "--plot draws them",
                path=args.curve_file,
            )
    except CurveFileError as e:
        return fail(TOOL, named(args.curve_file, str(e)), 1)
    except OSError as e:
        return fail(TOOL, f"{args.curve_file}: {e.strerror or e}", 1)
    from ..curve_figures import cut_note, plot_curve_file, plot_curves

    curve = curves[0]
    title = args.title if args.title is not None else (getattr(curve, "title", "") or args.curve_file)
    try:
        if isinstance(curve, PenningPolderCurve):  # the program's own file
            plot_curve_file(curve, output, title=title, crystal=run_crystal(args.curve_file))
        else:
            plot_curves(curves, output, title=title)
    except OSError as e:
        return fail(TOOL, f"{output}: {e.strerror or e}", 2)
    say(f"plot: {output}")
    note = cut_note(curve) if isinstance(curve, PenningPolderCurve) else ""  # the input's Y range is the run's
    if note:
        say(f"{TOOL}: note: {note}", file=sys.stderr)
    return 0


def main() -> None:
    run_tool(run, TOOL)


if __name__ == "__main__":
    main()
