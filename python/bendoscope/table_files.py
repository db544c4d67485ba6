"""Curves saved as tables (HDF5, CSV, the tools' ``.dat``) and read back, and the scan's HDF5 file."""
from __future__ import annotations

import math
import os
import re
from typing import Union

import numpy as np

from . import _core
from .program_curve_file import (
    AMPLITUDE_COLUMNS,
    AMPLITUDE_NOTE,
    COLUMNS,
    CURVE_FILE_LIMIT_BYTES,
    ENERGY_COLUMNS,
    _number,
    is_polarized,
    write_curve_file,
)
from .safe_write import hdf5_image, write_whole
from .setting_texts import plate_metadata
from .summaries import Summary


_UNITS = {
    "theta_urad": "urad",
    "theta_inc_mrad": "mrad",
    "theta_ref_mrad": "mrad",
    "theta_inc_deg": "deg",
    "energy_eV": "eV",
    "energy_deviation_eV": "eV",
}


def _curve_columns(curve) -> dict:
    """Every column of a curve of either kind by name, its axis first; a complex
    column as its real and imaginary parts. The σ, π and mean curves of one
    request: the angle, then σ's and π's columns named ``sigma_*`` and ``pi_*``,
    then the mean's under their own names."""
    if is_polarized(curve):
        if not all(hasattr(c, "columns") for c in curve):
            raise ValueError(
                "σ, π and mean of both theories: save each theory's apart, say "
                "PolarizedCurves(*(c.takagi_taupin for c in curves))"
            )
        mean = _curve_columns(curve.mean)
        columns = {"theta_urad": mean.pop("theta_urad")}
        for prefix, one in (("sigma_", curve.sigma), ("pi_", curve.pi)):
            columns.update({prefix + n: v for n, v in _curve_columns(one).items() if n != "theta_urad"})
        return {**columns, **mean}
    axis = "energy_eV" if hasattr(curve, "energy_eV") else "theta_urad"
    names = [axis] + [n for n in ("energy_deviation_eV", "theta_urad") if axis == "energy_eV"]
    names += [n for n in curve.columns if n not in names]
    columns = {}
    for name in names:
        values = np.asarray(getattr(curve, name))
        if np.iscomplexobj(values):
            columns[name + "_re"] = np.ascontiguousarray(values.real)
            columns[name + "_im"] = np.ascontiguousarray(values.imag)
        else:
            columns[name] = np.asarray(values, dtype=float)
    return columns


def curve_metadata(curve) -> dict:
    """What a saved curve says of itself: theory, setup, crystal file, options, version."""
    from ._core import __version__

    if is_polarized(curve):
        meta = {**curve_metadata(curve.mean), "polarizations": "sigma_* and pi_* columns, then their mean"}
        if "diffracted_amplitude" in getattr(curve.sigma, "columns", ()):
            meta["amplitudes"] = AMPLITUDE_NOTE
        return meta

    meta = {"theory": getattr(curve, "theory", "penning-polder"), "program_version": __version__}
    derived = getattr(curve, "derived", None)
    if derived is not None:
        meta.update({f"setup_{k}": v for k, v in derived.setup.as_dict().items()})
        meta["geometry"] = derived.geometry
    for key, attribute in (
        ("crystal_file", "crystal_path"),
        ("title", "title"),
        ("attenuation", "attenuation"),
        ("anticlastic", "anticlastic"),
        ("glancing_angle_rad", "glancing_angle_rad"),
    ):
        value = getattr(curve, attribute, None)
        if value is not None:
            meta[key] = value
    options = getattr(curve, "options", None)
    tolerance = options.tolerance if options is not None else getattr(curve, "tolerance", None)
    if tolerance is not None:
        meta["tolerance"] = tolerance
    meta.update(
        plate_metadata(
            getattr(curve, "plate", None), meta["theory"], derived.setup.poisson_ratio if derived is not None else None
        )
    )
    if "diffracted_amplitude" in getattr(curve, "columns", ()):
        meta["amplitudes"] = AMPLITUDE_NOTE
    tails = getattr(curve, "tails_urad", None)  # a Takagi–Taupin curve's, beyond its ends
    if tails is not None:
        meta["tail_below_urad"], meta["tail_above_urad"] = (float(t) for t in tails)
    return meta


