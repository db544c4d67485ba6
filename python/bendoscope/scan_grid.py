"""A scan's grid: its axes, their values and the settings they make, first axis slowest."""
from __future__ import annotations

import itertools
import math
from dataclasses import dataclass

from . import units


# A grid larger than this is refused unless the caller raises the limit: a million
# settings hold about 1.5 GB and half a minute of all cores.
MAX_SETTINGS = 200_000


@dataclass(frozen=True)
class Axis:
    keyword: str  # the Setup keyword and the table column
    quantity: str | None  # the units kind; None for polarization
    label: str  # for plots
    unit: str  # shown on plots
    scale: float  # table value × scale = shown value


AXES = {
    "energy": Axis("photon_energy_eV", "energy", "photon energy", "keV", 1.0e-3),
    "radius": Axis("radius_m", "radius", "radius of curvature", "m", 1.0),
    "asymmetry": Axis("asymmetry_deg", "asymmetry", "asymmetry angle", "deg", 1.0),
    "thickness": Axis("thickness_mm", "thickness", "thickness", "mm", 1.0),
    "poisson": Axis("poisson_ratio", "poisson", "Poisson ratio", "", 1.0),
    "polarization": Axis("polarization", None, "polarization", "", 1.0),
    # The Takagi–Taupin plate's own: they vary the scan's plate, not its Setup.
    "rotation": Axis("bending_axis_rotation_deg", "rotation", "rotation of the bending axis", "deg", 1.0),
    "sagittal": Axis("sagittal_radius_m", "sagittal", "sagittal radius", "m", 1.0),
}


PLATE_COLUMNS = ["bending_axis_rotation_deg", "sagittal_radius_m"]


_BY_KEYWORD = {a.keyword: name for name, a in AXES.items()}


SETTING_COLUMNS = [a.keyword for a in AXES.values() if a.keyword not in PLATE_COLUMNS]


DERIVED_COLUMNS = ["B", "BETA", "FRACT", "RMIN", "radius_warning"]


SUMMARY_COLUMNS = [
    "peak",
    "peak_theta_urad",
    "fwhm_urad",
    "integrated_urad",
    "centroid_urad",
    "bandwidth_eV",
    "not_closed",
    "nan_count",
]


# The band in photon energy at a fixed glancing angle: fwhm_urad and integrated_urad
# mapped by ΔE/E = Δθ / tan θB, in the library (fwhm_eV is bandwidth_eV).
ENERGY_COLUMNS = ["fwhm_eV", "integrated_eV", "relative_bandwidth"]


# Later columns go before the attenuation, the last, so that the columns before them keep their places.
# The geometry is "Laue" or "Bragg" (None where the setup is neither).
RESULT_COLUMNS = (
    ["theory"]
    + DERIVED_COLUMNS
    + SUMMARY_COLUMNS
    + ["warnings", "flags", "error"]
    + ENERGY_COLUMNS
    + ["geometry", "attenuation"]
)


# The columns of a setup row of the batch entry, in the order of the library's Setup.
_BATCH_ORDER = ["photon_energy_eV", "polarization", "radius_m", "asymmetry_deg", "thickness_mm", "poisson_ratio"]


# The tools' names of scan options that a keyword of scan() might be taken for.
_OPTION_KEYWORDS = {"jobs": "threads", "chunk": "chunk_size"}


def axis_of(name: str) -> Axis:
    """The axis named by a short name (``radius``) or a Setup keyword (``radius_m``)."""
    key = _BY_KEYWORD.get(name, name)
    if key not in AXES:
        if name in _OPTION_KEYWORDS:
            raise ValueError(
                f"{name!r} is not a scan axis: for the tool's --{name}, " f"give {_OPTION_KEYWORDS[name]}="
            )
        known = ", ".join(f"{n} ({a.keyword})" for n, a in AXES.items())
        raise ValueError(f"{name!r} is not a scan axis; axes: {known}")
    return AXES[key]


def axis_values(name: str, values) -> list:
    """The values of one axis, from a sequence, a number or a text with units."""
    axis = axis_of(name)
    if axis.quantity is None:
        result = units.parse_polarizations(values)
    else:
        result = units.parse_values(values, axis.quantity)
    if not result:
        raise ValueError(f"the {axis.label} axis has no values")
    return result


def _base_setting(setup) -> dict:
    """The setting the axes vary: a Setup, a dict over the library's defaults, or those defaults."""
    from .model import Setup

    if setup is None or isinstance(setup, dict):
        base = Setup().as_dict()
        base.update(setup or {})
    else:
        base = {k: getattr(setup, k) for k in SETTING_COLUMNS}
    base["polarization"] = units.parse_polarization(base["polarization"])
    return base


class TooManySettings(ValueError):
    """A grid over the scan's limit of settings; ``grid`` says its size (``count``), ``limit`` the limit."""

    def __init__(self, sizes: list[int], limit: int):
        self.count = math.prod(sizes)
        self.limit = limit
        self.grid = f"the grid has {self.count:,} settings ({' × '.join(map(str, sizes))})"
        super().__init__(f"{self.grid}, more than the limit of {limit:,}; max_settings={self.count} scans it")


def scan_settings(setup=None, max_settings: int | None = None, **axes) -> tuple[list[str], list[dict]]:
    """The axis keywords and the settings of the grid, first axis slowest.

    A grid of more than ``max_settings`` settings raises :class:`TooManySettings`
    before any setting is made (None: no limit)."""
    base = _base_setting(setup)
    keywords = []
    for name in axes:
        keyword = axis_of(name).keyword
        if keyword in keywords:
            raise ValueError(f"the axis {keyword} is given twice")
        keywords.append(keyword)
    # Counted before any axis is expanded: a range of 10¹⁰ values would fill the memory first.
    sizes = [units.value_count(values) for values in axes.values()]
    if max_settings is not None and math.prod(sizes) > max_settings:
        raise TooManySettings(sizes, max_settings)
    value_lists = [axis_values(name, values) for name, values in axes.items()]
    settings = []
    for combination in itertools.product(*value_lists):
        setting = dict(base)
        setting.update(zip(keywords, combination))
        settings.append(setting)
    return keywords, settings
