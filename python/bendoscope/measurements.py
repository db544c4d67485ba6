"""Measured rocking curves as data: the positions, the values, their errors and monitor, and which
beam; read from text, CSV, a diffractometer scan file (``#S`` scans) or an NXdata group of an
HDF5 file."""
from __future__ import annotations

import math
import os
from typing import Optional, Sequence, Union

import numpy as np

BEAMS = ("diffracted", "transmitted", "both")
AXES = ("angle_deg", "theta_urad", "energy_eV")
_URAD_PER_DEG = math.pi / 180.0 * 1.0e6
# The units an NXdata axis may carry, as the axis they make.
_AXIS_UNITS = {
    "deg": "angle_deg",
    "degree": "angle_deg",
    "degrees": "angle_deg",
    "urad": "theta_urad",
    "µrad": "theta_urad",
    "microradian": "theta_urad",
    "ev": "energy_eV",
    "kev": "energy_eV",
}


class Measurement:
    """One measured curve: values at motor positions (or energies), with optional errors and monitor.

    Give the positions as exactly one of ``angle_deg`` (a motor's angles in degrees, its zero
    unknown: the normal case, the zero is the fit's ``offset``), ``theta_urad`` (deviations from
    the Bragg angle, µrad) or ``energy_eV`` (a scan in photon energy at a fixed angle).

    Parameters
    ----------
    values : array_like
        The measured values; with ``beam="both"`` two rows, diffracted then transmitted.
    errors : array_like, optional
        Their standard errors, of the shape of ``values``; None: not known (the fit takes the
        scatter of its residuals for them).
    monitor : array_like, optional
        The incident beam's monitor at each point: values and errors are divided by it.
    beam : str
        ``"diffracted"``, ``"transmitted"`` or ``"both"``.
    source : str, optional
        Where it was read from, for the result's record.

    Examples
    --------
    >>> m = Measurement(angle_deg=[3.41, 3.42, 3.40], values=[2.0, 1.0, 4.0], monitor=[2.0, 2.0, 2.0])
    >>> m.axis, m.beams, m.signal[0].tolist()
    ('angle_deg', ('diffracted',), [2.0, 1.0, 0.5])
    """

    def __init__(
        self,
        *,
        values,
        angle_deg=None,
        theta_urad=None,
        energy_eV=None,
        errors=None,
        monitor=None,
        beam: str = "diffracted",
        source: Optional[str] = None,
    ):
        given = [(n, v) for n, v in zip(AXES, (angle_deg, theta_urad, energy_eV)) if v is not None]
        if len(given) != 1:
            raise ValueError("Measurement: give the positions as one of angle_deg, theta_urad or energy_eV")
        if beam not in BEAMS:
            raise ValueError(f"Measurement beam {beam!r}: use one of {', '.join(BEAMS)}")
        self.axis, x = given[0]
        x = np.asarray(x, dtype=float)
        if x.ndim != 1 or len(x) < 2:
            raise ValueError(f"Measurement {self.axis}: a 1-D array of at least two positions")
        rows = 2 if beam == "both" else 1
        values = _rows(values, rows, len(x), "values")
        errors = None if errors is None else _rows(errors, rows, len(x), "errors")
        if not np.all(np.isfinite(x)):
            raise ValueError(f"Measurement {self.axis}: every position must be finite")
        if not np.all(np.isfinite(values)):
            raise ValueError("Measurement values: every value must be finite (drop the points that are not)")
        if errors is not None and not np.all((errors > 0) & np.isfinite(errors)):
            raise ValueError("Measurement errors: every error must be finite and above 0")
        if monitor is not None:
            monitor = np.asarray(monitor, dtype=float)
            if monitor.shape != x.shape or not np.all((monitor > 0) & np.isfinite(monitor)):
                raise ValueError("Measurement monitor: one finite value above 0 at each position")
        order = np.argsort(x, kind="stable")
        self.x = x[order]
        self.values = values[:, order]
        self.errors = None if errors is None else errors[:, order]
        self.monitor = None if monitor is None else monitor[order]
        self.beam = beam
        self.beams = ("diffracted", "transmitted") if beam == "both" else (beam,)
        self.source = source

    @property
    def position(self) -> np.ndarray:
        """The positions in the unit of deviation the model works in: µrad, or eV for an energy scan."""
        return self.x * _URAD_PER_DEG if self.axis == "angle_deg" else self.x

    @property
    def signal(self) -> list:
        """The values of each beam, divided by the monitor."""
        scale = 1.0 if self.monitor is None else self.monitor
        return [row / scale for row in self.values]

    @property
    def sigma(self) -> Optional[list]:
        """The errors of each beam, divided by the monitor; None when not known."""
        if self.errors is None:
            return None
        scale = 1.0 if self.monitor is None else self.monitor
        return [row / scale for row in self.errors]

    @property
    def unit(self) -> str:
        """The unit of the fit's ``offset``: µrad for an angle scan, eV for an energy scan."""
        return "eV" if self.axis == "energy_eV" else "µrad"

    def __len__(self):
        return len(self.x)

    def __repr__(self):
        return (
            f"<Measurement {self.beam}, {len(self)} points {self.axis} {self.x[0]:.8g} .. {self.x[-1]:.8g}"
            + (f" from {self.source}" if self.source else "")
            + ">"
        )