def save_curve(curve, path: Union[str, os.PathLike]) -> None:
    """Write a curve by the name's extension: ``.h5`` (an NXdata group, every column
    with its unit and the metadata as attributes), ``.csv`` (a commented header of
    the metadata, then the columns; every value written so that it reads back to
    the same double) or ``.dat`` (the program's layout, 7 digits). The file is
    written next to its final name and moved into place."""
    path = os.fspath(path)
    extension = os.path.splitext(path)[1].lower()
    if extension == ".dat":
        write_curve_file(path, curve, title=getattr(curve, "title", None) or "")
        return
    if extension not in (".h5", ".hdf5", ".nxs", ".csv"):
        raise ValueError(f"{path}: the format follows the name: .h5, .csv or .dat")
    columns, meta = _curve_columns(curve), curve_metadata(curve)
    meta["rows"] = len(next(iter(columns.values())))  # load checks it: a file cut at a row's end is refused
    if extension == ".csv":
        lines = [f"# {key}: {value!r}" for key, value in meta.items()]
        lines.append(",".join(columns))
        lines.extend(",".join(repr(float(v)) for v in row) for row in zip(*columns.values()))
        data = ("\n".join(lines) + "\n").encode("utf-8")
    else:

        def build(f):
            # A viewer opens the file at its curve: the root's and the entry's default.
            f.attrs.update({"NX_class": "NXroot", "default": "entry"})
            entry = f.create_group("entry")
            entry.attrs.update({"NX_class": "NXentry", "default": "data"})
            group = entry.create_group("data")
            group.attrs.update({"NX_class": "NXdata", "signal": "total", "axes": next(iter(columns))})
            for name, values in columns.items():
                d = group.create_dataset(name, data=values)
                d.attrs["units"] = _UNITS.get(name, "")
            for key, value in meta.items():
                group.attrs[key] = value

        data = hdf5_image(build)
    write_whole(path, data)


class StoredCurve:
    """A curve read back from a ``.h5``, ``.csv`` or the tools' ``.dat`` file: its
    columns as numpy arrays (attributes, ``curve["name"]`` and :attr:`columns`),
    :attr:`metadata`, the :attr:`plate` it was solved for, and :meth:`summary` of
    its total against its angle axis (without the setup, nothing is judged). A
    column whose name is one of the object's own (``summary``, ``columns``,
    ``metadata``...) is only reached as ``curve["name"]``."""

    def __init__(self, columns: dict, metadata: dict, plate=None):
        self.metadata = metadata
        self.theory = metadata.get("theory")
        self.attenuation = metadata.get("attenuation")
        self.plate = plate
        self.title = metadata.get("title")
        self._data = _joined_complex(columns)
        self.columns = tuple(self._data)

    def __getattr__(self, name):
        # Only for what the object itself lacks: its columns never hide its own attributes.
        data = self.__dict__.get("_data", {})
        if name in data:
            return data[name]
        raise AttributeError(f"{type(self).__name__!r} object has no attribute or column {name!r}")

    def __getitem__(self, name):
        return self._data[name]

    def __len__(self):
        return len(self._data[self.columns[0]])

    def to_dataframe(self):
        import pandas as pd

        return pd.DataFrame(self._data)

    def summary(self, column: str = "total"):
        """The figures of a column; a Takagi–Taupin curve's total and diffracted
        column with the tails beyond its ends that its file records."""
        tails = 0.0
        if column in ("total", "diffracted"):
            tails = float(self.metadata.get("tail_below_urad", 0.0)) + float(self.metadata.get("tail_above_urad", 0.0))
        theory = "takagi-taupin" if self.theory == "takagi-taupin" else "penning-polder"
        return Summary._from_core(
            column,
            _core.summarize(self._data["theta_urad"], self._data[column], None, theory=theory, tails_urad=tails),
            attenuation=self.attenuation,
            theory=theory,
            geometry=self.metadata.get("geometry"),
        )


_ATTENUATION_NOTE = re.compile(r"\battenuation (photo|total)\b")
_GEOMETRY_NOTE = re.compile(r"^#C geometry (Laue|Bragg)$")


_ROWS_NOTE = re.compile(r"^#C rows ([0-9]+)$")


# A metadata value is a short text, a number or a few of them; a longer one is not ours.
_METADATA_LIMIT = 100_000


