"""What the command-line tools share: the setting from an input file and options with units."""
from __future__ import annotations

import argparse
import difflib
import math
import os
import re
import sys

from .. import defaults, units
from ..input_file import DEFAULTS, InputFileError, read_input_file

# Options whose value may begin with a minus sign (a range of Δθ, a negative asymmetry, a refused
# tolerance, which deserves its own message).
VALUE_OPTIONS = (
    "--range",
    "--energy",
    "--radius",
    "--asymmetry",
    "--thickness",
    "--poisson",
    "--tolerance",
    "--sagittal-radius",
    "--bending-axis-rotation",
    "--lattice-constant",
    "--elastic-constants",
)
_NEGATIVE_VALUE = re.compile(r"^-[0-9.]")

SETTING_OPTIONS = [
    # option, axis name, help
    ("--energy", "energy", "photon energy: 50keV, 50000 (eV), 0.05MeV"),
    ("--radius", "radius", "radius of curvature: 5m, 500cm (bare numbers are m; 0 is flat)"),
    ("--asymmetry", "asymmetry", "asymmetry angle between surface and reflecting planes: 60deg, 1.2rad"),
    ("--thickness", "thickness", "crystal thickness: 1mm, 300um (bare numbers are mm; 0 is 1000 mm)"),
    ("--poisson", "poisson", "Poisson ratio"),
    ("--polarization", "polarization", "s, p or unpolarized"),
]


class UsageError(Exception):
    """A command line or an input that the tool cannot work from (exit status 2)."""


class ToolParser(argparse.ArgumentParser):
    """argparse with hints for the usual slips: a unit parted from its number (``--radius 5 m``)
    and a misspelt option (``--radus``)."""

    def parse_args(self, args=None, namespace=None):
        self._words = list(sys.argv[1:] if args is None else args)
        return super().parse_args(args, namespace)

    def error(self, message: str):
        prefix = "unrecognized arguments: "
        if message.startswith(prefix):
            hints = [h for h in (self._hint(word) for word in message[len(prefix) :].split()) if h]
            if hints:
                message += " (" + "; ".join(hints) + ")"
        super().error(message)

    def _hint(self, word: str) -> str:
        options = [o for action in self._actions for o in action.option_strings if o.startswith("--")]
        if word.startswith("--"):
            near = difflib.get_close_matches(word.split("=")[0], options, n=1, cutoff=0.6)
            return f"did you mean {near[0]}?" if near else ""
        if not re.fullmatch(r"[A-Za-zµ°]+", word):
            return ""
        words = getattr(self, "_words", [])
        for i in range(1, len(words)):
            if words[i] != word:
                continue
            # The number before the word, as "--radius 5" or "--radius=5".
            option, _, value = words[i - 1].partition("=")
            if not value:
                option, value = (words[i - 2] if i >= 2 else ""), words[i - 1]
            if option in options and re.fullmatch(r"[-+]?[0-9.]+(e[-+]?[0-9]+)?", value):
                return f"a value and its unit are one word: {option} {value}{word}"
        return ""


def glue_negative_values(argv: list[str]) -> list[str]:
    """``--range -100:100:2001`` as ``--range=-100:100:2001``: argparse takes a leading minus
    for an option."""
    out, i = [], 0
    while i < len(argv):
        arg = argv[i]
        if arg in VALUE_OPTIONS and i + 1 < len(argv) and _NEGATIVE_VALUE.match(argv[i + 1]):
            out.append(f"{arg}={argv[i + 1]}")
            i += 2
            continue
        out.append(arg)
        i += 1
    return out


def add_setting_options(parser: argparse.ArgumentParser, axes: bool) -> None:
    group = parser.add_argument_group(
        "setting",
        "Each value replaces the input file's; units as shown"
        + (
            ". A list (1,2,5) or a range START:STOP:COUNT (1:50:50) makes the option an axis of "
            "the scan; axes run in the order they are given, the first one slowest."
            if axes
            else "."
        ),
    )
    for option, name, text in SETTING_OPTIONS:
        group.add_argument(option, dest=name, metavar="VALUE", help=text, action=_Ordered if axes else "store")
    parser.add_argument(
        "-i",
        "--input",
        metavar="FILE",
        help="input file of the program (default: bendoscope.inp in the current folder, if " "there is one)",
    )
    parser.add_argument("--crystal", metavar="FILE", help="crystal data file (default: the one the input file names)")
    parser.add_argument(
        "--theory",
        choices=defaults.theories,
        default=defaults.theory,
        help=f"theory of the curve; penning-polder is the program's " f"(default: {defaults.theory})",
    )
    # The deprecated names of the holdings, in their order.
    anticlastic_default = defaults.anticlastic_names[defaults.holdings.index(defaults.holding)]
    parser.add_argument(
        "--anticlastic",
        choices=defaults.anticlastic_names,
        default=None,
        help="Takagi-Taupin: free, the plate takes its anticlastic (saddle) shape; "
        "suppressed, it is held to a cylinder; the same as --holding free or held "
        f"(default: {anticlastic_default})",
    )
    parser.add_argument(
        "--tolerance",
        type=_tolerance,
        default=defaults.tolerance,
        metavar="NUMBER",
        help="Takagi-Taupin: the largest error allowed in each point's diffracted and "
        "transmitted fractions; a point that cannot be held to it is NaN "
        f"(default: {number_text(defaults.tolerance)})",
    )


