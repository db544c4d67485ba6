"""bendoscope: reflectivity curves of elastically bent perfect crystals in
Laue geometry (Takagi-Taupin theory by default, and the Penning-Polder theory
of the program ``bendoscope``), computed by the model library that the program uses.

The package's modules: ``model`` (Crystal, Setup, Derived, derive), ``curves``
(the curves of either theory and their summaries), ``files`` (the input file,
the curve file, writing curves), ``scans``, ``maps`` (reflectivity maps for
ray tracing), ``plotting``, ``units``, ``errors``
(every exception) and ``cli`` (the three study tools).

Examples
--------
>>> import bendoscope as b
>>> c = b.Crystal("examples/Si111.crystal")
>>> s = b.curve(c, b.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1)).summary()
>>> s.peak > 0 and not s.not_closed
True
"""

from ._core import __version__  # the project's VERSION file, through CMake
from .errors import (CrystalFileError, CurveFileError, Error, InputFileError, PenningPolderWarning, ScanInterrupted,
                     SetupError, XraylibMissing)
from .model import Crystal, Derived, Plate, Setup, TakagiTaupinOptions, derive, energy_deviation_eV, theta_urad_from_y, y_from_theta_urad
from .curves import (DEFAULT_THEORY, BothCurves, BothSummaries, Curve, EnergyCurve, EnergySummary, PolarizedCurves,
                     PolarizedSummaries, Summary, TakagiTaupinCurve, curve)
from .files import load, read_curve_file, read_input_file
from .scans import scan
from .maps import ReflectivityMap

__all__ = [
    "Error", "CrystalFileError", "SetupError", "CurveFileError", "InputFileError", "PenningPolderWarning",
    "ScanInterrupted", "XraylibMissing",
    "Setup", "Plate", "TakagiTaupinOptions", "Crystal", "Derived", "Curve", "TakagiTaupinCurve", "EnergyCurve", "EnergySummary", "BothCurves",
    "BothSummaries", "PolarizedCurves", "PolarizedSummaries", "Summary", "ReflectivityMap", "derive", "curve", "scan", "read_curve_file", "read_input_file", "load",
    "theta_urad_from_y", "y_from_theta_urad", "energy_deviation_eV", "DEFAULT_THEORY",
]
