"""The program's curve file: read, and written in its layout with the tools' columns.

Curves are written in the layout of ``bendoscope.dat``, which silx's
``SpecFile`` reads: ``#F``, ``#S``, ``#C``, ``#UT0`` (the title), ``#N`` (the
column count) and ``#L`` (the column labels, two blanks apart), then one row
per point: a blank, then each value in a 13-character E13.6 field, one blank
between fields. A Penning–Polder curve has the program's eight columns and a
ninth, ``total`` (Reflectivity + c2 + c3 + c4). A Takagi–Taupin curve has the
incident and reflected deviations, the diffracted and transmitted power
fractions and ``total`` (the diffracted fraction), so that every scan of a
file has a ``total`` column, the last; an s or p Takagi–Taupin curve has the
real and imaginary parts of its exit amplitudes before it,
``Re(Dh)  Im(Dh)  Re(D0)  Im(D0)``.
Curves of both theories go into one file as scans 1 and 2; the σ, π and mean
curves of ``polarization="both"`` as scans 1, 2 and 3 (of both theories, six
scans: σ Penning–Polder, σ Takagi–Taupin, then π's and the mean's). A ``#C`` line names
the forward beam's attenuation of each (``photo`` or ``total``), another its
geometry (``#C geometry Laue`` or ``Bragg``), another its row count
(``#C rows 2001``), which :func:`load` reads back and checks.

Saved as ``.h5`` or ``.csv``, a complex column (the Takagi–Taupin amplitudes)
is two real ones, ``<name>_re`` and ``<name>_im``, which :func:`load` joins
back into the complex column, bit for bit.
"""
from __future__ import annotations

import os
import re
import stat
from typing import Iterable, Sequence

import numpy as np

from . import _core
from .errors import CurveFileError
from .safe_write import write_whole
from .setting_texts import plate_metadata, plate_note, plate_text, setting_text
from .summaries import THEORY_NAMES


# The program's columns, in the order of its curve file.
FILE_COLUMNS = ("theta_inc_mrad", "theta_ref_mrad", "theta_inc_deg", "y", "c4", "c3", "c2", "reflectivity")


_LABELS = "#L theta_inc[mrad]  theta_ref[mrad]  theta_inc[deg]              Y  c4  c3  c2  Reflectivity"


_HEADER_LINES = 6


_ABORT_MARK = "bendoscope ABORTED"


# A field with a three-digit exponent has no exponent letter: 1.000000-300.
_BARE_EXPONENT = re.compile(r"(?<=[0-9.])([+-][0-9]{3})$")


def _number(field):
    return float(_BARE_EXPONENT.sub(r"E\1", field))


# A curve file of ten million points is some 1.1 GB; anything larger is not one.
CURVE_FILE_LIMIT_BYTES = 2 << 30


def _regular_file_bytes(name: str, limit: int, fail) -> bytes:
    """The contents of a regular file of at most ``limit`` bytes. Anything else
    (a FIFO, a device, a folder) is refused at once, without blocking on it."""
    fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    try:
        status = os.fstat(fd)
        if not stat.S_ISREG(status.st_mode):
            fail(f"not a regular file ({_file_kind(status.st_mode)}): a curve file is a file on disk")
        if status.st_size > limit:
            fail(f"{status.st_size} bytes is larger than the {limit} bytes a curve file may have")
        os.set_blocking(fd, True)
        with os.fdopen(fd, "rb", closefd=False) as f:
            data = f.read(limit + 1)
        if len(data) > limit:  # it grew while it was read
            fail(f"larger than the {limit} bytes a curve file may have")
        return data
    finally:
        os.close(fd)


def _file_kind(mode: int) -> str:
    for test, kind in (
        (stat.S_ISDIR, "a folder"),
        (stat.S_ISFIFO, "a FIFO"),
        (stat.S_ISCHR, "a character device"),
        (stat.S_ISBLK, "a block device"),
        (stat.S_ISSOCK, "a socket"),
    ):
        if test(mode):
            return kind
    return "not a file"


def _failure(name: str):
    """The one way reading ``name`` fails: a CurveFileError that names the file and the reason."""

    def fail(what):
        raise CurveFileError(f"{name}: {what}", path=name)

    return fail


def _file_bytes(name: str, fail) -> bytes:
    try:
        return _regular_file_bytes(name, CURVE_FILE_LIMIT_BYTES, fail)
    except OSError as e:
        fail(e.strerror or str(e))


