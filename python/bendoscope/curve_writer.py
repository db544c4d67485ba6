"""Writing curves in the program's curve-file layout, with the total added.

The layout is the one of ``bendoscope.dat``, which silx's ``SpecFile`` reads:
``#F``, ``#S``, ``#C``, ``#UT0`` (the title), ``#N`` (the column count) and
``#L`` (the column labels, two blanks apart), then one row per point: a blank,
then each value in a 13-character E13.6 field, one blank between fields.

A Penning–Polder curve has the program's eight columns and a ninth, ``total``
(Reflectivity + c2 + c3 + c4). A Takagi–Taupin curve has the incident and
reflected deviations, the diffracted and transmitted power fractions and
``total`` (the diffracted fraction), so that every scan of a file has a
``total`` column. Curves of both theories go into one file as scans 1 and 2.
"""
from __future__ import annotations

import math
import os
from typing import Iterable, Sequence

import numpy as np

__all__ = ["COLUMNS", "e13_6", "format_row", "write_curve_file"]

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

THEORY_NAMES = {"penning-polder": "Penning-Polder", "takagi-taupin": "Takagi-Taupin"}
_PI = 3.141592653589793


def e13_6(value: float) -> str:
    """One value as the 1PE13.6 field of the program's rows."""
    if math.isnan(value):
        text = "NaN"
    elif math.isinf(value):
        text = "+Inf" if value > 0 else "-Inf"
    else:
        # Python rounds the exact binary value, ties to even: the field's rule.
        mantissa, exponent = f"{value:.6E}".split("E")
        e = int(exponent)
        sign = "+" if e >= 0 else "-"
        text = f"{mantissa}E{sign}{abs(e):02d}" if abs(e) <= 99 else f"{mantissa}{sign}{abs(e):03d}"
    return text.rjust(13)


def format_row(values: Iterable[float]) -> str:
    """A row line: a blank, then the fields one blank apart, no blank at the end."""
    return " " + " ".join(e13_6(float(v)) for v in values)


def _column(curve, attribute: str) -> np.ndarray:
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


def setting_text(setup) -> str:
    """A one-line account of a setting, for the ``#C`` line and plot titles."""
    from .units import POLARIZATION_NAMES

    pol = getattr(setup, "polarization", None)
    pol = POLARIZATION_NAMES.get(int(pol), str(pol)) if isinstance(pol, (int, float)) else str(pol)
    return (f"E = {setup.photon_energy_eV:g} eV, R = {setup.radius_m:g} m, "
            f"asymmetry {setup.asymmetry_deg:g} deg, t = {setup.thickness_mm:g} mm, "
            f"Poisson {setup.poisson_ratio:g}, polarization {pol}")


def plate_note(curve) -> str:
    """Said only of a Takagi–Taupin plate held flat across: the free saddle is the usual case."""
    return ", anticlastic suppressed" if getattr(curve, "anticlastic", "free") == "suppressed" else ""


def _scan_lines(number: int, curve, title: str, file_name: str) -> list[str]:
    theory = getattr(curve, "theory", "penning-polder")
    columns = COLUMNS[theory]
    setup = curve.derived.setup
    lines = []
    if number == 1:
        lines.append(f"#F {file_name}")
    else:
        lines.append("")  # scans of one file are a blank line apart
    lines.append(f"#S {number} bendoscope {theory}")
    lines.append(f"#C {THEORY_NAMES[theory]} curve: {setting_text(setup)}{plate_note(curve)}")
    lines.append(f"#UT0 {title.rstrip()}")
    lines.append(f"#N {len(columns)}")
    lines.append("#L " + "  ".join(label for label, _ in columns))
    data = np.column_stack([_column(curve, attribute) for _, attribute in columns])
    lines.extend(format_row(row) for row in data)
    return lines


def write_curve_file(path: str | os.PathLike, curves: Sequence | object, title: str = "") -> None:
    """Write one curve, or several (one scan each), to ``path``.

    The file is written next to its final name and moved into place, so an
    old file is replaced only by a complete new one.
    """
    if not isinstance(curves, (list, tuple)):
        curves = [curves]
    path = os.fspath(path)
    lines: list[str] = []
    for number, curve in enumerate(curves, start=1):
        lines.extend(_scan_lines(number, curve, title, os.path.basename(path)))
    temporary = f"{path}.part{os.getpid()}"
    try:
        with open(temporary, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)
