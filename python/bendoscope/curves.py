"""The curves and their summaries under the names they had here; each lives in the module of its job:
:mod:`bendoscope.angle_curves`, :mod:`bendoscope.energy_curves`, :mod:`bendoscope.summaries` and
:mod:`bendoscope.curve_request` (``curve()``)."""
from .angle_curves import (
    COMPONENTS,
    FILE_COLUMNS,
    POLARIZATIONS,
    TAKAGI_TAUPIN_AMPLITUDES,  # noqa: F401
    TAKAGI_TAUPIN_COLUMNS,
    TAKAGI_TAUPIN_INTENSITIES,
    AngleCurve,
    BothCurves,
    Curve,
    PenningPolderCurve,
    PolarizedCurves,
    TakagiTaupinCurve,
)
from .attenuation import DEFAULT as DEFAULT_ATTENUATION, attenuation_arguments  # noqa: F401
from .curve_request import (
    ANTICLASTIC,
    DEFAULT_THEORY,
    THEORIES,
    TOLERANCE,
    ArrayLike,
    _curve_of,  # noqa: F401
    _plate_of,
    curve,
)
from .energy_curves import EnergyCurve, energy_curves as _energy_curves  # noqa: F401
from .errors import PenningPolderWarning  # noqa: F401
from .model import Crystal, Derived, Plate, Setup, TakagiTaupinOptions  # noqa: F401
from .summaries import THEORY_NAMES, BothSummaries, EnergySummary, PolarizedSummaries, Summary  # noqa: F401
