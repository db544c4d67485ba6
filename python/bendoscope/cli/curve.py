"""bendoscope-curve: one reflectivity curve, its summary, its curve file and its plot."""
from __future__ import annotations

import argparse
import dataclasses
import os

from .. import defaults, units
from ..summaries import THEORY_NAMES
from .options import (
    SETTING_OPTIONS,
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
    load_crystal,
    plate_of,
    run_tool,
    say,
    setting_echo,
)

TOOL = "bendoscope-curve"


def parser() -> argparse.ArgumentParser:
    p = ToolParser(
        prog=TOOL,
        description="Compute one reflectivity curve of a bent crystal, Laue or Bragg. The setting comes from the "
        "program's input file, with the options below replacing its values. The curve file "
        "has the program's layout with a total column added; the summary goes to standard "
        "output.",
        epilog="example: bendoscope-curve --energy 50keV --radius 5m --asymmetry 60deg --thickness 1mm "
        "--plot curve.png",
    )
    add_setting_options(p, axes=False)
    add_plate_options(p, axes=False)
    p.add_argument(
        "--range",
        metavar="MIN:MAX:COUNT",
        help="Δθ limits (µrad unless a unit is given) and a point count, e.g. -100:300:2001; "
        "'input' takes the input file's Y grid (default: the automatic range)",
    )
    p.add_argument(
        "--points", type=int, default=defaults.points, help=f"points of the automatic range (default {defaults.points})"
    )
    p.add_argument(
        "--energy-scan",
        action="store_true",
        help="a curve in photon energy at a fixed glancing angle instead: --range then gives "
        "energies (eV unless a unit is given, e.g. 49.9keV:50.1keV:401), automatic without it",
    )
    p.add_argument(
        "--glancing-angle",
        metavar="ANGLE",
        help="--energy-scan: the fixed glancing angle to the lattice planes (deg unless a unit is "
        "given; default: the Bragg angle at the setting's energy)",
    )
    add_attenuation_option(p)
    p.add_argument(
        "-o",
        "--output",
        metavar="FILE",
        default="bendoscope-curve.dat",
        help="curve file to write, in the format its name says: .h5 (NeXus), .csv, or else the "
        "program's layout (default: bendoscope-curve.dat)",
    )
    p.add_argument("--plot", metavar="FILE", help="also draw the curve: .png, .pdf or .svg")
    p.add_argument("--title", help="title of the curve file and the plot (default: the input file's)")
    return p


def _table_format(name: str) -> str:
    """The format of an output name that is not the program's layout: ".h5" or ".csv"; "" else."""
    extension = os.path.splitext(name)[1].lower()
    return {".h5": ".h5", ".hdf5": ".h5", ".nxs": ".h5", ".csv": ".csv"}.get(extension, "")


def _checked_count(text: str) -> None:
    """A range's count against a curve's limit of points, before the range is expanded."""
    from .. import _core

    if why := _core.points_error(units.value_count(text)):
        raise UsageError(f"--range {text}: {why}")


def _theta_range(text: str) -> list[float]:
    _checked_count(text)
    values = units.parse_values(text, "dtheta")
    if ":" not in text or len(values) < 2:
        raise UsageError("--range: give MIN:MAX:COUNT, for example -100:300:2001 (µrad)")
    return values


def _energy_range(text: str) -> list[float]:
    _checked_count(text)
    values = units.parse_values(text, "energy")
    if ":" not in text or len(values) < 2:
        raise UsageError("--range with --energy-scan: give MIN:MAX:COUNT, for example 49.9keV:50.1keV:401")
    return values


def energy_summary_text(curve) -> str:
    s = curve.summary()
    lines = [
        f"{THEORY_NAMES[curve.theory]} curve in energy, {len(curve)} energies from "
        f"{curve.energy_eV[0]:.8g} to {curve.energy_eV[-1]:.8g} eV, glancing angle "
        f"{curve.glancing_angle_rad:.8g} rad, attenuation {curve.attenuation}",
        # The theory and the attenuation are said on the line above.
        str(dataclasses.replace(s, attenuation=None, theory=None)).replace("  warning: ", "  warning     "),
    ]
    if not s.warnings:
        lines.append("  warnings    none")
    return "\n".join(lines)


def compute_curves(
    crystal,
    setup,
    theory: str,
    theta_urad=None,
    y=None,
    points: int = defaults.points,
    plate=None,
    tolerance: float = defaults.tolerance,
    attenuation: str = defaults.attenuation,
) -> list:
    """The curve of each theory asked for, Penning–Polder first; ``plate`` is the Takagi–Taupin one."""
    from .. import curve

    if y is not None and theory != "penning-polder":
        raise UsageError(
            "--range input gives Y values, which only the Penning-Polder theory has: " "add --theory penning-polder"
        )
    axis = {"theta_urad": theta_urad} if theta_urad is not None else {"y": y} if y is not None else {}
    if plate is not None and theory != "takagi-taupin":
        # One request: beside the plate's Takagi–Taupin curve the Penning–Polder one is flagged for
        # its isotropic plate; alone, the library refuses the plate, which the theory would ignore.
        made = curve(
            crystal,
            setup,
            points=points,
            theory=theory,
            attenuation=attenuation,
            plate=plate,
            tolerance=tolerance,
            **axis,
        )
        return list(made) if theory == "both" else [made]
    curves = []
    # Each theory over its own automatic range, as the tool has always shown them: the library's
    # "both" puts the two at shared angles over the union of the ranges, which moves the numbers.
    for name in defaults.single_theories if theory == "both" else [theory]:
        kwargs = {"points": points, "theory": name, "attenuation": attenuation, **axis}
        if name == "takagi-taupin":
            kwargs.update(plate=plate, tolerance=tolerance)
        curves.append(curve(crystal, setup, **kwargs))
    return curves