def _joined_complex(columns: dict) -> dict:
    """Each pair ``<name>_re``, ``<name>_im`` as one complex column ``<name>``, in its place."""
    joined = {}
    for name, values in columns.items():
        base = name[:-3]
        if name.endswith("_re") and base + "_im" in columns:
            out = np.empty(len(values), dtype=complex)
            out.real, out.imag = values, columns[base + "_im"]
            joined[base] = out
        elif not (name.endswith("_im") and base + "_re" in columns):
            joined[name] = values
    return joined


def _checked_columns(columns: dict, meta: dict, fail) -> dict:
    """The columns of a stored curve, once they are one: an angle axis and a total, numbers of
    one length, as many rows as the file says it has."""
    if not columns:
        fail("it holds no columns")
    for name in ("theta_urad", "total"):
        if name not in columns:
            fail(f"it has no {name} column: not a curve of bendoscope")
    lengths = {len(v) for v in columns.values()}
    rows = len(columns["total"])
    if len(lengths) != 1:
        fail("its columns are not of one length")
    if rows == 0:
        fail("it holds no rows: only its header")
    if "rows" in meta:
        said = meta["rows"]
        if not isinstance(said, int) or isinstance(said, bool) or said != rows:
            fail(f"it holds {rows} rows, but its header says {said!r}: the file is cut short or changed")
    return columns


def _metadata_value(line_number: int, key: str, text: str, fail):
    import ast

    text = text.rstrip("\r")
    if len(text) > _METADATA_LIMIT:
        fail(f"line {line_number}: the value of {key!r} is longer than {_METADATA_LIMIT} characters")
    if text in ("nan", "inf", "-inf"):  # what repr writes of a float that is not finite
        return float(text)
    try:
        return ast.literal_eval(text)
    except (ValueError, TypeError, SyntaxError, MemoryError, RecursionError) as e:
        fail(f"line {line_number}: the value of {key!r} cannot be read ({type(e).__name__}: {str(e)[:100]})")


def _plate_of_metadata(meta: dict, fail):
    """The Takagi–Taupin plate a stored curve's metadata describes (:func:`plate_metadata`);
    None for a Penning–Polder curve or a file that names no plate."""
    from .model import Plate

    material = meta.get("plate_material")
    if material is None or meta.get("theory") != "takagi-taupin":
        return None
    try:
        if material == "isotropic":
            material = None
        elif material == "cubic constants":
            material = {k: float(meta[f"plate_{k}"]) for k in ("C11", "C12", "C44")}
        elif material == "compliance":
            material = np.reshape(np.asarray(meta["plate_compliance"], dtype=float), (6, 6)).tolist()
        kwargs = {
            "material": material,
            "holding": str(meta.get("plate_holding", "free")),
            "sagittal_radius_m": float(meta.get("plate_sagittal_radius_m", 0.0)),
        }
        if "plate_reflection" in meta:
            kwargs["reflection"] = tuple(int(v) for v in meta["plate_reflection"])
            kwargs["bending_axis"] = tuple(
                int(v) if float(v).is_integer() else float(v) for v in meta["plate_bending_axis"]
            )
        if isinstance(material, (dict, list)):
            kwargs["lattice_constant_m"] = float(meta.get("plate_lattice_constant_m", 0.0))
        return Plate(**kwargs)
    except (KeyError, TypeError, ValueError, OverflowError) as e:
        fail(f"the plate its metadata describes is not one ({type(e).__name__}: {str(e)[:200]})")


def _csv_curve(name: str, data: bytes, fail) -> "StoredCurve":
    text = data.decode("utf-8", errors="replace")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines:
        fail("the file is empty")
    meta, number = {}, 0
    while number < len(lines) and lines[number].startswith("#"):
        key, colon, value = lines[number][1:].strip().partition(": ")
        if colon:
            meta[key] = _metadata_value(number + 1, key, value, fail)
        number += 1
    if number == len(lines):
        fail("it has no line of column names after its header")
    header = lines[number].rstrip("\r").split(",")
    if "error" in header and "theory" in header:
        fail("a scan table, not a curve: read it with pandas.read_csv")
    if len(set(header)) != len(header) or not all(header):
        fail(f"line {number + 1}: its column names are not distinct names")
    rows = []
    for row, line in enumerate(lines[number + 1 :]):
        fields = line.rstrip("\r").split(",")
        if fields == [""]:
            continue  # a blank line holds no row
        try:
            if len(fields) != len(header):
                raise ValueError
            rows.append([float(v) for v in fields])
        except ValueError:
            fail(f"line {number + row + 2} is not a row of {len(header)} numbers: {line[:80]!r}")
    table = np.array(rows, dtype=float).reshape(len(rows), len(header))
    columns = _checked_columns({h: table[:, i].copy() for i, h in enumerate(header)}, meta, fail)
    return StoredCurve(columns, meta, _plate_of_metadata(meta, fail))


