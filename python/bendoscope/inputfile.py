"""Reading a ``bendoscope.inp`` the way the program reads it.

Twelve records: the crystal data file name (first 80 characters), a title
(first 160), then one value per record: photon energy [eV], geometry flag,
Y min, Y max, Y step, polarization, radius [m], asymmetry angle [deg],
thickness [mm], Poisson ratio. Each value is read in free form: a remark may
follow it after a blank or a comma, a lone comma or a slash keeps the default,
``r*value`` repeats are accepted, a blank record holds no value (the value is
taken from the next record, and every later one shifts by a record), reals
may be written ``1.5d-3`` or ``1.5-3``, and Inf and NaN are read. A radius
of exactly 0 stands for 1.0e6 m and a thickness of exactly 0 for 1000 mm.

>>> inp = read_input_file("examples/bendoscope.inp")
>>> inp.photon_energy_eV, inp.crystal_path.name, len(inp.y_grid())
(33169.0, 'Si111.crystal', 401)
"""
from __future__ import annotations

import os
import re
from dataclasses import dataclass, field, replace
from pathlib import Path

import numpy as np

from . import _core
from .errors import Error as _Base

__all__ = ["DEFAULTS", "InputFile", "InputFileError", "parse_input_text", "read_input_file"]


class InputFileError(_Base, ValueError):
    """An input file the program would refuse; the text names the file and line."""

    def __init__(self, message: str, path: str = "", line: int = 0):
        where = f"{path}, line {line}: " if path and line else (f"{path}: " if path else "")
        super().__init__(where + message)
        self.message = message  # the program's text alone
        self.path = path
        self.line = line


# The program's values before the file is read: the setup's from the model
# itself, and the Y grid and geometry flag, which only the input file has. The
# single-precision Y step (0.1) is kept as the exact double the program holds.
_SETUP = _core.default_setup()
DEFAULTS = {
    "photon_energy_eV": _SETUP["photon_energy_eV"],
    "geometry": 2,
    "y_min": -15.0,
    "y_max": 25.0,
    "y_step": 0.10000000149011612,
    "polarization": _SETUP["polarization"],
    "radius_m": _SETUP["radius_m"],
    "asymmetry_deg": _SETUP["asymmetry_deg"],
    "thickness_mm": _SETUP["thickness_mm"],
    "poisson_ratio": _SETUP["poisson_ratio"],
}

_VALUE_RECORDS = [  # records 3 to 12: name and whether it is an integer
    ("photon_energy_eV", False), ("geometry", True), ("y_min", False), ("y_max", False),
    ("y_step", False), ("polarization", True), ("radius_m", False), ("asymmetry_deg", False),
    ("thickness_mm", False), ("poisson_ratio", False),
]

CRYSTAL_FILE_LENGTH = 80
TITLE_LENGTH = 160
MAX_REPEAT = 200000000
MAX_INTEGER = 2147483647

_BLANKS = " \t\r"
_SEPARATORS = " \t\r,/"
_INTEGER = re.compile(r"[+-]?[0-9]+")
_REAL = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:(?:[eEdD][+-]?|[+-])[0-9]+)?")
_WORD = re.compile(r"[+-]?(inf|infinity|nan)", re.IGNORECASE)
_REPEAT = re.compile(r"([0-9]+)\*")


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
        """The program's Y values for this file: point count and values as the program forms them.

        The count trunc((y_max - y_min) / y_step + 1) and each Y = (i - 1)·y_step + y_min are
        evaluated with a 64-bit significand and rounded once, so a step typed as 0.1 over
        -15..25 gives 401 points, not 402. A count that is not finite or not a 32-bit integer
        gives no point; the program's cap of 2000 points is not applied.
        """
        ld = np.longdouble
        with np.errstate(all="ignore"):
            q = (ld(self.y_max) - ld(self.y_min)) / ld(self.y_step) + ld(1.0)
        if not np.isfinite(q) or not (-(2**31) <= q < 2**31):
            return []
        ntot = int(q)  # toward zero
        return [float(ld(i) * ld(self.y_step) + ld(self.y_min)) for i in range(ntot + 1)]

    def replace(self, **changes) -> "InputFile":
        return replace(self, **changes)