def _rows(values, rows: int, count: int, name: str) -> np.ndarray:
    array = np.asarray(values, dtype=float)
    if rows == 1 and array.ndim == 1:
        array = array[None, :]
    if array.shape != (rows, count):
        want = f"{count}" if rows == 1 else f"2 rows (diffracted, transmitted) of {count}"
        raise ValueError(f"Measurement {name}: {want} values, one at each position (got shape {array.shape})")
    return array


def read_measurement(
    path: Union[str, os.PathLike],
    beam: str = "diffracted",
    axis: Optional[str] = None,
    scan: Union[str, int, None] = None,
    columns: Optional[Sequence[Union[str, int]]] = None,
    monitor: Union[str, int, None] = None,
) -> Measurement:
    """A measurement from a file, by its kind: an HDF5 file's NXdata group (``.h5``, ``.hdf5``,
    ``.nxs``), a diffractometer scan file (one with ``#F`` or ``#S`` lines near its start, as silx
    reads them), CSV (``.csv``) or text in columns (anything else).

    Text and CSV hold the position, then the value (the diffracted, then the transmitted beam with
    ``beam="both"``), then optionally their errors; ``#`` starts a comment, and a CSV's first line
    may name its columns. A scan's positions are its first column and its values its last
    unless ``columns`` names them (``("th", "det")``, or with the error's column); ``monitor`` names
    a column to divide by; ``scan`` picks the scan (``"3.1"``, or an index; default the first). An
    NXdata group (the file's default, else the first) gives its signal, its first axis, and its
    ``<signal>_errors`` or ``errors``; with ``beam="both"`` its first auxiliary signal is the
    transmitted beam.

    ``axis`` says what the positions are (``"angle_deg"``, ``"theta_urad"``, ``"energy_eV"``);
    by default degrees, or what an NXdata axis's ``units`` says.
    """
    name = os.fspath(path)
    extension = os.path.splitext(name)[1].lower()
    if axis is not None and axis not in AXES:
        raise ValueError(f"axis {axis!r}: use one of {', '.join(AXES)}")
    if extension in (".h5", ".hdf5", ".nxs"):
        return _read_nxdata(name, beam, axis)
    if _starts_like_scan_file(name):
        return _read_scan_file(name, beam, axis, scan, columns, monitor)
    if scan is not None or monitor is not None:
        raise ValueError(f"{name}: scan and monitor are for diffractometer scan files")
    return _read_columns(name, beam, axis, columns, extension == ".csv")


def _starts_like_scan_file(name: str) -> bool:
    try:
        with open(name, "rb") as f:
            head = f.read(4096)
    except OSError:
        return False
    return any(line.startswith((b"#F ", b"#S ")) for line in head.splitlines())


def _made(name, x, ys, errors, axis, beam, monitor=None) -> Measurement:
    values = ys[0] if beam != "both" else np.vstack(ys)
    if errors is not None:
        errors = errors[0] if beam != "both" else np.vstack(errors)
    try:
        return Measurement(
            values=values,
            errors=errors,
            monitor=monitor,
            beam=beam,
            source=name,
            **{axis or "angle_deg": x},
        )
    except ValueError as e:
        raise ValueError(f"{name}: {e}") from None


def _read_columns(name, beam, axis, columns, csv) -> Measurement:
    import csv as csv_module

    header = None
    rows = []
    with open(name, newline="") as f:
        for number, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            words = next(csv_module.reader([text])) if csv else text.split()
            words = [w.strip() for w in words]
            try:
                rows.append([float(w) for w in words])
            except ValueError:
                if header is None and not rows and csv:
                    header = words
                    continue
                raise ValueError(f"{name}, line {number}: not a row of numbers: {text!r}") from None
    if not rows:
        raise ValueError(f"{name}: no rows of numbers")
    widths = {len(r) for r in rows}
    if len(widths) != 1:
        raise ValueError(f"{name}: the rows hold different numbers of columns ({', '.join(map(str, sorted(widths)))})")
    table = np.array(rows, dtype=float)
    if columns is not None:
        picked = [_column_index(c, header, table.shape[1], name) for c in columns]
        table = table[:, picked]
    beams = 2 if beam == "both" else 1
    width = table.shape[1]
    if width not in (1 + beams, 1 + 2 * beams):
        want = "x, value[, error]" if beams == 1 else "x, diffracted, transmitted[, their two errors]"
        raise ValueError(f"{name}: {width} columns; a measurement of beam {beam!r} has the columns {want}")
    ys = [table[:, 1 + i] for i in range(beams)]
    errors = [table[:, 1 + beams + i] for i in range(beams)] if width == 1 + 2 * beams else None
    return _made(name, table[:, 0], ys, errors, axis, beam)