def _hdf5_value(value):
    if isinstance(value, bytes):
        return value.decode("utf-8", errors="replace")
    if isinstance(value, np.ndarray):
        return tuple(_hdf5_value(v) for v in value.tolist())
    return value.item() if hasattr(value, "item") else value


def _hdf5_member(group, name: str, fail):
    """A member of an HDF5 group that this file holds itself: links out of it are refused."""
    import h5py

    where = f"{group.name.rstrip('/')}/{name}"
    link = group.get(name, getlink=True)
    if link is None:
        fail(f"it has no {where}: not a curve of bendoscope")
    if isinstance(link, h5py.ExternalLink):
        fail(f"{where} is an external link (to {link.path} in {link.filename}): a curve file is read on its own")
    if isinstance(link, h5py.SoftLink):
        fail(f"{where} is a soft link (to {link.path}): a curve file is read on its own")
    member = group[name]
    if isinstance(member, h5py.Dataset):
        if member.is_virtual:
            fail(f"{where} is a virtual dataset, made of other files: a curve file is read on its own")
        if member.id.get_create_plist().get_external_count() > 0:
            fail(f"{where} has external storage (its data in another file): a curve file is read on its own")
    return member


def _hdf5_curve(name: str, data: bytes, fail) -> "StoredCurve":
    import io

    import h5py

    try:
        f = h5py.File(io.BytesIO(data), "r")
    except OSError as e:
        fail(f"not an HDF5 file ({e})")
    with f:
        entry = _hdf5_member(f, "entry", fail)
        if not isinstance(entry, h5py.Group):
            fail("/entry is not a group: not a curve of bendoscope")
        if entry.get("data", getlink=True) is None and entry.get("scan", getlink=True) is not None:
            fail("a scan table (entry/scan), not a curve: read it with h5py")
        group = _hdf5_member(entry, "data", fail)
        if not isinstance(group, h5py.Group):
            fail("/entry/data is not a group: not a curve of bendoscope")
        meta = {k: _hdf5_value(v) for k, v in group.attrs.items() if k not in ("NX_class", "signal", "axes")}
        axis = _hdf5_value(group.attrs.get("axes", "theta_urad"))
        names = list(group)
        names = ([axis] if axis in names else []) + [n for n in names if n != axis]
        columns, size = {}, 0
        for n in names:
            member = _hdf5_member(group, n, fail)
            if not isinstance(member, h5py.Dataset) or member.ndim != 1:
                fail(f"{member.name} is not a column (a one-dimensional dataset)")
            # A small file may declare (or compress) far more data than it holds: counted before it is read.
            size += member.size * 8
            if size > CURVE_FILE_LIMIT_BYTES:
                fail(f"its columns hold more than the {CURVE_FILE_LIMIT_BYTES} bytes a curve file may have")
            if member.dtype.kind not in "fiu":
                kind = (
                    "text"
                    if h5py.check_string_dtype(member.dtype) or member.dtype.kind in "SU"
                    else f"{member.dtype} values"
                )
                fail(f"{member.name} holds {kind}, not numbers")
            columns[n] = np.asarray(member[()], dtype=float)
    columns = _checked_columns(columns, meta, fail)
    return StoredCurve(columns, meta, _plate_of_metadata(meta, fail))


