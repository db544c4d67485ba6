"""The crystal, the setting and the derived quantities of one setup, computed by the model library."""
from __future__ import annotations

import os
from typing import Union

import numpy as np

from . import _core

# The library's own struct, bound as a class: its fields are converted and
# checked in C++ as it is made (see python/src/setup_binding.cpp).
Setup = _core.Setup
TakagiTaupinOptions = _core.TakagiTaupinOptions
Plate = _core.Plate


def _setup(setup) -> "Setup":
    if not isinstance(setup, Setup):
        raise TypeError(f"setup must be a bendoscope.Setup, not {type(setup).__name__}")
    return setup


class Derived:
    """Everything the program's info file prints for one setup, and the
    scales of its curve, under the program's names.

    Among them: ``LAMBDA_A`` (wavelength, Å), ``TETAB`` (Bragg angle, rad),
    ``GAMMA0``, ``GAMMAH``, ``B``, ``MU`` (1/m), ``CHI0R``, ``CHI0I``,
    ``CHIH``, ``RMIN`` (m), ``BETA`` (1/m), ``FRACT``, ``F_H``, ``F_HBAR``,
    ``F_0``, ``PSI_H``, ``PSI_HBAR``, ``PSI_0``, ``REFRAC`` (complex),
    ``D_SPACING`` (cm), ``YSCALE`` (rad per unit of Y), ``DTHETA0`` (rad),
    ``incidence_angle_deg``, ``exit_angle_deg``; ``names`` lists them all.
    ``setup`` is the :class:`Setup` they come from and ``warnings`` the
    texts the program would have written and gone on.

    Examples
    --------
    >>> import bendoscope
    >>> d = bendoscope.derive(bendoscope.Crystal("examples/Si111.crystal"), bendoscope.Setup())
    >>> round(d.B, 4), d.RMIN < d.setup.radius_m
    (0.9429, True)
    >>> type(d.PSI_H).__name__
    'complex'
    """

    __slots__ = ("_core", "setup")

    def __init__(self, core):
        self._core = core
        self.setup = core.setup

    @property
    def names(self) -> tuple:
        """The names of the quantities, in a fixed order."""
        return self._core.quantity_names

    @property
    def warnings(self) -> tuple:
        """Texts the program would have written for this setup, and gone on."""
        return tuple(self._core.warnings)

    @property
    def geometry(self) -> str:
        """``"Laue"`` (the diffracted beam leaves through the back surface) or ``"Bragg"``
        (through the entrance surface, |α − 180°| < θB): only the Takagi–Taupin theory
        solves a Bragg case, whose Penning–Polder quantities are not numbers."""
        return self._core.geometry

    def __getattr__(self, name):
        # Only reached for names that are not attributes of this class.
        if name in type(self).__slots__:
            raise AttributeError(name)
        if name in self._core.quantity_names:
            return getattr(self._core, name)
        raise AttributeError(f"'Derived' object has no attribute {name!r}")

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._core.quantity_names))

    def as_dict(self) -> dict:
        """The quantities by name (complex ones as Python complex)."""
        return {name: getattr(self._core, name) for name in self._core.quantity_names}

    def __repr__(self):
        return (
            f"Derived(TETAB={self.TETAB!r}, B={self.B!r}, RMIN={self.RMIN!r}, "
            f"BETA={self.BETA!r}, FRACT={self.FRACT!r}, setup={self.setup!r})"
        )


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

    # _extra_attenuation: the table of attenuation="total", made when first asked for.
    __slots__ = ("_core", "_extra_attenuation")

    def __init__(self, path: Union[str, os.PathLike]):
        self._core = _core.load_crystal(os.fspath(path))
        self._extra_attenuation = None

    @property
    def path(self) -> str:
        """The name it was loaded from."""
        return self._core.path

    @property
    def energy_range_eV(self) -> tuple:
        """The photon energies the file's tables cover, (min, max) in eV."""
        return (self._core.energy_min_eV, self._core.energy_max_eV)

    @property
    def D_SPACING(self) -> float:
        """Lattice spacing of the reflection, cm."""
        return self._core.D_SPACING

    @property
    def RN(self) -> float:
        """e^2/(mc^2)/V, cm^-2."""
        return self._core.RN

    @property
    def warnings(self) -> tuple:
        """Texts the read wrote without stopping."""
        return tuple(self._core.warnings)

    def __repr__(self):
        return f"Crystal({self.path!r})"


def derive(crystal: Crystal, setup: Setup) -> Derived:
    """The derived quantities of one setup of a crystal, as the program
    derives them: the forward beam's attenuation is photoabsorption alone
    (:func:`bendoscope.attenuation.derive` gives them with ``"total"``, as a
    curve of the package has them in its ``derived``).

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
        is neither a Laue nor a Bragg case, a wrong polarization; the
        message is the program's text.

    Examples
    --------
    >>> d = derive(Crystal("examples/Si111.crystal"), Setup(photon_energy_eV=50000))
    >>> round(d.LAMBDA_A, 5)
    0.24797
    """
    return Derived(_core.derive(crystal._core, _setup(setup)))


ArrayOrNumber = Union[float, np.ndarray]


def _elementwise(function, derived, values):
    result = function(derived._core, values)
    return float(result) if result.ndim == 0 else result


def theta_urad_from_y(derived: Derived, y: ArrayOrNumber) -> ArrayOrNumber:
    """Incident angular deviation, µrad, at the deviation parameter Y.

    theta = -1000000 (DTHETA0 + Y YSCALE): a larger Y is a smaller angle.
    A number gives a float, an array an array of its shape.

    >>> d = derive(Crystal("examples/Si111.crystal"), Setup())
    >>> theta_urad_from_y(d, 0.0) == -1e6 * d.DTHETA0
    True
    """
    return _elementwise(_core.theta_urad_from_y, derived, y)


def y_from_theta_urad(derived: Derived, theta_urad: ArrayOrNumber) -> ArrayOrNumber:
    """The deviation parameter Y at an incident angular deviation in µrad.

    >>> d = derive(Crystal("examples/Si111.crystal"), Setup())
    >>> round(y_from_theta_urad(d, theta_urad_from_y(d, 2.5)), 12)
    2.5
    """
    return _elementwise(_core.y_from_theta_urad, derived, theta_urad)


def energy_deviation_eV(derived: Derived, theta_urad: ArrayOrNumber) -> ArrayOrNumber:
    """The photon-energy deviation, eV, that an angular deviation in µrad
    stands for at a fixed angle: dE = +E dtheta / tan(theta_B). At a fixed
    glancing angle, a photon of higher energy has a smaller Bragg angle, so it
    meets the crystal above its own Bragg angle: a positive angular deviation
    is a positive energy deviation.

    >>> d = derive(Crystal("examples/Si111.crystal"), Setup())
    >>> energy_deviation_eV(d, [10.0, -10.0]) * [1, -1] > 0
    array([ True,  True])
    """
    return _elementwise(_core.energy_deviation_eV, derived, theta_urad)