def number_text(value: float) -> str:
    """A number as an option's help shows it: 1e-7, 2001."""
    mantissa, _, exponent = f"{value:g}".partition("e")
    return mantissa + (f"e{int(exponent)}" if exponent else "")


def add_attenuation_option(parser: argparse.ArgumentParser) -> None:
    # The default first, then the others.
    choices = (defaults.attenuation,) + tuple(a for a in defaults.attenuations if a != defaults.attenuation)
    parser.add_argument(
        "--attenuation",
        choices=choices,
        default=defaults.attenuation,
        help="the forward beam's attenuation: total, the crystal file's photoabsorption with "
        "xraylib's Compton and Rayleigh scattering added (needs python3-xraylib); photo, "
        "the photoabsorption alone, as the program bendoscope computes "
        f"(default: {defaults.attenuation})",
    )


PLATE_AXIS_OPTIONS = [
    # option, axis name, help
    (
        "--sagittal-radius",
        "sagittal",
        "the plate's second radius: 20m, -50m (bare numbers are m); held, that of the "
        "toroid it is held to; free, the plate is bent by two torques to both radii "
        "(default: none)",
    ),
    (
        "--bending-axis-rotation",
        "rotation",
        "the cut: --bending-axis turned about --reflection, right-handed, 30deg " "(bare numbers are deg; default 0)",
    ),
]


def add_plate_options(parser: argparse.ArgumentParser, axes: bool) -> None:
    """The Takagi–Taupin plate as the crystal it is (bendoscope.Plate); without them, the isotropic
    plate of the Poisson ratio."""
    group = parser.add_argument_group(
        "plate",
        "Takagi-Taupin: the plate as the crystal it is, its cut and how it is held"
        + (
            ". A list or a range of --sagittal-radius or --bending-axis-rotation makes it an axis of the scan."
            if axes
            else "."
        ),
    )
    group.add_argument(
        "--material",
        metavar="NAME",
        help="the crystal of the elastic-constant table (Si, Ge, GaAs, diamond) (default: an "
        "isotropic plate of the Poisson ratio)",
    )
    group.add_argument(
        "--elastic-constants",
        metavar="C11,C12,C44",
        help="instead of --material, the crystal's own cubic constants, in any one unit; with " "--lattice-constant",
    )
    group.add_argument(
        "--lattice-constant",
        metavar="LENGTH",
        help="with --elastic-constants: the cubic lattice constant that --reflection is checked "
        "against, 5.431A (bare numbers are Å)",
    )
    group.add_argument("--reflection", nargs="+", metavar="H K L", help="the crystal file's reflection: 1 1 1 or 1,1,1")
    group.add_argument(
        "--bending-axis",
        nargs="+",
        metavar="U V W",
        help="the crystal direction along the meridional bending axis, perpendicular to the "
        "reflection: 1 -1 0 or 1,-1,0",
    )
    group.add_argument(
        "--holding",
        choices=defaults.holdings,
        default=None,
        help="free: bent by a torque, the crystal takes its own sagittal shape; held: held to a "
        f"cylinder (or to a toroid of --sagittal-radius) (default: {defaults.holding})",
    )
    for option, name, text in PLATE_AXIS_OPTIONS:
        group.add_argument(option, dest=name, metavar="VALUE", help=text, action=_Ordered if axes else "store")


def _direction(option: str, words) -> list:
    """Three numbers, as `1 -1 0` or `1,-1,0`; the plate says what is wrong with any other count."""
    values = []
    for word in re.split(r"[\s,]+", " ".join(words).strip()):
        try:
            values.append(int(word))
        except ValueError:
            try:
                values.append(float(word))
            except ValueError:
                raise UsageError(f"{option}: {word!r} is not a number") from None
    return values


