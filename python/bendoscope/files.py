"""The files of the program and of the tools: the input file, the curve file, and writing curves.

Reading a ``bendoscope.inp`` with the program's own reader: twelve records, the
crystal data file name (first 80 characters), a title (first 160), then one
value per record: photon energy [eV], geometry flag, Y min, Y max, Y step,
polarization, radius [m], asymmetry angle [deg], thickness [mm], Poisson
ratio. Each value is read in free form: a remark may follow it after a blank
or a comma, a lone comma or a slash keeps the default, ``r*value`` repeats are
accepted, a blank record holds no value (the value is taken from the next
record, and every later one shifts by a record), reals may be written
``1.5d-3`` or ``1.5-3``, and Inf and NaN are read. A radius of exactly 0
stands for 1.0e6 m and a thickness of exactly 0 for 1000 mm.

>>> inp = read_input_file("examples/bendoscope.inp")
>>> inp.photon_energy_eV, inp.crystal_path.name, len(inp.y_grid())
(33169.0, 'Si111.crystal', 401)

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
the forward beam's attenuation of each (``photo`` or ``total``), another its row
count (``#C rows 2001``), which :func:`load` reads back and checks.

Saved as ``.h5`` or ``.csv``, a complex column (the Takagi–Taupin amplitudes)
is two real ones, ``<name>_re`` and ``<name>_im``, which :func:`load` joins
back into the complex column, bit for bit.
"""
from __future__ import annotations

import math
import os
import re
import stat
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import Iterable, Sequence, Union

import numpy as np

from . import _core
from .curves import FILE_COLUMNS, THEORY_NAMES, Curve
from .errors import CurveFileError, InputFileError

# The program's values before the file is read: the setup's from the model, and the Y grid and
# geometry flag, which only the input file has, from the program's own.
_SETUP = _core.default_setup()
_GRID = _core.input_file_defaults()
DEFAULTS = {
    "photon_energy_eV": _SETUP["photon_energy_eV"],
    "geometry": _GRID["geometry"],
    "y_min": _GRID["y_min"],
    "y_max": _GRID["y_max"],
    "y_step": _GRID["y_step"],
    "polarization": _SETUP["polarization"],
    "radius_m": _SETUP["radius_m"],
    "asymmetry_deg": _SETUP["asymmetry_deg"],
    "thickness_mm": _SETUP["thickness_mm"],
    "poisson_ratio": _SETUP["poisson_ratio"],
}

@dataclass(frozen=True)
class InputFile:
    """The twelve run parameters of an input file, after the zero replacements."""

    crystal_file: str  # as written, trailing blanks removed
    title: str  # trailing blanks removed
    photon_energy_eV: float = DEFAULTS["photon_energy_eV"]
    geometry: int = DEFAULTS["geometry"]
    y_min: float = DEFAULTS["y_min"]
    y_max: float = DEFAULTS["y_max"]
    y_step: float = DEFAULTS["y_step"]
    polarization: int = DEFAULTS["polarization"]
    radius_m: float = DEFAULTS["radius_m"]
    asymmetry_deg: float = DEFAULTS["asymmetry_deg"]
    thickness_mm: float = DEFAULTS["thickness_mm"]
    poisson_ratio: float = DEFAULTS["poisson_ratio"]
    path: str = ""  # the file it came from
    folder: str = field(default=".", repr=False)

    @property
    def crystal_path(self) -> Path:
        """The crystal data file, found as the program finds it: from the input file's folder."""
        name = Path(self.crystal_file)
        return name if name.is_absolute() else Path(self.folder) / name

    def setup_kwargs(self) -> dict:
        """The keyword arguments of ``bendoscope.Setup`` for this file."""
        return {k: getattr(self, k) for k in
                ("photon_energy_eV", "polarization", "radius_m", "asymmetry_deg", "thickness_mm",
                 "poisson_ratio")}

    def setup(self):
        """The library's ``Setup`` of this file."""
        from . import Setup  # the compiled part; imported here so that reading needs none

        return Setup(**self.setup_kwargs())

    def y_grid(self) -> list[float]:
        """The program's Y values for this file, formed by the program's own code.

        The count trunc((y_max - y_min) / y_step + 1) and each Y = (i - 1)·y_step + y_min are
        evaluated with a 64-bit significand and rounded once, so a step typed as 0.1 over
        -15..25 gives 401 points, not 402. A count that is not finite or not a 32-bit integer
        gives no point; the program's cap of 2000 points is not applied.
        """
        return _core.y_grid(self.y_min, self.y_max, self.y_step)

    def replace(self, **changes) -> "InputFile":
        return replace(self, **changes)