def _written_scans(data: bytes, fail) -> list:
    """The scans of a file in the program's layout with the tools' columns, each a StoredCurve."""
    attribute = {
        label.strip(): a
        for layout in (COLUMNS, ENERGY_COLUMNS, {"": AMPLITUDE_COLUMNS})
        for columns in layout.values()
        for label, a in columns
    }
    scans, labels, rows, meta = [], None, [], {}

    def finish():
        if labels is None:
            return
        if not rows:
            fail(f"scan {len(scans) + 1} holds no rows")
        table = np.array(rows, dtype=float)
        columns = {a: table[:, i].copy() for i, a in enumerate(labels)}
        if "theta_urad" not in columns and "theta_inc_mrad" in columns:
            columns = {"theta_urad": columns["theta_inc_mrad"] * 1000.0, **columns}
        scans.append(StoredCurve(_checked_columns(columns, meta, fail), meta, _plate_of_metadata(meta, fail)))

    for number, line in enumerate(data.decode("utf-8", errors="replace").splitlines(), start=1):
        if line.startswith("#S "):
            finish()
            labels, rows, meta = None, [], {"theory": line.split()[-1]}
        elif line.startswith("#C ") and labels is None:
            if _ATTENUATION_NOTE.search(line):
                meta["attenuation"] = _ATTENUATION_NOTE.search(line).group(1)
            if _GEOMETRY_NOTE.match(line):
                meta["geometry"] = _GEOMETRY_NOTE.match(line).group(1)
            if _ROWS_NOTE.match(line):
                meta["rows"] = int(_ROWS_NOTE.match(line).group(1))
            elif line.startswith("#C plate_"):
                key, _, value = line[3:].partition(": ")
                meta[key] = _metadata_value(number, key, value, fail)
        elif line.startswith("#UT0 ") and labels is None:
            meta["title"] = line[len("#UT0 ") :]
        elif line.startswith("#L ") and labels is None:
            labels = [attribute.get(label.strip(), label.strip()) for label in line[3:].split("  ") if label.strip()]
            if len(set(labels)) != len(labels):
                fail(f"line {number}: its column labels are not distinct")
        elif labels is not None and line.strip() and not line.startswith("#"):
            fields = line.split()
            try:
                if len(fields) != len(labels):
                    raise ValueError
                rows.append([_number(v) for v in fields])
            except ValueError:
                fail(f"line {number} is not a row of {len(labels)} numbers: {line[:80]!r}")
    finish()
    if not scans:
        fail("not a curve file of bendoscope or its tools")
    return scans


def write_scan_h5(table, path: Union[str, os.PathLike], note: str = "") -> None:
    """A scan's table into ``path`` as HDF5: a group ``entry/scan`` (NXdata) with one
    dataset per column (texts as UTF-8 strings, missing ones empty), the table's
    ``attrs`` and ``note`` (say, that it is incomplete) as attributes. The file is
    made in memory and written whole (:func:`write_whole`)."""
    import h5py
    from ._core import __version__

    def build(f):
        f.attrs.update({"NX_class": "NXroot", "default": "entry"})
        entry = f.create_group("entry")
        entry.attrs.update({"NX_class": "NXentry", "default": "scan"})
        scan = entry.create_group("scan")
        scan.attrs.update(
            {
                "NX_class": "NXdata",
                "program_version": __version__,
                "complete": not note,
                "columns": [str(c) for c in table.columns],
            }
        )  # HDF5 lists datasets by name
        # NXdata: the rows are one dimension, the FWHM its signal along the first numeric axis; every
        # numeric axis column runs along the rows. The scan's own axes are "scan_axes".
        numeric = [a for a in table.attrs.get("axes", ()) if a in table.columns and table[a].dtype != object]
        signal = next((c for c in ("fwhm_urad", "peak") if c in table.columns), None)
        if signal is not None:
            scan.attrs["signal"] = signal
        scan.attrs["axes"] = numeric[:1] or ["."]
        for name in numeric:
            scan.attrs[f"{name}_indices"] = 0
        if note:
            scan.attrs["note"] = note.strip().lstrip("# ")
        for key, value in table.attrs.items():
            key = "scan_axes" if key == "axes" else key
            if isinstance(value, (list, tuple)) and not all(
                isinstance(v, (int, float)) and not isinstance(v, bool) for v in value
            ):
                value = [str(v) for v in value]
            if value is not None:
                scan.attrs[key] = value
        for name in table.columns:
            column = table[name]
            if column.dtype == object:
                values = ["" if v is None or (isinstance(v, float) and math.isnan(v)) else str(v) for v in column]
                scan.create_dataset(name, data=values, dtype=h5py.string_dtype())
            else:
                scan.create_dataset(name, data=column.to_numpy())

    write_whole(path, hdf5_image(build))
