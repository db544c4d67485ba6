"""bendoscope: reflectivity curves of elastically bent perfect crystals in
Laue and Bragg geometry (Takagi-Taupin theory by default, and for Laue plates
the Penning-Polder theory of the program ``bendoscope``), computed by the model
library that the program uses.

The package's modules, each of one job: ``model`` (Crystal, Setup, Derived,
derive), ``defaults`` (every default and choice of a request), ``angle_curves``
(the curves of either theory on their one base), ``energy_curves``,
``summaries``, ``curve_request`` (``curve()``), ``input_file``,
``program_curve_file`` (the program's curve file and its layout),
``table_files`` (HDF5 and CSV, stored curves, the scan's file),
``curve_loading`` (``load()``), ``setting_texts``, ``safe_write``,
``scan_grid``, ``scan_rows``, ``scan_cluster`` and ``scans`` (``scan()``),
``maps`` (reflectivity maps for ray tracing), ``xrt`` (a material for xrt's
elements, backed by the maps; imported on its own, as ``bendoscope.xrt``),
``measurements`` (``Measurement``, ``read_measurement()``), ``measurement_model``
(the curve convolved with the ``Instrument``), ``synthetic_measurements``,
``fitting`` (``fit()``) with ``fit_files`` and ``fit_figures``, the figures (``curve_figures``,
``energy_figures``, ``scan_figures`` on ``figure_layout``), ``units``,
``errors`` (every exception) and ``cli`` (the study tools). ``curves``,
``files`` and ``plotting`` keep the names they held before.

Examples
--------
>>> import bendoscope as b
>>> c = b.Crystal("examples/Si111.crystal")
>>> s = b.curve(c, b.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1)).summary()
>>> s.peak > 0 and not s.not_closed
True
"""

from ._core import __version__  # the project's VERSION file, through CMake
from .errors import (
    CrystalFileError,
    CurveFileError,
    Error,
    FitError,
    FitWarning,
    InputFileError,
    PenningPolderWarning,
    ScanInterrupted,
    SetupError,
    XraylibMissing,
)
from .model import (
    Crystal,
    Derived,
    Plate,
    Setup,
    TakagiTaupinOptions,
    derive,
    energy_deviation_eV,
    theta_urad_from_y,
    y_from_theta_urad,
)
from .angle_curves import AngleCurve, BothCurves, Curve, PenningPolderCurve, PolarizedCurves, TakagiTaupinCurve
from .energy_curves import EnergyCurve
from .summaries import BothSummaries, EnergySummary, PolarizedSummaries, Summary
from .curve_request import DEFAULT_THEORY, curve
from .curve_loading import load, read_curve_file
from .input_file import read_input_file
from .scans import scan
from .maps import ReflectivityMap
from .measurements import Measurement, read_measurement
from .measurement_model import Instrument
from .synthetic_measurements import synthetic_measurement
from .fitting import FitResult, fit
from . import curves, files  # noqa: F401  the former homes of the curves' and files' names, as bendoscope.files.X

__all__ = [
    "Error",
    "CrystalFileError",
    "SetupError",
    "CurveFileError",
    "InputFileError",
    "PenningPolderWarning",
    "ScanInterrupted",
    "XraylibMissing",
    "Setup",
    "Plate",
    "TakagiTaupinOptions",
    "Crystal",
    "Derived",
    "Curve",
    "AngleCurve",
    "PenningPolderCurve",
    "TakagiTaupinCurve",
    "EnergyCurve",
    "EnergySummary",
    "BothCurves",
    "BothSummaries",
    "PolarizedCurves",
    "PolarizedSummaries",
    "Summary",
    "ReflectivityMap",
    "Measurement",
    "read_measurement",
    "Instrument",
    "synthetic_measurement",
    "fit",
    "FitResult",
    "FitError",
    "FitWarning",
    "derive",
    "curve",
    "scan",
    "read_curve_file",
    "read_input_file",
    "load",
    "theta_urad_from_y",
    "y_from_theta_urad",
    "energy_deviation_eV",
    "DEFAULT_THEORY",
]
