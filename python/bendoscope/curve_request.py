"""The ``curve()`` request: one setup's curve in either theory or both, in one call into the library."""
from __future__ import annotations

import warnings as _warnings
from typing import Optional, Sequence, Union

import numpy as np

from . import _core, defaults
from .angle_curves import BothCurves, Curve, PenningPolderCurve, PolarizedCurves, TakagiTaupinCurve
from .attenuation import attenuation_arguments
from .energy_curves import EnergyCurve, energy_curves
from .errors import PenningPolderWarning
from .model import Crystal, Derived, Plate, Setup, _setup


ArrayLike = Union[Sequence[float], np.ndarray]


# The library's names of its choices (model/choice_names.h), for the tools' option lists.
THEORIES = defaults.theories
# The theory of a curve, scan, map or tool run that names none. A stored curve that names none
# (the program's file, or one written before curves named their theory) is Penning–Polder.
DEFAULT_THEORY = defaults.theory
ANTICLASTIC = defaults.anticlastic_names
TOLERANCE = defaults.tolerance


def _plate_of(plate: Optional[Plate], anticlastic: Optional[str]) -> Optional[Plate]:
    """The plate a request names, through the deprecated ``anticlastic`` too."""
    if anticlastic is None:
        return plate
    if anticlastic not in ANTICLASTIC:
        raise ValueError(f"anticlastic {anticlastic!r}: use one of {', '.join(ANTICLASTIC)} (or plate=)")
    if plate is not None:
        raise ValueError("give plate or anticlastic, not both")
    holding = "free" if anticlastic == "free" else "held"
    _warnings.warn(
        f"anticlastic={anticlastic!r} is deprecated: use plate=bendoscope.Plate(holding={holding!r})",
        DeprecationWarning,
        stacklevel=3,
    )
    return Plate(holding=holding)