def plate_of(args, skip=()):
    """The plate the options describe, with the single values of its axes applied; None when
    no plate option is given (the isotropic plate, free). ``skip``: its options that are axes."""
    from .. import Plate

    if args.holding is not None and args.anticlastic is not None:
        raise UsageError("give --holding or --anticlastic, not both")
    holding = args.holding or (
        defaults.holdings[defaults.anticlastic_names.index(args.anticlastic)]
        if args.anticlastic is not None
        else defaults.holding
    )
    given = [
        o
        for o, v in (
            ("--material", args.material),
            ("--elastic-constants", args.elastic_constants),
            ("--lattice-constant", args.lattice_constant),
            ("--reflection", args.reflection),
            ("--bending-axis", args.bending_axis),
            ("--sagittal-radius", args.sagittal),
            ("--bending-axis-rotation", args.rotation),
        )
        if v is not None
    ]
    if not given:
        return None if args.holding is None and args.anticlastic is None else Plate(holding=holding)
    if args.material is not None and args.elastic_constants is not None:
        raise UsageError("give --material or --elastic-constants, not both")
    material, lattice_m = args.material, 0.0
    if args.elastic_constants is not None:
        constants = _direction("--elastic-constants", [args.elastic_constants])
        if len(constants) != 3:
            raise UsageError("--elastic-constants: three numbers, C11,C12,C44")
        material = dict(zip(("C11", "C12", "C44"), map(float, constants)))
    if args.lattice_constant is not None:
        lattice_m = units.parse_value(args.lattice_constant, "lattice")
    kwargs = {"material": material, "holding": holding, "lattice_constant_m": lattice_m}
    if args.reflection is not None:
        kwargs["reflection"] = _direction("--reflection", args.reflection)
    if args.bending_axis is not None:
        kwargs["bending_axis"] = _direction("--bending-axis", args.bending_axis)
    if args.sagittal is not None and "sagittal" not in skip:
        kwargs["sagittal_radius_m"] = units.parse_value(args.sagittal, "sagittal")
    try:
        plate = Plate(**kwargs)
    except ValueError as e:
        raise UsageError(str(e)) from None
    if args.rotation is not None and "rotation" not in skip:
        plate = plate.rotated(units.parse_value(args.rotation, "rotation"))
    return plate


