"""Reading the program's curve file, bendoscope.dat."""

import os
import re

import numpy as np

from .reflectivity_curve import FILE_COLUMNS, Curve
from .errors import CurveFileError

_LABELS = "#L theta_inc[mrad]  theta_ref[mrad]  theta_inc[deg]              Y  c4  c3  c2  Reflectivity"
_HEADER_LINES = 6
_ABORT_MARK = "bendoscope ABORTED"
# A field with a three-digit exponent has no exponent letter: 1.000000-300.
_BARE_EXPONENT = re.compile(r"(?<=[0-9.])([+-][0-9]{3})$")


def _number(field):
    return float(_BARE_EXPONENT.sub(r"E\1", field))


def read_curve_file(path):
    """Read the curve file ``bendoscope.dat`` that a run of the program wrote.

    Parameters
    ----------
    path : str or os.PathLike

    Returns
    -------
    Curve
        With ``derived`` None and ``title`` the run title of the file.

    Raises
    ------
    CurveFileError
        The file holds no curve: the run was aborted (the message names the
        abort text the program wrote), the run had no points, the file is cut
        inside its header, or a row is not eight numbers.
    OSError
        The file cannot be read.

    Examples
    --------
    >>> c = read_curve_file("examples/bendoscope.dat")  # the example run's file
    >>> len(c), c.title[:7]
    (401, 'Si(111)')
    >>> round(c.summary("reflectivity").peak, 4)
    0.8934
    """
    name = os.fspath(path)
    with open(name, encoding="ascii", errors="replace") as f:
        lines = f.read().splitlines()

    def fail(what):
        raise CurveFileError(f"{name}: {what}", path=name)

    if not lines:
        fail("the file is empty: the run ended before it wrote the curve header")
    header = lines[:_HEADER_LINES]
    if len(header) < _HEADER_LINES or not header[0].startswith("#F") or header[5] != _LABELS:
        fail(f"not a bendoscope curve file: it does not begin with the {_HEADER_LINES} header lines")
    title = header[3][len("#UT0 "):] if header[3].startswith("#UT0 ") else None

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
    return Curve({name_: table[:, i].copy() for i, name_ in enumerate(FILE_COLUMNS)}, title=title)