def curve(
    crystal: Crystal,
    setup: Setup,
    y: Optional[ArrayLike] = None,
    theta_urad: Optional[ArrayLike] = None,
    points: int = defaults.points,
    theory: str = DEFAULT_THEORY,
    anticlastic: Optional[str] = None,
    tolerance: float = TOLERANCE,
    threads: Optional[int] = None,
    plate: Optional[Plate] = None,
    energy_eV: Union[ArrayLike, str, None] = None,
    glancing_angle_deg: Optional[float] = None,
    attenuation: str = defaults.attenuation,
    polarization: Optional[str] = None,
) -> Union[Curve, TakagiTaupinCurve, BothCurves, EnergyCurve, PolarizedCurves]:
    """The reflectivity curve of one setup of a crystal, in either theory or both.

    Parameters
    ----------
    crystal : Crystal
    setup : Setup
    y : array_like, optional
        Values of the deviation parameter Y to compute the curve at. For the
        Takagi–Taupin curve they are turned into angles by
        :func:`theta_urad_from_y`, so both theories meet at the same points.
        Refused for a Bragg case, where Y stands for no angle.
    theta_urad : array_like, optional
        Incident angular deviations, µrad, instead of ``y``.
    points : int
        Without ``y`` or ``theta_urad``: the number of points (at least 2)
        of the automatic range, which holds the whole curve. Penning–Polder: a Y
        range over the plateau between 0 and BETA x thickness and margins of
        a few widths, ascending in Y and so descending in ``theta_urad``
        (:meth:`Curve.sorted` gives it in ascending angle). Takagi–Taupin: an angular range over the span where the
        bending meets the Bragg condition across the depth, and tails of
        several Darwin widths, widened where they are still high. ``"both"``:
        evenly spaced angles over the union of the two.
    theory : str
        ``"takagi-taupin"`` (the default: a :class:`TakagiTaupinCurve`, also
        a Curve), ``"penning-polder"`` (a :class:`Curve`, the program's
        theory) or ``"both"`` (a
        :class:`BothCurves` named pair ``(penning_polder, takagi_taupin)`` at
        the same angles, with ``.summary()`` giving both summaries; the
        Penning–Polder curve is computed at the Y of those angles, and its
        ``theta_urad``, formed back from Y, matches them to rounding).
    plate : Plate, optional
        Takagi–Taupin: the plate as the crystal it is (its elastic constants,
        orientation, holding and sagittal radius); None for the isotropic plate
        of the setup's Poisson ratio, free to take its saddle shape. With
        ``theory="penning-polder"`` only that plate (``Plate()``): that
        theory takes the setup's isotropic Poisson ratio.
    energy_eV : array_like or "auto", optional
        A curve in photon energy instead, at a fixed glancing angle: the
        energies (eV), or ``"auto"`` for a range of ``points`` energies that
        holds the curve (ends below 1 % of its peak). Returns an
        :class:`EnergyCurve` (a :class:`BothCurves` pair of them for
        ``"both"``), whose ``summary()`` is in eV.
    glancing_angle_deg : float, optional
        With ``energy_eV``: the fixed glancing angle to the lattice planes;
        None for the setup's Bragg angle at its photon energy. A given one must
        be finite (NaN or inf raises SetupError).
    attenuation : str
        The forward beam's attenuation, in either theory and either axis:
        ``"total"`` (the default: xraylib's Compton and Rayleigh attenuation
        of the crystal's atoms added to the photoabsorption, in the imaginary
        part of χ0 only; needs Debian's ``python3-xraylib``) or ``"photo"``
        (photoabsorption alone, the program's ``MU``: the choice to compare
        with a run of ``bendoscope``). The curve and its summary say which.
    polarization : str, optional
        None: the setup's own. ``"both"``: σ and π in one call, at the same
        angles, with their unpolarized mean, as a :class:`PolarizedCurves`
        ``(sigma, pi, mean)``; the Takagi–Taupin points are solved at both
        polarizations together. Angle curves only, and with ``theta_urad``
        or the automatic range (Y stands for other angles at each
        polarization).
    anticlastic : str, optional
        Deprecated alias of ``plate``: ``"free"`` is ``Plate(holding="free")``,
        ``"suppressed"`` is ``Plate(holding="held")``.
    tolerance : float
        Takagi–Taupin: the largest error allowed in a point's diffracted
        and in its transmitted fraction (each slab's own error estimate sets
        the depth steps); a point that cannot be held to it is NaN and
        counted.
    threads : int, optional
        Takagi–Taupin: threads across the points; None for every core. They
        are the package's own, started at the first call that wants more than
        one and kept for the session, one a core: more than the cores run on
        the cores.

    Returns
    -------
    Curve, TakagiTaupinCurve or BothCurves

    Raises
    ------
    SetupError
        As :func:`derive`, and for a setup the Takagi–Taupin plate rejects
        (a Poisson ratio outside (-1, 0.5]).
    XraylibMissing
        ``attenuation="total"`` without xraylib's Python module.
    ValueError
        y and theta_urad together, arrays not one-dimensional, points not a
        whole number or below 2 (in every theory), an unknown theory or
        anticlastic choice, a tolerance not positive, a plate other than
        ``Plate()`` for the Penning–Polder theory alone.
    KeyboardInterrupt
        Ctrl-C stops the computation within a fraction of a second.

    Notes
    -----
    The whole request is one call into the library: it derives the setup,
    picks the range and solves, so every check of the request is made there.
    With ``attenuation="total"`` the table of the crystal's extra attenuation
    goes with it; the Crystal makes that table once, from xraylib, on its first
    such request (asking the library for its atoms and cell volume then).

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
    plate = _plate_of(plate, anticlastic)
    if polarization is not None and polarization != "both":
        raise ValueError(
            f"polarization {polarization!r}: use 'both' (s and p with their mean), " "or None for the setup's own"
        )
    if energy_eV is not None and polarization is not None:
        raise ValueError("polarization='both' is for angle curves only for now")
    if energy_eV is not None:
        if y is not None or theta_urad is not None:
            raise ValueError("give energy_eV, or y or theta_urad, not both")
        return energy_curves(
            crystal,
            _setup(setup),
            energy_eV,
            points,
            glancing_angle_deg,
            theory,
            tolerance,
            threads,
            plate,
            attenuation,
        )
    if glancing_angle_deg is not None:
        raise ValueError("glancing_angle_deg is for energy curves (energy_eV=)")
    request = dict(
        y=y,
        theta_urad=theta_urad,
        points=points,
        theory=theory,
        tolerance=tolerance,
        threads=threads,
        plate=plate,
        **attenuation_arguments(crystal, attenuation),
    )
    if polarization == "both":
        answers = _core.polarized_curve_request(crystal._core, _setup(setup), **request)
        made = []
        for one, name in zip(answers, ("σ", "π", "mean")):  # a loop, not a comprehension: the warnings' stack level
            made.append(_curve_of(crystal, *one, name, attenuation))
        return PolarizedCurves(*made)
    answer = _core.curve_request(crystal._core, _setup(setup), **request)
    return _curve_of(crystal, *answer, None, attenuation)


def _curve_of(crystal, derived, pp, tt, polarization: Optional[str], attenuation: str):
    """The curve object of one answer of the library, warning of each Penning–Polder flag
    (with the polarization named, for one of several) at the caller of curve()."""
    derived = Derived(derived)
    flags = () if pp is None else tuple(pp.pop("flags"))
    pp_curve = (
        None
        if pp is None
        else PenningPolderCurve(pp, theory="penning-polder", derived=derived, flags=flags, attenuation=attenuation)
    )
    label = "Penning–Polder" if polarization is None else f"Penning–Polder ({polarization})"
    for _, reason in flags:
        _warnings.warn(f"{label}: {reason}", PenningPolderWarning, stacklevel=3)
    tt_curve = (
        None
        if tt is None
        else TakagiTaupinCurve(tt, derived, tt.pop("options"), tt.pop("unconverged"), tt.pop("warnings"), attenuation)
    )
    for made in (pp_curve, tt_curve):
        if made is not None:
            made.crystal_path = crystal.path
    if tt_curve is None:
        return pp_curve
    if pp_curve is None:
        return tt_curve
    return BothCurves(pp_curve, tt_curve)