def _input_file(values: dict, path: str, folder: str) -> InputFile:
    return InputFile(path=path, folder=folder, **values)


def parse_input_text(data: bytes | str, path: str = "bendoscope.inp", folder: str = ".") -> InputFile:
    """The run parameters of an input file's content, read by the program's own reader."""
    return _input_file(_core.parse_input_text(data, path=path), path, folder)


def read_input_file(path: str | os.PathLike = "bendoscope.inp") -> InputFile:
    """Read an input file with the program's own reader; the crystal data file it
    names is found from its folder. Anything but a regular file is refused."""
    path = os.fspath(path)
    return _input_file(_core.read_input_file(path), path, os.path.dirname(path) or ".")


# --- the curve file ---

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
    for test, kind in ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
                       (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return kind
    return "not a file"


# --- writing a file whole ---

# A temporary file is named ".<name>.bendoscope-part.<host>.<pid>.<random>" in the folder of the
# file it will replace: unique to each save, and recognisably ours, so that a later save in the
# folder removes those a killed process left (its host this one, its process gone).
_PART = ".bendoscope-part."
_PART_NAME = re.compile(r"^\..*\.bendoscope-part\.(?P<host>[A-Za-z0-9_-]+)\.(?P<pid>[0-9]+)\.[0-9a-f]+$")


def _host() -> str:
    import socket

    return re.sub(r"[^A-Za-z0-9_-]", "_", socket.gethostname().split(".")[0]) or "host"


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except (PermissionError, OverflowError):
        return True  # another user's, or not a pid this system has: not ours to judge
    return True


def remove_stale_temporaries(folder: str) -> None:
    """Remove the temporary files that a process of this host, now gone, left in ``folder``."""
    host = _host()
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return
    for entry in entries:
        m = _PART_NAME.match(entry.name)
        if not m or m["host"] != host or int(m["pid"]) == os.getpid() or _alive(int(m["pid"])):
            continue
        try:
            if entry.is_file(follow_symlinks=False):
                os.unlink(entry.path)
        except OSError:
            pass  # gone already, or not ours to remove


def check_writable(path: Union[str, os.PathLike]) -> str:
    """The file that writing ``path`` replaces (a symbolic link's target), once it is known that it
    can be: its folder exists and can be written, and it is a regular file or nothing. Nothing is
    created. Raises OSError naming ``path``."""
    import errno

    name = os.fspath(path)
    target = os.path.realpath(name)
    if os.path.exists(target) and not os.path.isfile(target):
        raise OSError(errno.EEXIST, "it exists and is not a regular file; nothing was written", name)
    folder = os.path.dirname(target) or "."
    if not os.path.isdir(folder):
        raise OSError(errno.ENOENT, os.strerror(errno.ENOENT), name)
    if not os.access(folder, os.W_OK | os.X_OK):
        raise OSError(errno.EACCES, os.strerror(errno.EACCES), name)
    return target


def write_whole(path: Union[str, os.PathLike], data: bytes) -> None:
    """Replace the file ``path`` (through a symbolic link, its target) by ``data``, whole or not
    at all: the bytes go to a temporary file of their own in the same folder, made only now that
    they are ready, and it is renamed over the target. On any failure (a full disk, a file-size
    limit, Ctrl-C) the temporary file is removed and the old file stays as it was; the OSError
    names ``path``. Saves of one path from several threads or processes each write their own
    temporary file: one whole file wins."""
    import secrets

    name = os.fspath(path)
    target = check_writable(name)
    folder = os.path.dirname(target) or "."
    remove_stale_temporaries(folder)
    prefix = os.path.join(folder, f".{os.path.basename(target)}{_PART}{_host()}.{os.getpid()}.")
    while True:
        temporary = prefix + secrets.token_hex(8)
        try:
            # The mode an ordinary new file gets: the process's umask applies.
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0), 0o666)
            break
        except FileExistsError:
            continue
        except OSError as e:
            raise OSError(e.errno, e.strerror, name) from None
    try:
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(temporary, target)
    except BaseException as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise OSError(e.errno, e.strerror, name) from None
        raise


