"""Reflectivity maps for ray tracing: a setup's reflectivity over angle × photon
energy, computed once, then looked up for each ray at its own glancing angle
and energy.

>>> import numpy as np, bendoscope as b
>>> m = b.ReflectivityMap(b.Crystal("examples/Si111.crystal"),
...                       b.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1),
...                       theta_urad=np.linspace(-60, 160, 221), energy_eV=np.linspace(49950, 50050, 11))
>>> r = m(m.bragg_angle_rad[5] + 50e-6, 50000.0)   # a ray 50 µrad above the Bragg angle at 50 keV
>>> 0.5 < float(r) < 1.0, m.interpolation_error < 0.1
(True, True)
"""
from __future__ import annotations

from typing import Sequence

import numpy as np

from . import _core
from . import defaults
from .attenuation import attenuation_arguments
from .model import Crystal, Plate, Setup, _setup


class ReflectivityMap:
    """A setup's reflectivity tabulated over angle × energy, in one theory.

    Row ``i`` of :attr:`reflectivity` is the curve at ``energy_eV[i]`` (the
    setup derived afresh at that energy: its susceptibilities from the crystal
    file's tables there) at the deviations ``theta_urad`` from that energy's
    own Bragg angle. A ray at glancing angle θ to the lattice planes and
    energy E lies at Δθ = θ − θB(E) on the curve of E; calling the map
    interpolates bilinearly in (E, Δθ).

    Parameters
    ----------
    crystal : Crystal
    setup : Setup
        Its photon energy is not used: each row has its own.
    theta_urad : array_like
        Deviations from the Bragg angle, µrad, ascending and evenly spaced.
        Take a range that holds the whole curve (its ends low): rays beyond it
        count as 0, and :attr:`warnings` says when a row is still high at an end.
    energy_eV : array_like
        Photon energies, eV, ascending and evenly spaced, inside the crystal
        file's range: the band of the rays.
    theory : str
        ``"takagi-taupin"`` (the diffracted fraction) or ``"penning-polder"``
        (the total).
    attenuation : str
        ``"total"`` (the default: Compton and Rayleigh added to the forward
        beam's attenuation, from xraylib) or ``"photo"`` (photoabsorption
        alone, the program's), as for :func:`bendoscope.curve`.
    plate : Plate, optional
        The Takagi–Taupin plate, as for :func:`bendoscope.curve`; ``anticlastic``
        is its deprecated alias there and here.
    tolerance, threads
        Takagi–Taupin, as for :func:`bendoscope.curve`: ``tolerance`` is the
        solver's, per point, and plays no part in the grid.
    interpolation_tolerance : float, optional
        The largest error the map may state, absolute, for the reflectivity
        and for Dh alike. The map then chooses how many points its grids hold
        over the ranges of ``theta_urad`` and ``energy_eV`` (their first and
        last values; two values each will do) so that
        :attr:`interpolation_error` and :attr:`amplitude_interpolation_error`
        are at most this. A tolerance that would need more than some 4·10⁶
        points is refused (SetupError).

    Attributes
    ----------
    interpolation_error : float
        A bound on the error of a ray's value against the one computed
        directly at its angle and energy: the errors of interpolating across
        angles and across energies, measured between grid points on three
        energy steps (finely enough for the thickness fringes) and summed,
        times 1.25; or the estimate from the table's second differences if
        larger. A large value says the grid is too coarse for the curve's
        fringes: refine ``theta_urad``, or ask an ``interpolation_tolerance``.
    amplitude_interpolation_error : float
        Of a Takagi–Taupin map of an s or p setup: the same bound for a ray's
        Dh (the modulus of the complex difference); 0 without amplitudes.
    warnings : tuple of str

    Notes
    -----
    A Takagi–Taupin map of an s or p setup also gives each ray's exit
    amplitudes (:meth:`amplitudes`), in the convention of
    :class:`bendoscope.TakagiTaupinCurve`: their moduli interpolated as the
    reflectivity is, their phases from the cell's corners taken within ±π of
    one corner's. The phase turns by radians per µrad, so amplitudes need a
    finer angle grid than the reflectivity does.
    """

    def __init__(
        self,
        crystal: Crystal,
        setup: Setup,
        theta_urad: Sequence[float],
        energy_eV: Sequence[float],
        theory: str = defaults.theory,
        attenuation: str = defaults.attenuation,
        anticlastic: str | None = None,
        tolerance: float = defaults.tolerance,
        threads: int | None = None,
        plate: Plate | None = None,
        interpolation_tolerance: float | None = None,
    ):
        from .curve_request import _plate_of

        fields = [getattr(_setup(setup), name) for name in Setup.fields]
        self.plate = _plate_of(plate, anticlastic)
        self.theory = theory
        self.attenuation = attenuation
        self.setup = setup
        self._core = _core.reflectivity_map(
            crystal._core,
            *fields,
            theta_urad=np.asarray(theta_urad, dtype=float),
            energy_eV=np.asarray(energy_eV, dtype=float),
            theory=theory,
            plate=self.plate,
            interpolation_tolerance=None if interpolation_tolerance is None else float(interpolation_tolerance),
            tolerance=float(tolerance),
            threads=0 if threads is None else int(threads),
            **attenuation_arguments(crystal, attenuation),
        )

    @property
    def theta_urad(self) -> np.ndarray:
        return self._core.theta_urad

    @property
    def energy_eV(self) -> np.ndarray:
        return self._core.energy_eV

    @property
    def geometry(self) -> str:
        """``"Laue"`` or ``"Bragg"``: the case of every energy of the map."""
        return self._core.geometry

    @property
    def bragg_angle_rad(self) -> np.ndarray:
        """The Bragg angle at each energy of the map, rad."""
        return self._core.bragg_angle_rad

    @property
    def reflectivity(self) -> np.ndarray:
        """The table, shape (energies, angles)."""
        return self._core.reflectivity

    @property
    def interpolation_error(self) -> float:
        return self._core.interpolation_error

    @property
    def amplitude_interpolation_error(self) -> float:
        return self._core.amplitude_interpolation_error

    @property
    def warnings(self) -> tuple:
        return tuple(self._core.warnings)

    def __call__(self, glancing_angle_rad, energy_eV) -> np.ndarray:
        """The reflectivity of each ray, by its glancing angle to the lattice
        planes (rad) and its photon energy (eV): arrays of one shape, or
        numbers. NaN for an energy outside the map's; 0 for an angle outside
        its angular range.
        """
        g, e = np.broadcast_arrays(np.asarray(glancing_angle_rad, dtype=float), np.asarray(energy_eV, dtype=float))
        return self._core.look_up(np.ascontiguousarray(g), np.ascontiguousarray(e))

    def amplitudes(self, glancing_angle_rad, energy_eV) -> tuple:
        """Each ray's exit amplitudes ``(Dh, D0)``, complex arrays of the rays'
        shape: NaN outside the map's energies, 0 outside its angles. Only a
        Takagi–Taupin map of an s or p setup has them (ValueError otherwise).
        """
        g, e = np.broadcast_arrays(np.asarray(glancing_angle_rad, dtype=float), np.asarray(energy_eV, dtype=float))
        return self._core.look_up_amplitudes(np.ascontiguousarray(g), np.ascontiguousarray(e))

    def __repr__(self) -> str:
        return (
            f"<ReflectivityMap {self.theory}, {len(self.energy_eV)} energies x {len(self.theta_urad)} angles, "
            f"attenuation {self.attenuation}, {self.geometry}, interpolation error {self.interpolation_error:.2g}>"
        )
