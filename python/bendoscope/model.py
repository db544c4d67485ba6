"""Crystals, derived quantities and curves, computed by the model library."""

import os

import numpy as np

from . import _core
from .reflectivity_curve import Curve
from .derived import Derived
from .setup_parameters import Setup

THEORIES = ("penning-polder",)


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


def curve(crystal, setup, y=None, theta_urad=None, points=2001, theory="penning-polder"):
    """The reflectivity curve of one setup of a crystal.

    Parameters
    ----------
    crystal : Crystal
    setup : Setup
    y : array_like, optional
        Values of the deviation parameter Y to compute the curve at.
    theta_urad : array_like, optional
        Incident angular deviations, µrad, instead of ``y``.
    points : int
        Without ``y`` or ``theta_urad``: the number of points of the
        automatic Y range, which holds the whole curve (the plateau between
        0 and BETA x thickness and margins of a few widths on both sides).
    theory : str
        ``"penning-polder"``.

    Returns
    -------
    Curve

    Raises
    ------
    SetupError
        As :func:`derive`.

    Examples
    --------
    >>> c = curve(Crystal("examples/Si111.crystal"), Setup(photon_energy_eV=50000, radius_m=5,
    ...           asymmetry_deg=60, thickness_mm=1))
    >>> len(c), c.summary().not_closed
    (2001, False)
    >>> curve(Crystal("examples/Si111.crystal"), Setup(), y=[-1.0, 0.0, 1.0]).y
    array([-1.,  0.,  1.])
    """
    if theory not in THEORIES:
        raise ValueError(f"theory {theory!r}: use one of {', '.join(THEORIES)}")
    if y is not None and theta_urad is not None:
        raise ValueError("give y or theta_urad, not both")
    derived = derive(crystal, setup)
    if y is not None:
        y = np.array(y, dtype=float)
    elif theta_urad is not None:
        y = _core.y_from_theta_urad(derived._core, theta_urad)
    else:
        y = _core.automatic_y_range(derived._core, points)
    if y.ndim != 1:
        raise ValueError("y and theta_urad must be one-dimensional")
    columns = dict(zip(_core.curve_columns, _core.curve(derived._core, y)))
    columns["y"] = y
    return Curve(columns, theory=theory, derived=derived)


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