def hdf5_image(build) -> bytes:
    """The bytes of an HDF5 file that ``build(file)`` fills, made in memory: nothing is written to
    disk by the HDF5 library (which does not fail cleanly on a full disk)."""
    import io

    import h5py  # Debian's python3-h5py; only when a file is written so

    buffer = io.BytesIO()
    with h5py.File(buffer, "w") as f:
        build(f)
    return buffer.getvalue()


def read_curve_file(path: Union[str, os.PathLike]) -> Curve:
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


def _failure(name: str):
    """The one way reading ``name`` fails: a CurveFileError that names the file and the reason."""
    def fail(what):
        raise CurveFileError(f"{name}: {what}", path=name)
    return fail


def _is_program_file(data: bytes) -> bool:
    lines = data[:4096].decode("ascii", errors="replace").splitlines()
    return len(lines) >= _HEADER_LINES and lines[0].startswith("#F") and lines[5] == _LABELS


def _program_curve(data: bytes, fail) -> Curve:
    """The curve of a program's curve file, from its bytes."""
    lines = data.decode("ascii", errors="replace").splitlines()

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
    # The program computes with photoabsorption alone.
    return Curve({name_: table[:, i].copy() for i, name_ in enumerate(FILE_COLUMNS)}, title=title,
                 attenuation="photo")


# --- writing curves ---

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
AMPLITUDE_COLUMNS = [("Re(Dh)", "diffracted_amplitude_re"), ("Im(Dh)", "diffracted_amplitude_im"),
                     ("Re(D0)", "transmitted_amplitude_re"), ("Im(D0)", "transmitted_amplitude_im")]
AMPLITUDE_NOTE = ("exit-surface amplitudes for a unit incident wave at the entrance, plane waves exp(i(k.r - wt)), "
                  "complex columns as <name>_re and <name>_im (docs/ray-tracing.md)")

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


def plate_text(plate) -> str:
    """A crystal's plate in words: "Si plate (1 1 1) bent about [1 -1 0], held"; "" for the isotropic
    plate (which the setup's Poisson ratio describes)."""
    if plate is None or plate.material is None:
        return ""
    name = f"{plate.material} plate" if isinstance(plate.material, str) else "plate of the given constants"
    # A turned axis: rounding's traces of a zero component shown as the zero.
    largest = max(abs(v) for v in plate.bending_axis)
    axis = " ".join(f"{(v if abs(v) > 1e-12 * largest else 0):.6g}" for v in plate.bending_axis)
    text = f"{name} ({' '.join(map(str, plate.reflection))}) bent about [{axis}], {plate.holding}"
    if plate.sagittal_radius_m != 0:
        text += f", sagittal radius {plate.sagittal_radius_m:.6g} m"
    return text


def setting_text(setup, plate=None, theories=("takagi-taupin",)) -> str:
    """A one-line account of a setting, for the ``#C`` line and plot titles. A crystal's
    ``plate`` is named in place of the Poisson ratio, which then only the Penning–Polder
    theory takes (said so when ``theories`` hold it)."""
    from .units import POLARIZATION_NAMES

    pol = getattr(setup, "polarization", None)
    pol = POLARIZATION_NAMES.get(int(pol), str(pol)) if isinstance(pol, (int, float)) else str(pol)
    elastic = f"Poisson {setup.poisson_ratio:g}"
    if plate_text(plate):
        elastic = (f"{elastic} (Penning-Polder), {plate_text(plate)} (Takagi-Taupin)"
                   if "penning-polder" in theories else plate_text(plate))
    return (f"E = {setup.photon_energy_eV:g} eV, R = {setup.radius_m:g} m, "
            f"asymmetry {setup.asymmetry_deg:g} deg, t = {setup.thickness_mm:g} mm, "
            f"{elastic}, polarization {pol}")


