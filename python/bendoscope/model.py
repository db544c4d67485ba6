"""Crystals, derived quantities and curves, computed by the model library."""

import os

import numpy as np

from . import _core
from .reflectivity_curve import Curve
from .derived import Derived
from .setup_parameters import Setup
from .takagi_taupin_curve import BothCurves, TakagiTaupinCurve

THEORIES = ("penning-polder", "takagi-taupin", "both")
ANTICLASTIC = ("free", "suppressed")
TOLERANCE = 1e-7


class Crystal:
    """A crystal data file, loaded once; any number of setups can use it.

    Parameters
    ----------
    path : str or os.PathLike
        A crystal data file, as written by ``bendoscope-crystal``.

    Raises
    ------
    CrystalFileError
        The file cannot be opened or read, is cut short, holds a malformed
        value or breaks a limit; the message is the program's text.

    Examples
    --------
    >>> c = Crystal("examples/Si111.crystal")
    >>> c.energy_range_eV[0] <= 33169 <= c.energy_range_eV[1]
    True
    """

    __slots__ = ("_core",)

    def __init__(self, path):
        self._core = _core.load_crystal(os.fspath(path))

    @property
    def path(self):
        """The name it was loaded from."""
        return self._core.path

    @property
    def energy_range_eV(self):
        """The photon energies the file's tables cover, (min, max) in eV."""
        return (self._core.energy_min_eV, self._core.energy_max_eV)

    @property
    def D_SPACING(self):
        """Lattice spacing of the reflection, cm."""
        return self._core.D_SPACING

    @property
    def RN(self):
        """e^2/(mc^2)/V, cm^-2."""
        return self._core.RN

    @property
    def warnings(self):
        """Texts the read wrote without stopping."""
        return tuple(self._core.warnings)

    def __repr__(self):
        return f"Crystal({self.path!r})"


def _core_setup_arguments(setup):
    return (setup.photon_energy_eV, setup.polarization, setup.radius_m, setup.asymmetry_deg,
            setup.thickness_mm, setup.poisson_ratio)


def derive(crystal, setup):
    """The derived quantities of one setup of a crystal.

    Parameters
    ----------
    crystal : Crystal
    setup : Setup

    Returns
    -------
    Derived

    Raises
    ------
    SetupError
        A photon energy outside the crystal file's range, an asymmetry that
        does not suit the transmission geometry, a wrong polarization; the
        message is the program's text.

    Examples
    --------
    >>> d = derive(Crystal("examples/Si111.crystal"), Setup(photon_energy_eV=50000))
    >>> round(d.LAMBDA_A, 5)
    0.24797
    """
    return Derived(_core.derive(crystal._core, *_core_setup_arguments(setup)), setup)


