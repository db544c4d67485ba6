"""bendoscope: reflectivity curves of elastically bent perfect crystals in
Laue geometry (Penning-Polder theory, and Takagi-Taupin curves of the same
setups), computed by the model library that the program ``bendoscope`` uses.

Examples
--------
>>> import bendoscope as b
>>> c = b.Crystal("examples/Si111.crystal")
>>> s = b.curve(c, b.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1)).summary()
>>> s.peak > 0 and not s.not_closed
True
"""

from .errors import CrystalFileError, CurveFileError, Error, SetupError
from .setup_parameters import Setup
from .summary import Summary
from .derived import Derived
from .reflectivity_curve import Curve
from .takagi_taupin_curve import BothCurves, BothSummaries, TakagiTaupinCurve
from .model import Crystal, curve, derive, energy_deviation_eV, theta_urad_from_y, y_from_theta_urad
from .curve_file import read_curve_file
from .scans import scan

__all__ = [
    "Error", "CrystalFileError", "SetupError", "CurveFileError",
    "Setup", "Crystal", "Derived", "Curve", "TakagiTaupinCurve", "BothCurves", "BothSummaries", "Summary",
    "derive", "curve", "read_curve_file",
    "theta_urad_from_y", "y_from_theta_urad", "energy_deviation_eV",
]
