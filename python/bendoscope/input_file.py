"""The program's input file, read by the program's own reader.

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
"""
from __future__ import annotations

import os
from dataclasses import dataclass, field, replace
from pathlib import Path

from . import _core
from .errors import InputFileError  # noqa: F401  what the reader raises, for its callers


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
        return {
            k: getattr(self, k)
            for k in ("photon_energy_eV", "polarization", "radius_m", "asymmetry_deg", "thickness_mm", "poisson_ratio")
        }

    def setup(self):
        """The library's ``Setup`` of this file."""
        from .model import Setup  # the compiled part; imported here so that reading needs none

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
