"""Reading curves back: the program's own file as its curve, the tools' files as stored curves."""
from __future__ import annotations

import os
from typing import Union

from .angle_curves import PenningPolderCurve
from .errors import CurveFileError
from .program_curve_file import (
    CURVE_FILE_LIMIT_BYTES,
    _failure,
    _file_bytes,
    _is_program_file,
    _regular_file_bytes,
    program_curve_columns,
)
from .table_files import _csv_curve, _hdf5_curve, _written_scans


def _program_curve(data: bytes, fail) -> PenningPolderCurve:
    """The curve of a program's curve file, from its bytes."""
    columns, title = program_curve_columns(data, fail)
    # The program computes with photoabsorption alone.
    return PenningPolderCurve(columns, title=title, attenuation="photo")


def read_curve_file(path: Union[str, os.PathLike]) -> PenningPolderCurve:
    """Read the curve file ``bendoscope.dat`` that a run of the program wrote.

    Parameters
    ----------
    path : str or os.PathLike

    Returns
    -------
    PenningPolderCurve
        With ``derived`` None and ``title`` the run title of the file.

    Raises
    ------
    CurveFileError
        The path is not a regular file (a FIFO, a device, a folder), the
        file is larger than ``CURVE_FILE_LIMIT_BYTES`` (2 GiB), or it holds
        no curve: the run was aborted (the message names the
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
    fail = _failure(name)
    return _program_curve(_regular_file_bytes(name, CURVE_FILE_LIMIT_BYTES, fail), fail)


def read_curves(path: Union[str, os.PathLike]) -> list:
    """Every curve of a ``.dat`` file: the program's own (one :class:`Curve`) or one the tools
    wrote (a :class:`StoredCurve` per scan). Raises CurveFileError as :func:`load`."""
    name = os.fspath(path)
    fail = _failure(name)
    data = _file_bytes(name, fail)
    return [_program_curve(data, fail)] if _is_program_file(data) else _written_scans(data, fail)


def load(path: Union[str, os.PathLike]):
    """A curve saved by :func:`save_curve` (``Curve.save``): a :class:`StoredCurve`
    from ``.h5``, ``.csv`` or a ``.dat`` the tools wrote (its first scan, to the
    layout's 7 digits); a :class:`Curve` from a run's own ``bendoscope.dat``.

    Raises
    ------
    CurveFileError
        For every file that cannot be read or is not a curve, naming the file and
        the reason: not a regular file (a FIFO, a device), larger than
        ``CURVE_FILE_LIMIT_BYTES``, empty, cut short (fewer rows than it says),
        without a ``theta_urad`` or ``total`` column, text where numbers belong,
        a scan table, an HDF5 file that links out of itself (external or soft
        links, external storage, virtual datasets).
    ValueError
        A name without the extension of a format.
    """
    name = os.fspath(path)
    extension = os.path.splitext(name)[1].lower()
    if extension not in (".dat", ".csv", ".h5", ".hdf5", ".nxs"):
        raise ValueError(f"{name}: the format follows the name: .h5, .csv or .dat")
    fail = _failure(name)
    data = _file_bytes(name, fail)
    if extension == ".dat":
        return _program_curve(data, fail) if _is_program_file(data) else _written_scans(data, fail)[0]
    try:
        return (_csv_curve if extension == ".csv" else _hdf5_curve)(name, data, fail)
    except CurveFileError:
        raise
    except Exception as e:  # noqa: BLE001 - whatever else a hostile file finds is said as the file's fault
        fail(f"not a curve of bendoscope ({type(e).__name__}: {str(e)[:200]})")