class _Records:
    """The records of a file and a position, for one free-form read at a time."""

    def __init__(self, data: bytes, path: str):
        lines = data.split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()  # the line feed ends the last record; it opens none
        self.lines = [ln[:-1] if ln.endswith(b"\r") else ln for ln in lines]
        self.next = 0  # index of the next record to begin
        self.path = path

    def eof(self, line: int) -> InputFileError:
        return InputFileError("End of file", self.path, line)

    def line_read(self, length: int) -> bytes:
        if self.next >= len(self.lines):
            raise self.eof(self.next + 1)
        record = self.lines[self.next][:length]
        self.next += 1
        return record

    def value_read(self, integer: bool):
        """One free-form item from the next record on; None for a null value."""
        if self.next >= len(self.lines):
            raise self.eof(self.next + 1)
        # Blank records hold no value: the read goes on to the next one.
        while True:
            record = self.lines[self.next].decode("latin-1")
            self.next += 1
            text = record.lstrip(_BLANKS)
            if text:
                break
            if self.next >= len(self.lines):
                raise self.eof(self.next)
        line = self.next  # 1-based number of the record read
        if text[0] in ",/":
            return None
        end = next((i for i, c in enumerate(text) if c in _SEPARATORS), len(text))
        token = text[:end]
        repeat = _REPEAT.match(token)
        if repeat:
            count = int(repeat.group(1))
            if count > MAX_REPEAT:
                raise InputFileError("Repeat count overflow in item 1 of list input", self.path, line)
            if count == 0:
                raise InputFileError("Zero repeat count in item 1 of list input", self.path, line)
            token = token[repeat.end():]
            if not token:
                return None
        return _integer(token, self.path, line) if integer else _real(token, self.path, line)


def _integer(token: str, path: str, line: int) -> int:
    if not _INTEGER.fullmatch(token):
        raise InputFileError("Bad integer for item 1 in list input", path, line)
    value = int(token)
    if abs(value) > MAX_INTEGER:  # -2147483648 as well: the magnitude is checked before the sign
        raise InputFileError("Integer overflow while reading item 1", path, line)
    return value


def _real(token: str, path: str, line: int) -> float:
    if _REAL.fullmatch(token):
        text = token.replace("d", "e").replace("D", "e")
        # An exponent written with its sign alone: 1.5-3 is 1.5e-3.
        text = re.sub(r"(?<=[0-9.])([+-])(?=[0-9]+$)", r"e\1", text) if "e" not in text.lower() else text
        return float(text)  # beyond the double range: inf; below it: 0
    if _WORD.fullmatch(token):
        return float(token)
    bare = token.lstrip("+-")[:1].lower()
    if bare == "i":
        raise InputFileError("Bad infinity in item 1 of list input", path, line)
    if bare == "n":
        raise InputFileError("Bad not-a-number in item 1 of list input", path, line)
    raise InputFileError("Bad real number in item 1 of list input", path, line)


def _text(raw: bytes) -> str:
    return os.fsdecode(raw).rstrip(" ")


def parse_input_text(data: bytes | str, path: str = "bendoscope.inp", folder: str = ".") -> InputFile:
    """The run parameters of an input file's content."""
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    records = _Records(data, path)
    crystal_file = _text(records.line_read(CRYSTAL_FILE_LENGTH))
    title = _text(records.line_read(TITLE_LENGTH))
    values = dict(DEFAULTS)
    for name, integer in _VALUE_RECORDS:
        value = records.value_read(integer)
        if value is not None:
            values[name] = value
    # Exact comparisons with zero: a value near zero stays as read.
    if values["thickness_mm"] == 0.0:
        values["thickness_mm"] = 1000.0
    if values["radius_m"] == 0.0:
        values["radius_m"] = 1.0e6
    return InputFile(crystal_file=crystal_file, title=title, path=path, folder=folder, **values)


def read_input_file(path: str | os.PathLike = "bendoscope.inp") -> InputFile:
    """Read an input file; the crystal data file it names is found from its folder."""
    path = os.fspath(path)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise InputFileError(e.strerror or str(e), path) from None
    return parse_input_text(data, path=path, folder=os.path.dirname(path) or ".")