def _tolerance(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not (0 < value < math.inf):
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive number, for example 1e-7")
    return value


class _Ordered(argparse.Action):
    """Keeps the order in which setting options were given: the order of the scan's axes."""

    def __call__(self, parser, namespace, values, option_string=None):
        setattr(namespace, self.dest, values)
        order = list(getattr(namespace, "option_order", None) or [])
        if self.dest in order:
            order.remove(self.dest)
        order.append(self.dest)
        namespace.option_order = order


def load_base(args) -> tuple[str, dict, str]:
    """The crystal data file, the setting (Setup keywords) and the title that the options start from."""
    if args.input is not None or os.path.exists("bendoscope.inp"):
        path = args.input or "bendoscope.inp"
        try:
            inp = read_input_file(path)
        except InputFileError as e:
            raise UsageError(str(e)) from None
        setting, title, crystal = inp.setup_kwargs(), inp.title, str(inp.crystal_path)
    else:
        setting = {
            k: DEFAULTS[k]
            for k in ("photon_energy_eV", "polarization", "radius_m", "asymmetry_deg", "thickness_mm", "poisson_ratio")
        }
        title, crystal = "", None
    if args.crystal is not None:
        crystal = args.crystal
    if crystal is None:
        raise UsageError("no input file here (bendoscope.inp) and no --crystal: name a crystal data file")
    return crystal, setting, title


def setting_source(args) -> str:
    """Where the values that no option replaced come from."""
    if args.input is not None:
        return args.input
    return "./bendoscope.inp" if os.path.exists("bendoscope.inp") else "the program's defaults"


# option dest, the quantity's sign in the echo, its Setup keyword, unit
_ECHO = [
    ("radius", "R", "radius_m", "m"),
    ("asymmetry", "α", "asymmetry_deg", "deg"),
    ("thickness", "t", "thickness_mm", "mm"),
    ("energy", "E", "photon_energy_eV", "eV"),
    ("poisson", "Poisson", "poisson_ratio", ""),
    ("polarization", "polarization", "polarization", ""),
]


def setting_echo(args, setup, plate=None, theories=("takagi-taupin",)) -> str:
    """The setting a tool used, and where each value came from: an option or the input file. A
    crystal's plate is named in place of the Poisson ratio, which only Penning–Polder then takes."""
    from ..setting_texts import plate_text

    parts = []
    for _, sign, keyword, unit in _ECHO:
        value = getattr(setup, keyword)
        if keyword == "poisson_ratio" and plate_text(plate):
            parts.append(
                f"{sign} {value:.6g} (Penning-Polder), {plate_text(plate)} (Takagi-Taupin)"
                if "penning-polder" in theories
                else plate_text(plate)
            )
        elif keyword == "polarization":
            parts.append(f"polarization {units.POLARIZATION_NAMES.get(int(value), value)}")
        elif unit:
            parts.append(f"{sign} = {value:.6g} {unit}")
        else:
            parts.append(f"{sign} {value:.6g}")
    given = [sign for name, sign, _, _ in _ECHO if getattr(args, name, None) is not None]
    rest = [sign for name, sign, _, _ in _ECHO if getattr(args, name, None) is None]
    source = setting_source(args)
    if not given:
        origin = f"from {source}"
    elif not rest:
        origin = "from the options"
    else:
        origin = f"{', '.join(given)} from the options; {', '.join(rest)} from {source}"
    return "setting     " + ", ".join(parts) + "\n            " + origin


def energy_hint(args, crystal) -> str:
    """ "; did you mean 50keV?" for an --energy without a unit (read as eV) that, in keV, lies in
    the crystal file's energy range."""
    text = getattr(args, "energy", None)
    if text is None or crystal is None or units.is_axis(text):
        return ""
    try:
        value = float(text)
    except ValueError:
        return ""  # it has a unit
    low, high = crystal.energy_range_eV
    if not low <= value <= high and low <= value * 1000.0 <= high:
        return f"; did you mean {text.strip()}keV?"
    return ""


def apply_single_values(args, setting: dict, skip=()) -> dict:
    """The setting with each option that holds one value applied."""
    from ..scan_grid import axis_of

    setting = dict(setting)
    for _, name, _ in SETTING_OPTIONS:
        text = getattr(args, name)
        if text is None or name in skip:
            continue
        try:
            if name == "polarization":
                setting["polarization"] = units.parse_polarization(text)
            else:
                setting[axis_of(name).keyword] = units.parse_value(text, axis_of(name).quantity)
        except units.UnitError as e:
            raise UsageError(f"--{name}: {e}") from None
    return setting


def load_crystal(path: str):
    from .. import Crystal, Error

    try:
        return Crystal(path)
    except Error as e:
        raise UsageError(f"{path}: {e}") from None
    except OSError as e:
        raise UsageError(f"{path}: {e.strerror or e}") from None


def fail(tool: str, message: str, status: int, output=None) -> int:
    """The tool's message on standard error; an output file not yet written is dropped."""
    if output is not None:
        output.discard()
    print(f"{tool}: {message}", file=sys.stderr)
    return status


def check_plot_name(tool: str, path: str | None, option: str = "--plot") -> None:
    if path is not None and os.path.splitext(path)[1].lower() not in (".png", ".pdf", ".svg"):
        raise UsageError(f"{option} {path}: the plot's format follows its name: .png, .pdf or .svg")


def named(path: str, message: str) -> str:
    """A message about a file that begins with the file's name, once."""
    return message if message.startswith(path) else f"{path}: {message}"


def use_agg() -> None:
    """Plots are files: no display is needed or opened."""
    import matplotlib

    matplotlib.use("Agg")


class StandardOutputError(OSError):
    """Standard output takes nothing more: a full disk, ``>/dev/full``."""


def say(text: str, file=None) -> None:
    """A line of the tool's report, on standard output unless ``file`` is given."""
    try:
        print(text, file=file or sys.stdout)
    except BrokenPipeError:
        raise
    except OSError as e:
        if file is not None and file is not sys.stdout:
            raise
        raise StandardOutputError(e.errno, e.strerror) from None


def run_tool(run, tool: str) -> None:
    """A tool's entry: its exit status, and no traceback when the reader of its output goes away
    (``| head``), standard output takes nothing more (a full disk) or the user interrupts it."""
    import warnings

    from ..errors import PenningPolderWarning

    # The tools show each Penning–Polder flag in the curve's summary and the scan's rows.
    warnings.filterwarnings("ignore", category=PenningPolderWarning)
    try:
        status = run(sys.argv[1:])
        try:
            sys.stdout.flush()
        except BrokenPipeError:
            raise
        except OSError as e:
            raise StandardOutputError(e.errno, e.strerror) from None
    except BrokenPipeError:
        status = 1
        _drop_standard_output()
    except KeyboardInterrupt:
        status = 130
    except StandardOutputError as e:
        # What did not go out stays in the buffer: dropped, or Python would complain again at exit.
        _drop_standard_output()
        status = fail(tool, f"standard output: {e.strerror or e}", 1)
    sys.exit(status)


def _drop_standard_output() -> None:
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