def energy_curves(crystal, setup, args, energies, plate) -> list:
    """The energy curve of each theory asked for, Penning–Polder first."""
    import math

    from .. import curve

    glancing = None
    if args.glancing_angle is not None:
        glancing = math.degrees(units.parse_value(args.glancing_angle, "dtheta") * 1e-6)
    result = curve(
        crystal,
        setup,
        energy_eV=energies,
        points=args.points,
        theory=args.theory,
        glancing_angle_deg=glancing,
        attenuation=args.attenuation,
        tolerance=args.tolerance,
        plate=plate,
    )
    return list(result) if isinstance(result, tuple) else [result]


def summary_text(curve) -> str:
    from ..setting_texts import plate_note

    s = curve.summary()
    theory = THEORY_NAMES.get(getattr(curve, "theory", "penning-polder"), "")
    theta = curve.theta_urad
    lines = [
        f"{theory} curve{plate_note(curve)}, {len(theta)} points, "
        f"Δθ from {theta.min():.6g} to {theta.max():.6g} µrad, attenuation {curve.attenuation}",
        f"  peak        {s.peak:.6g} at Δθ = {s.peak_theta_urad:.6g} µrad",
        f"  FWHM        {s.fwhm_urad:.6g} µrad",
        f"  integrated  {s.integrated_urad:.6g} µrad"
        + (f", {s.tails_urad:.3g} µrad of it in the tails beyond the range" if getattr(s, "tails_urad", 0.0) else ""),
        f"  bandwidth   {s.bandwidth_eV:.6g} eV",
        f"  centre      {s.centroid_urad:.6g} µrad (centroid)",
    ]
    if getattr(s, "geometry", None) is not None:
        lines.append(f"  geometry    {s.geometry}")
    warnings = list(getattr(s, "warnings", ()) or ())
    lines.append("  warnings    " + ("; ".join(warnings) if warnings else "none"))
    return "\n".join(lines)


def run(argv: list[str]) -> int:
    args = parser().parse_args(glue_negative_values(argv))
    from .. import Error, SetupError
    from ..program_curve_file import write_curve_file

    crystal = None
    try:
        check_plot_name(TOOL, args.plot)
        if _table_format(args.output) and args.theory == "both":
            raise UsageError(
                f"-o {args.output}: a {_table_format(args.output)} file holds one curve; write both "
                "theories' curves to a .dat (one scan each), or name one --theory"
            )
        crystal_path, setting, title = load_base(args)
        setting = apply_single_values(args, setting)
        if args.points < 2:
            raise UsageError("--points: a curve needs at least two points")
        theta = y = energies = None
        if args.energy_scan:
            energies = _energy_range(args.range) if args.range is not None else "auto"
        elif args.glancing_angle is not None:
            raise UsageError("--glancing-angle goes with --energy-scan")
        elif args.range == "input":
            from ..input_file import read_input_file

            y = read_input_file(args.input or "bendoscope.inp").y_grid()
            if not y:
                raise UsageError("--range input: the input file's Y grid has no point")
        elif args.range is not None:
            theta = _theta_range(args.range)
        crystal = load_crystal(crystal_path)
        from .. import Setup

        setup = Setup(**setting)
        plate = plate_of(args)
        if energies is not None:
            curves = energy_curves(crystal, setup, args, energies, plate)
        else:
            curves = compute_curves(
                crystal,
                setup,
                args.theory,
                theta_urad=theta,
                y=y,
                points=args.points,
                plate=plate,
                tolerance=args.tolerance,
                attenuation=args.attenuation,
            )
    except UsageError as e:
        return fail(TOOL, str(e), 2)
    except units.UnitError as e:
        return fail(TOOL, str(e), 2)
    except Error as e:
        return fail(TOOL, str(e) + (energy_hint(args, crystal) if isinstance(e, SetupError) else ""), 1)
    except (
        ValueError
    ) as e:  # a request the library refuses: a plate for the Penning–Polder theory, a tolerance below its limit
        return fail(TOOL, str(e), 2)

    # The input file's title describes its own setting: with values replaced, the setting speaks.
    from ..setting_texts import setting_text

    changed = any(getattr(args, name) is not None for _, name, _ in SETTING_OPTIONS)
    if args.title is not None:
        title = args.title
    elif changed:
        title = setting_text(curves[0].derived.setup, plate, tuple(c.theory for c in curves))
    try:
        if _table_format(args.output):
            from ..table_files import save_curve

            curves[0].title = title
            save_curve(curves[0], args.output)
        else:
            write_curve_file(args.output, curves, title=title)
    except OSError as e:
        return fail(TOOL, f"{args.output}: {e.strerror or e}", 2)
    say(setting_echo(args, curves[0].derived.setup, plate, tuple(c.theory for c in curves)))
    say("\n\n".join((energy_summary_text if energies is not None else summary_text)(c) for c in curves))
    say(f"curve file: {args.output}")
    if args.plot:
        from ..curve_figures import plot_curves

        try:
            plot_curves(curves, args.plot, title=None if changed and args.title is None else title, crystal=crystal)
        except OSError as e:
            return fail(TOOL, f"{args.plot}: {e.strerror or e}", 2)
        say(f"plot: {args.plot}")
    return 0


def main() -> None:
    run_tool(run, TOOL)


if __name__ == "__main__":
    main()