def plate_note(curve) -> str:
    """Said of a Takagi–Taupin plate only when it is not the usual free isotropic one: held flat
    across, a crystal's own plate, a second radius."""
    plate = getattr(curve, "plate", None)
    if plate is None or (plate.material is None and plate.sagittal_radius_m == 0):
        return ", anticlastic suppressed" if getattr(curve, "anticlastic", "free") == "suppressed" else ""
    if plate.material is not None:
        return ", " + plate_text(plate)
    note = f", {plate.holding}"
    if plate.sagittal_radius_m != 0:
        note += f", sagittal radius {plate.sagittal_radius_m:.6g} m"
    return note


def plate_metadata(plate, theory: str = "takagi-taupin", poisson_ratio=None) -> dict:
    """The plate a curve or a scan was solved for, as a saved file records it (scalars, texts and
    tuples: what an HDF5 attribute and a CSV header line hold): its material, reflection, bending
    axis (turned, if it was), holding, sagittal radius, elastic constants and their source.
    :func:`load` makes the plate again from it. A Penning–Polder curve's plate is the isotropic
    one of the setup's Poisson ratio."""
    if theory == "penning-polder":
        meta = {"plate_material": "isotropic", "plate_holding": "free"}
        if poisson_ratio is not None:
            meta["plate_poisson_ratio"] = float(poisson_ratio)
        meta["plate_elastic_source"] = "the setup's Poisson ratio: the Penning-Polder theory's plate is isotropic"
        return meta
    from .model import Plate

    plate = plate if plate is not None else Plate()
    keywords = plate.__getstate__()  # the constructor's own keywords
    material = keywords["material"]
    meta = {}
    if material is None:
        meta["plate_material"] = "isotropic"
    elif isinstance(material, str):
        meta["plate_material"] = material
    elif isinstance(material, dict):
        meta["plate_material"] = "cubic constants"
    else:
        meta["plate_material"] = "compliance"
    if "reflection" in keywords:
        meta["plate_reflection"] = tuple(keywords["reflection"])
        meta["plate_bending_axis"] = tuple(keywords["bending_axis"])
    meta["plate_holding"] = keywords["holding"]
    meta["plate_sagittal_radius_m"] = float(keywords["sagittal_radius_m"])
    if material is None:
        if poisson_ratio is not None:
            meta["plate_poisson_ratio"] = float(poisson_ratio)
        meta["plate_elastic_source"] = "isotropic: the setup's Poisson ratio"
    elif isinstance(material, str):
        row = _core.elastic_constants(material)
        if row is not None:
            meta.update({"plate_C11_GPa": row["C11_GPa"], "plate_C12_GPa": row["C12_GPa"],
                         "plate_C44_GPa": row["C44_GPa"],
                         "plate_elastic_source": f"{row['elastic_source']}, {row['temperature']}",
                         "plate_lattice_constant_m": row["lattice_constant_m"],
                         "plate_lattice_source": row["lattice_source"]})
    else:
        if isinstance(material, dict):
            meta.update({f"plate_{k}": float(material[k]) for k in ("C11", "C12", "C44")})
        else:
            meta["plate_compliance"] = tuple(float(v) for row in material for v in row)
        meta["plate_lattice_constant_m"] = float(keywords["lattice_constant_m"])
        meta["plate_elastic_source"] = "the user's own constants"
    if plate_text(plate):
        meta["plate_description"] = plate_text(plate)
    return meta


