"""bendoscope-fit: fit a measured rocking curve, print the values and warnings, write the result
and a figure of data, model and residuals."""
from __future__ import annotations

import argparse
import warnings

from .. import units
from .options import (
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

TOOL = "bendoscope-fit"
# The quantity of each parameter's value, for its units; None: a bare number.
_QUANTITY = {
    "radius": "radius",
    "thickness": "thickness",
    "asymmetry": "asymmetry",
    "poisson_ratio": "poisson",
    "sagittal_radius": "sagittal",
    "offset": "dtheta",
    "divergence": "dtheta",
    "bandwidth": "energy",
}


def parser() -> argparse.ArgumentParser:
    from ..fitting import DEFAULT_VARY, PARAMETERS
    from ..measurements import AXES, BEAMS

    p = ToolParser(
        prog=TOOL,
        description="Fit a measured rocking curve with the Takagi-Taupin curve of the setting, convolved "
        "with the instrument, times a scale, plus a background. The nominal setting comes from the "
        "program's input file, with the options below replacing its values. The table of values, "
        "errors and warnings goes to standard output.",
        epilog="example: bendoscope-fit scan.dat --vary radius,thickness,offset --fix scale=1 "
        "--divergence 8urad --plot fit.png",
    )
    p.add_argument(
        "data", metavar="DATA", help="the measurement: text or .csv columns, a diffractometer scan file, an NXdata .h5"
    )
    add_setting_options(p, axes=False)
    add_plate_options(p, axes=False)
    add_attenuation_option(p)
    group = p.add_argument_group("measurement")
    group.add_argument("--beam", choices=BEAMS, default="diffracted", help="which beam (default: diffracted)")
    group.add_argument(
        "--axis",
        choices=AXES,
        default=None,
        help="what the positions are (default: angle_deg, or an NXdata axis's units)",
    )
    group.add_argument("--scan", help="of a scan file: the scan, 3.1 or 3 (default: the first)")
    group.add_argument("--columns", help="the position's, the value's (and error's) columns: th,det or 0,2,3")
    group.add_argument("--monitor", help="of a scan file: the monitor's column, to divide by")
    group = p.add_argument_group("fit", "Parameters: " + ", ".join(PARAMETERS))
    group.add_argument(
        "--vary", default=",".join(DEFAULT_VARY), help=f"parameters to fit (default: {','.join(DEFAULT_VARY)})"
    )
    group.add_argument("--fix", action="append", default=[], metavar="NAME=VALUE", help="hold one at a value: scale=1")
    group.add_argument("--start", action="append", default=[], metavar="NAME=VALUE", help="start one at a value")
    group.add_argument(
        "--bounds", action="append", default=[], metavar="NAME=LOW:HIGH", help="bounds of one: radius=10m:20m"
    )
    group.add_argument("--divergence", default="0", metavar="RMS", help="angular divergence, rms: 8urad (default 0)")
    group.add_argument("--bandwidth", default="0", metavar="RMS", help="energy bandwidth, rms: 2eV (default 0)")
    group.add_argument(
        "--profile", metavar="FILE", help="instead: the instrument's measured profile, two columns: offset, weight"
    )
    group.add_argument("--starts", type=int, default=1, help="starts of the fit (default 1)")
    group.add_argument("--threads", type=int, default=None, help="threads (default: every core)")
    group.add_argument("--seed", type=int, default=0, help="of the draw of the starts (default 0)")
    p.add_argument(
        "-o",
        "--output",
        metavar="FILE",
        default="bendoscope-fit.h5",
        help="the result: .h5 (values, errors, correlation, data, model, residuals, fitted curve) or .csv "
        "(default: bendoscope-fit.h5)",
    )
    p.add_argument("--plot", metavar="FILE", help="also draw data, model and residuals: .png, .pdf or .svg")
    return p


def _assignments(words: list, option: str) -> dict:
    out = {}
    for word in words:
        for part in word.split(","):
            name, equals, value = part.partition("=")
            if not equals or not name.strip() or not value.strip():
                raise UsageError(f"{option} {part!r}: write NAME=VALUE")
            out[name.strip()] = value.strip()
    return out


def _value(name: str, text: str, energy_scan: bool, option: str) -> float:
    kind = _QUANTITY.get(name)
    if name == "offset" and energy_scan:
        kind = "energy"
    try:
        return units.parse_value(text, kind) if kind else float(text)
    except ValueError as e:
        raise UsageError(f"{option} {name}={text}: {e}") from None


def _profile(path: str):
    import numpy as np

    try:
        table = np.loadtxt(path, comments="#", delimiter="," if path.lower().endswith(".csv") else None, ndmin=2)
    except (OSError, ValueError) as e:
        raise UsageError(f"--profile {path}: {getattr(e, 'strerror', None) or e}") from None
    if table.shape[1] != 2:
        raise UsageError(f"--profile {path}: two columns, offset and weight")
    return (table[:, 0], table[:, 1])


def run(argv: list) -> int:
    args = parser().parse_args(glue_negative_values(argv))
    from .. import Error, FitWarning, Instrument, Setup, SetupError, fit, read_measurement

    crystal = None
    try:
        check_plot_name(TOOL, args.plot)
        if args.theory != "takagi-taupin":
            raise UsageError("--theory: a fit takes the Takagi-Taupin curve (it has the transmitted beam too)")
        if not args.output.lower().endswith((".h5", ".hdf5", ".csv")):
            raise UsageError(f"-o {args.output}: the result's format follows its name: .h5 or .csv")
        columns = None
        if args.columns is not None:
            columns = [int(c) if c.strip().lstrip("-").isdigit() else c.strip() for c in args.columns.split(",")]
        try:
            measurement = read_measurement(
                args.data, beam=args.beam, axis=args.axis, scan=args.scan, columns=columns, monitor=args.monitor
            )
        except OSError as e:
            raise UsageError(f"{args.data}: {e.strerror or e}") from None
        energy_scan = measurement.axis == "energy_eV"
        crystal_path, setting, _ = load_base(args)
        setting = apply_single_values(args, setting)
        crystal = load_crystal(crystal_path)
        setup = Setup(**setting)
        plate = plate_of(args)
        if args.profile is not None:
            instrument = Instrument(profile=_profile(args.profile))
        else:
            instrument = Instrument(
                divergence_urad=_value("divergence", args.divergence, False, "--divergence"),
                bandwidth_eV=_value("bandwidth", args.bandwidth, False, "--bandwidth"),
            )
        fixed = {k: _value(k, v, energy_scan, "--fix") for k, v in _assignments(args.fix, "--fix").items()}
        start = {k: _value(k, v, energy_scan, "--start") for k, v in _assignments(args.start, "--start").items()}
        bounds = {}
        for name, text in _assignments(args.bounds, "--bounds").items():
            low, colon, high = text.partition(":")
            if not colon:
                raise UsageError(f"--bounds {name}={text}: write NAME=LOW:HIGH")
            bounds[name] = tuple(_value(name, v, energy_scan, "--bounds") if v else None for v in (low, high))
            bounds[name] = (
                -float("inf") if bounds[name][0] is None else bounds[name][0],
                float("inf") if bounds[name][1] is None else bounds[name][1],
            )
        vary = [v.strip() for v in args.vary.split(",") if v.strip()]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", FitWarning)  # the table shows them
            result = fit(
                measurement,
                crystal,
                setup,
                vary=vary,
                fixed=fixed,
                bounds=bounds,
                start=start,
                plate=plate,
                instrument=instrument,
                starts=args.starts,
                threads=args.threads,
                seed=args.seed,
                attenuation=args.attenuation,
                tolerance=args.tolerance,
            )
    except UsageError as e:
        return fail(TOOL, str(e), 2)
    except units.UnitError as e:
        return fail(TOOL, str(e), 2)
    except Error as e:
        return fail(TOOL, str(e) + (energy_hint(args, crystal) if isinstance(e, SetupError) else ""), 1)
    except ValueError as e:
        return fail(TOOL, str(e), 2)
    try:
        result.save(args.output)
    except OSError as e:
        return fail(TOOL, f"{args.output}: {e.strerror or e}", 2)
    say(f"data        {measurement!r}")
    say(setting_echo(args, setup, plate))
    say(result.table())
    say(f"result: {args.output}")
    if args.plot:
        from .options import use_agg

        use_agg()
        try:
            result.plot(args.plot)
        except OSError as e:
            return fail(TOOL, f"{args.plot}: {e.strerror or e}", 2)
        say(f"plot: {args.plot}")
    return 0


def main() -> None:
    run_tool(run, TOOL)


if __name__ == "__main__":
    main()