def curve(crystal, setup, y=None, theta_urad=None, points=2001, theory="penning-polder", anticlastic="free",
          tolerance=TOLERANCE, threads=None):
    """The reflectivity curve of one setup of a crystal, in either theory or both.

    Parameters
    ----------
    crystal : Crystal
    setup : Setup
    y : array_like, optional
        Values of the deviation parameter Y to compute the curve at. For the
        Takagi–Taupin curve they are turned into angles by
        :func:`theta_urad_from_y`, so both theories meet at the same points.
    theta_urad : array_like, optional
        Incident angular deviations, µrad, instead of ``y``.
    points : int
        Without ``y`` or ``theta_urad``: the number of points of the
        automatic range, which holds the whole curve. Penning–Polder: a Y
        range over the plateau between 0 and BETA x thickness and margins of
        a few widths. Takagi–Taupin: an angular range over the span where the
        bending meets the Bragg condition across the depth, and tails of
        several Darwin widths, widened where they are still high. ``"both"``:
        evenly spaced angles over the union of the two.
    theory : str
        ``"penning-polder"`` (a :class:`Curve`), ``"takagi-taupin"`` (a
        :class:`TakagiTaupinCurve`, also a Curve) or ``"both"`` (a
        :class:`BothCurves` named pair ``(penning_polder, takagi_taupin)`` at
        the same angles, with ``.summary()`` giving both summaries; the
        Penning–Polder curve is computed at the Y of those angles, and its
        ``theta_urad``, formed back from Y, matches them to rounding).
    anticlastic : str
        Takagi–Taupin: ``"free"`` (the plate takes its saddle shape) or
        ``"suppressed"``.
    tolerance : float
        Takagi–Taupin: the largest change of a point's diffracted or
        transmitted fraction allowed between the last two refinements of the
        depth steps; a point not converged is NaN and counted.
    threads : int, optional
        Takagi–Taupin: threads across the points; None for every core.

    Returns
    -------
    Curve, TakagiTaupinCurve or BothCurves

    Raises
    ------
    SetupError
        As :func:`derive`, and for a setup the Takagi–Taupin plate rejects
        (a Poisson ratio outside (-1, 0.5]).
    ValueError
        y and theta_urad together, arrays not one-dimensional, points < 2,
        an unknown theory or anticlastic choice, a tolerance not positive.

    Examples
    --------
    >>> c = curve(Crystal("examples/Si111.crystal"), Setup(photon_energy_eV=50000, radius_m=5,
    ...           asymmetry_deg=60, thickness_mm=1))
    >>> len(c), c.summary().not_closed
    (2001, False)
    >>> curve(Crystal("examples/Si111.crystal"), Setup(), y=[-1.0, 0.0, 1.0]).y
    array([-1.,  0.,  1.])
    >>> pp, tt = curve(Crystal("examples/Si111.crystal"), Setup(), points=201, theory="both")
    >>> tt.theory, bool(np.allclose(pp.theta_urad, tt.theta_urad, rtol=1e-12, atol=0))
    ('takagi-taupin', True)
    """
    if theory not in THEORIES:
        raise ValueError(f"theory {theory!r}: use one of {', '.join(THEORIES)}")
    if anticlastic not in ANTICLASTIC:
        raise ValueError(f"anticlastic {anticlastic!r}: use one of {', '.join(ANTICLASTIC)}")
    if y is not None and theta_urad is not None:
        raise ValueError("give y or theta_urad, not both")
    derived = derive(crystal, setup)
    options = (anticlastic, float(tolerance), 0 if threads is None else int(threads))
    if y is not None:
        y = np.array(y, dtype=float)
        if y.ndim != 1:
            raise ValueError("y and theta_urad must be one-dimensional")
        if theory != "penning-polder":
            theta_urad = _core.theta_urad_from_y(derived._core, y)
    elif theta_urad is not None:
        theta_urad = np.array(theta_urad, dtype=float)
        if theta_urad.ndim != 1:
            raise ValueError("y and theta_urad must be one-dimensional")
    elif theory == "penning-polder":
        y = _core.automatic_y_range(derived._core, points)
    elif theory == "takagi-taupin":
        theta_urad = _core.takagi_taupin_range(derived._core, points, *options)
    else:
        pp = _core.theta_urad_from_y(derived._core, _core.automatic_y_range(derived._core, 2))
        tt = _core.takagi_taupin_range(derived._core, 2, *options)
        theta_urad = np.linspace(min(pp.min(), tt[0]), max(pp.max(), tt[-1]), points)
    if theory == "takagi-taupin":
        return _takagi_taupin_curve(derived, theta_urad, options)
    if y is None:
        y = _core.y_from_theta_urad(derived._core, theta_urad)
    pp_curve = _penning_polder_curve(derived, y)
    if theory == "penning-polder":
        return pp_curve
    return BothCurves(pp_curve, _takagi_taupin_curve(derived, theta_urad, options))


def _penning_polder_curve(derived, y):
    columns = dict(zip(_core.curve_columns, _core.curve(derived._core, y)))
    columns["y"] = y
    return Curve(columns, theory="penning-polder", derived=derived)


def _takagi_taupin_curve(derived, theta_urad, options):
    theta, diffracted, transmission, total, unconverged, warnings = _core.takagi_taupin_curve(
        derived._core, theta_urad, *options)
    columns = {"theta_urad": theta, "diffracted": diffracted, "transmission": transmission, "total": total}
    return TakagiTaupinCurve(columns, derived, options[0], unconverged, warnings)


def _elementwise(function, derived, values):
    result = function(derived._core, values)
    return float(result) if result.ndim == 0 else result


def theta_urad_from_y(derived, y):
    """Incident angular deviation, µrad, at the deviation parameter Y.

    theta = -1000000 (DTHETA0 + Y YSCALE): a larger Y is a smaller angle.
    A number gives a float, an array an array of its shape.

    >>> d = derive(Crystal("examples/Si111.crystal"), Setup())
    >>> theta_urad_from_y(d, 0.0) == -1e6 * d.DTHETA0
    True
    """
    return _elementwise(_core.theta_urad_from_y, derived, y)


def y_from_theta_urad(derived, theta_urad):
    """The deviation parameter Y at an incident angular deviation in µrad.

    >>> d = derive(Crystal("examples/Si111.crystal"), Setup())
    >>> round(y_from_theta_urad(d, theta_urad_from_y(d, 2.5)), 12)
    2.5
    """
    return _elementwise(_core.y_from_theta_urad, derived, theta_urad)


def energy_deviation_eV(derived, theta_urad):
    """The photon-energy deviation, eV, that an angular deviation in µrad
    stands for at a fixed angle: dE = -E dtheta / tan(theta_B). A positive
    angular deviation is a negative energy deviation.

    >>> d = derive(Crystal("examples/Si111.crystal"), Setup())
    >>> energy_deviation_eV(d, [10.0, -10.0]) * [1, -1] < 0
    array([ True,  True])
    """
    return _elementwise(_core.energy_deviation_eV, derived, theta_urad)