def _is_program_file(data: bytes) -> bool:
    lines = data[:4096].decode("ascii", errors="replace").splitlines()
    return len(lines) >= _HEADER_LINES and lines[0].startswith("#F") and lines[5] == _LABELS


def program_curve_columns(data: bytes, fail) -> tuple[dict, str | None]:
    """The columns and the run title of a program's curve file, from its bytes."""
    lines = data.decode("ascii", errors="replace").splitlines()

    if not lines:
        fail("the file is empty: the run ended before it wrote the curve header")
    header = lines[:_HEADER_LINES]
    if len(header) < _HEADER_LINES or not header[0].startswith("#F") or header[5] != _LABELS:
        fail(f"not a bendoscope curve file: it does not begin with the {_HEADER_LINES} header lines")
    title = header[3][len("#UT0 ") :] if header[3].startswith("#UT0 ") else None

    rows = []
    for number, line in enumerate(lines[_HEADER_LINES:], start=_HEADER_LINES + 1):
        if line.strip().startswith(_ABORT_MARK):
            # The program writes the abort text as one free-form record: a blank, then the text.
            fail(f"the run was aborted: {line[1:] if line.startswith(' ') else line}")
        fields = line.split()
        try:
            if len(fields) != len(FILE_COLUMNS):
                raise ValueError
            rows.append([_number(x) for x in fields])
        except ValueError:
            fail(f"line {number} is not a row of {len(FILE_COLUMNS)} numbers: {line!r}")
    if not rows:
        fail("the run wrote no points (an empty Y range): the file holds only its header")

    table = np.array(rows, dtype=float)
    return {name_: table[:, i].copy() for i, name_ in enumerate(FILE_COLUMNS)}, title


# (label, attribute of the curve object) per theory.
COLUMNS = {
    "penning-polder": [
        ("theta_inc[mrad]", "theta_inc_mrad"),
        ("theta_ref[mrad]", "theta_ref_mrad"),
        ("theta_inc[deg]", "theta_inc_deg"),
        ("            Y", "y"),  # with the program's blanks: "theta_inc[deg]", 14 blanks, "Y"
        ("c4", "c4"),
        ("c3", "c3"),
        ("c2", "c2"),
        ("Reflectivity", "reflectivity"),
        ("total", "total"),
    ],
    "takagi-taupin": [
        ("theta_inc[mrad]", "theta_inc_mrad"),
        ("theta_ref[mrad]", "theta_ref_mrad"),
        ("theta_inc[deg]", "theta_inc_deg"),
        ("diffracted", "diffracted"),
        ("transmission", "transmission"),
        ("total", "total"),
    ],
}


# An s or p Takagi–Taupin curve's amplitudes after its intensities.
AMPLITUDE_COLUMNS = [
    ("Re(Dh)", "diffracted_amplitude_re"),
    ("Im(Dh)", "diffracted_amplitude_im"),
    ("Re(D0)", "transmitted_amplitude_re"),
    ("Im(D0)", "transmitted_amplitude_im"),
]


AMPLITUDE_NOTE = (
    "exit-surface amplitudes for a unit incident wave at the entrance, plane waves exp(i(k.r - wt)), "
    "complex columns as <name>_re and <name>_im (docs/ray-tracing.md)"
)


_PI = 3.141592653589793


def e13_6(value: float) -> str:
    """One value as the 1PE13.6 field of the program's rows (the program's own writer)."""
    return _core.e13_6(float(value))


def format_row(values: Iterable[float]) -> str:
    """A row line: a blank, then the fields one blank apart, no blank at the end."""
    return _core.format_rows(np.asarray([list(values)], dtype=float).reshape(1, -1))[0]


def _column(curve, attribute: str) -> np.ndarray:
    for suffix, part in (("_re", np.real), ("_im", np.imag)):
        if attribute.endswith(suffix) and attribute[:-3] in getattr(curve, "columns", ()):
            return np.ascontiguousarray(part(np.asarray(getattr(curve, attribute[:-3]))))
    try:
        value = getattr(curve, attribute)
    except (AttributeError, KeyError):
        value = None
    if value is not None:
        return np.asarray(value, dtype=float)
    # Columns that a Takagi–Taupin curve may leave out follow from its Δθ axis.
    theta_mrad = np.asarray(curve.theta_urad, dtype=float) / 1000.0
    if attribute == "theta_inc_mrad":
        return theta_mrad
    if attribute == "theta_ref_mrad":
        return theta_mrad * float(curve.derived.B)
    if attribute == "theta_inc_deg":
        return theta_mrad * 0.18 / _PI
    raise AttributeError(f"a {getattr(curve, 'theory', '')} curve has no column {attribute!r}")