# An energy curve's columns: its axes, then its theory's columns as for an angle curve.
ENERGY_COLUMNS = {
    "penning-polder": [("energy[eV]", "energy_eV"), ("dE[eV]", "energy_deviation_eV"), ("dtheta[urad]", "theta_urad"),
                       ("c4", "c4"), ("c3", "c3"), ("c2", "c2"), ("Reflectivity", "reflectivity"), ("total", "total")],
    "takagi-taupin": [("energy[eV]", "energy_eV"), ("dE[eV]", "energy_deviation_eV"), ("dtheta[urad]", "theta_urad"),
                      ("diffracted", "diffracted"), ("transmission", "transmission"), ("total", "total")],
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
    lines.append(f"#C {THEORY_NAMES[theory]} curve: {setting_text(setup, plate)}"
                 f"{'' if plate_text(plate) else plate_note(curve)}")
    if in_energy:
        lines.append(f"#C in photon energy at the fixed glancing angle {curve.glancing_angle_rad:.10g} rad, "
                     f"attenuation {curve.attenuation}")
    elif getattr(curve, "attenuation", None) is not None:
        lines.append(f"#C attenuation {curve.attenuation}")
    # Where the Penning–Polder theory is not to be trusted for this setting, one line each.
    lines.extend(f"#C flag {flag}: {reason}" for flag, reason in getattr(curve, "flags", ()))
    data = np.column_stack([_column(curve, attribute) for _, attribute in columns])
    lines.append(f"#C rows {len(data)}")
    if theory == "takagi-taupin":  # its plate whole, a line a key as in a .csv's header
        lines.extend(f"#C {key}: {value!r}" for key, value in
                     plate_metadata(plate, theory, setup.poisson_ratio).items())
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
    from .curves import BothCurves, PolarizedCurves

    if isinstance(curves, PolarizedCurves):
        curves = list(curves)
    elif not isinstance(curves, (list, tuple)):
        curves = [curves]
    # σ, π and the mean of both theories: each polarization's two curves, one scan each.
    curves = [one for c in curves for one in (c if isinstance(c, BothCurves) else [c])]
    path = os.fspath(path)
    lines: list[str] = []
    for number, curve in enumerate(curves, start=1):
        lines.extend(_scan_lines(number, curve, title, os.path.basename(path)))
    write_whole(path, ("\n".join(lines) + "\n").encode("utf-8"))


# --- saving and loading curves: HDF5 (NeXus NXdata), CSV, the program's layout ---

_UNITS = {"theta_urad": "urad", "theta_inc_mrad": "mrad", "theta_ref_mrad": "mrad", "theta_inc_deg": "deg",
          "energy_eV": "eV", "energy_deviation_eV": "eV"}


def _curve_columns(curve) -> dict:
    """Every column of a curve of either kind by name, its axis first; a complex
    column as its real and imaginary parts. The σ, π and mean curves of one
    request: the angle, then σ's and π's columns named ``sigma_*`` and ``pi_*``,
    then the mean's under their own names."""
    from .curves import PolarizedCurves

    if isinstance(curve, PolarizedCurves):
        if not all(hasattr(c, "columns") for c in curve):
            raise ValueError("σ, π and mean of both theories: save each theory's apart, say "
                             "PolarizedCurves(*(c.takagi_taupin for c in curves))")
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
    from . import __version__
    from .curves import PolarizedCurves

    if isinstance(curve, PolarizedCurves):
        meta = {**curve_metadata(curve.mean), "polarizations": "sigma_* and pi_* columns, then their mean"}
        if "diffracted_amplitude" in getattr(curve.sigma, "columns", ()):
            meta["amplitudes"] = AMPLITUDE_NOTE
        return meta

    meta = {"theory": getattr(curve, "theory", "penning-polder"), "program_version": __version__}
    derived = getattr(curve, "derived", None)
    if derived is not None:
        meta.update({f"setup_{k}": v for k, v in derived.setup.as_dict().items()})
    for key, attribute in (("crystal_file", "crystal_path"), ("title", "title"), ("attenuation", "attenuation"),
                           ("anticlastic", "anticlastic"), ("glancing_angle_rad", "glancing_angle_rad")):
        value = getattr(curve, attribute, None)
        if value is not None:
            meta[key] = value
    options = getattr(curve, "options", None)
    tolerance = options.tolerance if options is not None else getattr(curve, "tolerance", None)
    if tolerance is not None:
        meta["tolerance"] = tolerance
    meta.update(plate_metadata(getattr(curve, "plate", None), meta["theory"],
                               derived.setup.poisson_ratio if derived is not None else None))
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
        from .curves import Summary

        tails = 0.0
        if column in ("total", "diffracted"):
            tails = float(self.metadata.get("tail_below_urad", 0.0)) + float(self.metadata.get("tail_above_urad", 0.0))
        theory = "takagi-taupin" if self.theory == "takagi-taupin" else "penning-polder"
        return Summary._from_core(column, _core.summarize(self._data["theta_urad"], self._data[column], None,
                                                          theory=theory, tails_urad=tails),
                                  attenuation=self.attenuation, theory=theory)


_ATTENUATION_NOTE = re.compile(r"\battenuation (photo|total)\b")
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
        kwargs = {"material": material, "holding": str(meta.get("plate_holding", "free")),
                  "sagittal_radius_m": float(meta.get("plate_sagittal_radius_m", 0.0))}
        if "plate_reflection" in meta:
            kwargs["reflection"] = tuple(int(v) for v in meta["plate_reflection"])
            kwargs["bending_axis"] = tuple(int(v) if float(v).is_integer() else float(v)
                                           for v in meta["plate_bending_axis"])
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
    for row, line in enumerate(lines[number + 1:]):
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
                kind = "text" if h5py.check_string_dtype(member.dtype) or member.dtype.kind in "SU" else \
                    f"{member.dtype} values"
                fail(f"{member.name} holds {kind}, not numbers")
            columns[n] = np.asarray(member[()], dtype=float)
    columns = _checked_columns(columns, meta, fail)
    return StoredCurve(columns, meta, _plate_of_metadata(meta, fail))


def _written_scans(data: bytes, fail) -> list:
    """The scans of a file in the program's layout with the tools' columns, each a StoredCurve."""
    attribute = {label.strip(): a for layout in (COLUMNS, ENERGY_COLUMNS, {"": AMPLITUDE_COLUMNS})
                 for columns in layout.values() for label, a in columns}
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
            if _ROWS_NOTE.match(line):
                meta["rows"] = int(_ROWS_NOTE.match(line).group(1))
            elif line.startswith("#C plate_"):
                key, _, value = line[3:].partition(": ")
                meta[key] = _metadata_value(number, key, value, fail)
        elif line.startswith("#UT0 ") and labels is None:
            meta["title"] = line[len("#UT0 "):]
        elif line.startswith("#L ") and labels is None:
            labels = [attribute.get(l.strip(), l.strip()) for l in line[3:].split("  ") if l.strip()]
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


def read_curves(path: Union[str, os.PathLike]) -> list:
    """Every curve of a ``.dat`` file: the program's own (one :class:`Curve`) or one the tools
    wrote (a :class:`StoredCurve` per scan). Raises CurveFileError as :func:`load`."""
    name = os.fspath(path)
    fail = _failure(name)
    data = _file_bytes(name, fail)
    return [_program_curve(data, fail)] if _is_program_file(data) else _written_scans(data, fail)


def _file_bytes(name: str, fail) -> bytes:
    try:
        return _regular_file_bytes(name, CURVE_FILE_LIMIT_BYTES, fail)
    except OSError as e:
        fail(e.strerror or str(e))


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


def write_scan_h5(table, path: Union[str, os.PathLike], note: str = "") -> None:
    """A scan's table into ``path`` as HDF5: a group ``entry/scan`` (NXdata) with one
    dataset per column (texts as UTF-8 strings, missing ones empty), the table's
    ``attrs`` and ``note`` (say, that it is incomplete) as attributes. The file is
    made in memory and written whole (:func:`write_whole`)."""
    import h5py
    from . import __version__

    def build(f):
        f.attrs.update({"NX_class": "NXroot", "default": "entry"})
        entry = f.create_group("entry")
        entry.attrs.update({"NX_class": "NXentry", "default": "scan"})
        scan = entry.create_group("scan")
        scan.attrs.update({"NX_class": "NXdata", "program_version": __version__, "complete": not note,
                           "columns": [str(c) for c in table.columns]})  # HDF5 lists datasets by name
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
            if isinstance(value, (list, tuple)) and not all(isinstance(v, (int, float)) and not isinstance(v, bool)
                                                            for v in value):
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