def _column_index(column, header, width, name) -> int:
    if isinstance(column, (int, np.integer)):
        if not 0 <= column < width:
            raise ValueError(f"{name}: no column {column} (there are {width})")
        return int(column)
    if header is None or column not in header:
        raise ValueError(f"{name}: no column named {column!r}" + (f" (it has {', '.join(header)})" if header else ""))
    return header.index(column)


def _read_scan_file(name, beam, axis, scan, columns, monitor) -> Measurement:
    from silx.io.specfile import SpecFile  # Debian's python3-silx

    try:
        scans = SpecFile(name)
    except Exception as e:  # silx's own errors name no class of ours
        raise ValueError(f"{name}: not a scan file that can be read ({e})") from None
    keys = scans.keys()
    if not keys:
        raise ValueError(f"{name}: holds no scan")
    if scan is None:
        key = keys[0]
    elif isinstance(scan, (int, np.integer)):
        if not 0 <= scan < len(keys):
            raise ValueError(f"{name}: no scan {scan} (it holds {len(keys)})")
        key = keys[scan]
    else:
        key = str(scan) if "." in str(scan) else f"{scan}.1"
        if key not in keys:
            raise ValueError(f"{name}: no scan {scan!r} (it holds {', '.join(keys)})")
    one = scans[key]
    labels = list(one.labels)
    data = np.atleast_2d(one.data)
    if data.shape[0] != len(labels) or data.shape[1] < 2:
        raise ValueError(f"{name}: scan {key} holds no columns of data")
    beams = 2 if beam == "both" else 1

    def column(which):
        if isinstance(which, (int, np.integer)):
            if not -len(labels) <= which < len(labels):
                raise ValueError(f"{name}: scan {key} has no column {which}")
            return data[which]
        if which not in labels:
            raise ValueError(f"{name}: scan {key} has no column {which!r} (it has {', '.join(labels)})")
        return data[labels.index(which)]

    if columns is None:
        chosen = [0] + [len(labels) - beams + i for i in range(beams)]
    else:
        chosen = list(columns)
        if len(chosen) not in (1 + beams, 1 + 2 * beams):
            raise ValueError(f"{name}: columns names the position, the value of each beam and optionally their errors")
    x = column(chosen[0])
    ys = [column(c) for c in chosen[1 : 1 + beams]]
    errors = [column(c) for c in chosen[1 + beams :]] or None
    return _made(f"{name} scan {key}", x, ys, errors, axis, beam, None if monitor is None else column(monitor))


def _text(value) -> str:
    if isinstance(value, bytes):
        return value.decode()
    if isinstance(value, np.ndarray):
        return _text(value.flat[0]) if value.size else ""
    return str(value)


def _read_nxdata(name, beam, axis) -> Measurement:
    import h5py

    try:
        f = h5py.File(name, "r")
    except OSError as e:
        raise ValueError(f"{name}: not an HDF5 file that can be read ({e})") from None
    with f:
        group = _default_nxdata(f)
        if group is None:
            raise ValueError(f"{name}: holds no NXdata group")
        where = f"{name}:{group.name}"
        signal = _text(group.attrs.get("signal", ""))
        if signal not in group:
            raise ValueError(f"{where}: NXdata without its signal dataset")
        axes = group.attrs.get("axes")
        axes = [_text(a) for a in np.atleast_1d(axes)] if axes is not None else []
        if not axes or axes[0] not in group:
            raise ValueError(f"{where}: NXdata without its axis dataset")
        x = np.asarray(group[axes[0]][()], dtype=float)
        units = _text(group[axes[0]].attrs.get("units", "")).strip().lower()
        if axis is None:
            axis = _AXIS_UNITS.get(units, "angle_deg")
        if units == "kev":
            x = x * 1000.0
        names = [signal]
        if beam == "both":
            auxiliary = [_text(a) for a in np.atleast_1d(group.attrs.get("auxiliary_signals", []))]
            if not auxiliary or auxiliary[0] not in group:
                raise ValueError(f"{where}: beam 'both' takes the transmitted beam from its first auxiliary signal")
            names.append(auxiliary[0])
        ys = [np.asarray(group[n][()], dtype=float) for n in names]
        errors = []
        for n in names:
            for candidate in (f"{n}_errors", "errors" if n == signal else None):
                if candidate and candidate in group:
                    errors.append(np.asarray(group[candidate][()], dtype=float))
                    break
        errors = errors if len(errors) == len(names) else None
        return _made(where, x, ys, errors, axis, beam)


def _default_nxdata(f):
    import h5py

    node = f
    for _ in range(3):
        default = _text(node.attrs.get("default", "")) if isinstance(node, h5py.Group) else ""
        if not default or default not in node:
            break
        node = node[default]
        if _text(node.attrs.get("NX_class", "")) == "NXdata":
            return node
    found = []

    def visit(_, item):
        if isinstance(item, h5py.Group) and _text(item.attrs.get("NX_class", "")) == "NXdata":
            found.append(item)
            return True
        return None

    f.visititems(visit)
    return found[0] if found else None