# An energy curve's columns: its axes, then its theory's columns as for an angle curve.
ENERGY_COLUMNS = {
    "penning-polder": [
        ("energy[eV]", "energy_eV"),
        ("dE[eV]", "energy_deviation_eV"),
        ("dtheta[urad]", "theta_urad"),
        ("c4", "c4"),
        ("c3", "c3"),
        ("c2", "c2"),
        ("Reflectivity", "reflectivity"),
        ("total", "total"),
    ],
    "takagi-taupin": [
        ("energy[eV]", "energy_eV"),
        ("dE[eV]", "energy_deviation_eV"),
        ("dtheta[urad]", "theta_urad"),
        ("diffracted", "diffracted"),
        ("transmission", "transmission"),
        ("total", "total"),
    ],
}


def _scan_lines(number: int, curve, title: str, file_name: str) -> list[str]:
    theory = getattr(curve, "theory", "penning-polder")
    in_energy = hasattr(curve, "energy_eV")
    columns = (ENERGY_COLUMNS if in_energy else COLUMNS)[theory]
    if "diffracted_amplitude" in getattr(curve, "columns", ()):
        columns = columns[:-1] + AMPLITUDE_COLUMNS + columns[-1:]  # total stays the last column
    setup = curve.derived.setup
    lines = []
    if number == 1:
        lines.append(f"#F {file_name}")
    else:
        lines.append("")  # scans of one file are a blank line apart
    lines.append(f"#S {number} bendoscope {theory}")
    plate = getattr(curve, "plate", None)
    lines.append(
        f"#C {THEORY_NAMES[theory]} curve: {setting_text(setup, plate)}"
        f"{'' if plate_text(plate) else plate_note(curve)}"
    )
    if in_energy:
        lines.append(
            f"#C in photon energy at the fixed glancing angle {curve.glancing_angle_rad:.10g} rad, "
            f"attenuation {curve.attenuation}"
        )
    elif getattr(curve, "attenuation", None) is not None:
        lines.append(f"#C attenuation {curve.attenuation}")
    lines.append(f"#C geometry {curve.derived.geometry}")
    # Where the Penning–Polder theory is not to be trusted for this setting, one line each.
    lines.extend(f"#C flag {flag}: {reason}" for flag, reason in getattr(curve, "flags", ()))
    data = np.column_stack([_column(curve, attribute) for _, attribute in columns])
    lines.append(f"#C rows {len(data)}")
    if theory == "takagi-taupin":  # its plate whole, a line a key as in a .csv's header
        lines.extend(
            f"#C {key}: {value!r}" for key, value in plate_metadata(plate, theory, setup.poisson_ratio).items()
        )
    lines.append(f"#UT0 {title.rstrip()}")
    lines.append(f"#N {len(columns)}")
    lines.append("#L " + "  ".join(label for label, _ in columns))
    lines.extend(_core.format_rows(data))
    return lines


def write_curve_file(path: str | os.PathLike, curves: Sequence | object, title: str = "") -> None:
    """Write one curve, or several (one scan each), to ``path``.

    The file is written next to its final name and moved into place, so an
    old file is replaced only by a complete new one.
    """
    if is_polarized(curves):
        curves = list(curves)
    elif not isinstance(curves, (list, tuple)):
        curves = [curves]
    # σ, π and the mean of both theories: each polarization's two curves, one scan each.
    curves = [one for c in curves for one in (c if is_both(c) else [c])]
    path = os.fspath(path)
    lines: list[str] = []
    for number, curve in enumerate(curves, start=1):
        lines.extend(_scan_lines(number, curve, title, os.path.basename(path)))
    write_whole(path, ("\n".join(lines) + "\n").encode("utf-8"))


# The pairs and triples of curves that curve() gives, known by their fields: the curve types
# sit above the files that write them.
def is_both(curves) -> bool:
    """A BothCurves pair (penning_polder, takagi_taupin)."""
    return isinstance(curves, tuple) and getattr(curves, "_fields", None) == ("penning_polder", "takagi_taupin")


def is_polarized(curves) -> bool:
    """A PolarizedCurves triple (sigma, pi, mean)."""
    return isinstance(curves, tuple) and getattr(curves, "_fields", None) == ("sigma", "pi", "mean")
