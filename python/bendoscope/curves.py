"""Curves of either theory, their columns as numpy arrays, and their summaries."""
from __future__ import annotations

import dataclasses
import math
import warnings as _warnings
from typing import NamedTuple, Optional, Sequence, Union

import numpy as np

from . import _core
from .attenuation import DEFAULT as DEFAULT_ATTENUATION, attenuation_arguments
from .errors import PenningPolderWarning
from .model import Crystal, Derived, Plate, Setup, TakagiTaupinOptions, _setup

ArrayLike = Union[Sequence[float], np.ndarray]

# The library's names of its choices (model/choice_names.h), for the tools' option lists.
THEORIES = _core.theory_names
# The theory of a curve, scan, map or tool run that names none. A stored curve that names none
# (the program's file, or one written before curves named their theory) is Penning–Polder.
DEFAULT_THEORY = "takagi-taupin"
# Each theory as a summary or a curve file says it.
THEORY_NAMES = {"penning-polder": "Penning-Polder", "takagi-taupin": "Takagi-Taupin"}
ANTICLASTIC = _core.anticlastic_names
TOLERANCE = _core.TakagiTaupinOptions().tolerance


@dataclasses.dataclass(frozen=True)
class Summary:
    """Key figures of one column of a curve, against the incident angular
    deviation theta (µrad).

    The figures do not depend on the order of the points: they are taken
    over the points sorted by ascending ``theta_urad``. A point whose value
    is NaN (a Takagi–Taupin point that did not converge) is left out and
    counted in ``nan_count``; the integral then runs straight from its
    finite neighbour on one side to its finite neighbour on the other (a
    trapezoid across the gap), and a NaN run at an end of the curve
    shortens the range instead. A NaN angle leaves its point out as well.

    Attributes
    ----------
    column : str
        The column summarized (``"total"`` by default).
    peak : float
        Largest value; 0 when the column has no finite positive value.
    peak_theta_urad : float
        Deviation of the (first) peak point, µrad.
    fwhm_urad : float
        Full width at half maximum, µrad, between the outermost crossings
        of half the peak, each found by linear interpolation.
    integrated_urad : float
        Integral over the deviation (trapezoid rule), µrad; of a Takagi–Taupin
        curve's total or diffracted column, with its tails beyond the range.
    tails_urad : float
        Of ``integrated_urad``, the part beyond the ends of the range: the
        tails of a Takagi–Taupin curve, integrated from their 1/Δθ² law out to
        the Laue window's edge (0 for an end that is not in the tails, and for
        every other column or curve).
    centroid_urad : float
        First moment of the deviation over the points alone, µrad.
    bandwidth_eV : float
        The photon-energy width the FWHM stands for at a fixed angle,
        E · FWHM / tan(theta_B); NaN for a curve read from a file.
    not_closed : bool
        The curve is still at or above half its peak at an end of the range:
        the FWHM is then a lower bound.
    nan_count : int
        Values that are not a number; the figures leave them out.
    radius_below_rmin : bool or None
        The radius is below RMIN, outside the theory; None when not known
        (a curve read from a file).
    warnings : tuple of str
        One text for each flag that is set, then the reason of each of ``flags``.
    flags : tuple of (str, str)
        Of a Penning–Polder total with its setup known: where that theory is
        not to be trusted here, as (id, reason) pairs. The ids:
        ``peak_above_1``, ``beta_positive``, ``flat_plate``,
        ``radius_below_rmin``, ``isotropic_plate`` (beside a plate's
        Takagi–Taupin curve: this one is of the setup's isotropic plate),
        ``departs_from_takagi_taupin`` (its width or integral is expected more
        than 10 % away from Takagi–Taupin's, of the plate given if any, by an
        estimate made without solving it) and ``near_departure_boundary``.
        Empty for a Takagi–Taupin curve.
    attenuation : str or None
        The forward beam's attenuation of the curve: ``"photo"``
        (photoabsorption, the program's) or ``"total"`` (Compton and Rayleigh
        added); None when not known.
    theory : str or None
        ``"penning-polder"`` or ``"takagi-taupin"``: the theory of the curve,
        which the summary's text names.
    """

    column: str
    peak: float
    peak_theta_urad: float
    fwhm_urad: float
    integrated_urad: float
    tails_urad: float
    centroid_urad: float
    bandwidth_eV: float
    not_closed: bool
    nan_count: int
    radius_below_rmin: Optional[bool]
    warnings: tuple[str, ...]
    flags: tuple[tuple[str, str], ...] = ()
    attenuation: Optional[str] = None
    theory: Optional[str] = None

    @classmethod
    def _from_core(cls, column, figures, flags=(), attenuation=None, theory=None):
        flags = tuple((str(i), str(reason)) for i, reason in flags)
        return cls(column=column, **{**figures, "warnings": tuple(figures["warnings"]) + tuple(r for _, r in flags)},
                   flags=flags, attenuation=attenuation, theory=theory)

    def as_dict(self) -> dict:
        """The figures by name."""
        return dataclasses.asdict(self)

    def __str__(self):
        def number(x, unit=""):
            return "n/a" if isinstance(x, float) and math.isnan(x) else f"{x:.6g}{unit}"

        lines = [
            " ".join(t for t in (THEORY_NAMES.get(self.theory, ""), f"summary of {self.column}:") if t),
            f"  peak             {number(self.peak)} at {number(self.peak_theta_urad, ' µrad')}",
            f"  FWHM             {number(self.fwhm_urad, ' µrad')}"
            + (" (lower bound: the curve is cut off)" if self.not_closed else ""),
            f"  integrated       {number(self.integrated_urad, ' µrad')}"
            + (f" ({number(self.tails_urad, ' µrad')} of it in the tails beyond the range)" if self.tails_urad else ""),
            f"  centroid         {number(self.centroid_urad, ' µrad')}",
            f"  energy bandwidth {number(self.bandwidth_eV, ' eV')}",
        ]
        if self.attenuation is not None:
            lines.append(f"  attenuation      {self.attenuation}")
        if self.nan_count:
            lines.append(f"  NaN values       {self.nan_count}")
        lines += [f"  warning: {w}" for w in self.warnings]
        return "\n".join(lines)


# The program's columns, in the order of its curve file.
FILE_COLUMNS = ("theta_inc_mrad", "theta_ref_mrad", "theta_inc_deg", "y", "c4", "c3", "c2", "reflectivity")
COMPONENTS = ("reflectivity", "c2", "c3", "c4")


class Curve:
    """The reflectivity curve of one setup, one numpy array per column.

    The four components follow the model's two wavefield branches from the
    entrance to the exit surface; the fraction of new wavefields (FRACT)
    splits each branch into the share kept on it and the share passed to
    new wavefields:

    - ``reflectivity``: minus branch, kept share (the diffracted beam of an
      unbent crystal; the program's "Reflectivity" column);
    - ``c2``: minus branch, new-wavefield share;
    - ``c4``: plus branch, kept share;
    - ``c3``: plus branch, new-wavefield share;
    - ``total`` = reflectivity + c2 + c3 + c4: the whole diffracted intensity
      of the bent crystal.

    Axes: ``y`` is the model's deviation parameter; ``theta_inc_mrad`` the
    incident angular deviation (a larger Y is a smaller angle),
    ``theta_urad`` the same in µrad, ``theta_ref_mrad`` the reflected
    deviation and ``theta_inc_deg`` the incident one in degrees. The points
    come in the order of their Y: ascending Y over the automatic range (as
    the program's curve file has them), so ``theta_urad`` descends; the
    caller's order for a given ``y`` or ``theta_urad``. :meth:`sorted` gives
    the curve in ascending angle.

    Attributes
    ----------
    theory : str
        ``"penning-polder"``.
    derived : Derived or None
        The derived quantities of the setup, with the curve's attenuation in
        ``MU``, ``CHI0I``, ``PSI_0``...; None for a curve read from a file.
    title : str or None
        The run title of a curve read from a file.
    flags : tuple of (str, str)
        Where the Penning–Polder theory is not to be trusted for this setup, as
        (id, reason) pairs (see :class:`Summary`); :func:`curve` also warns of
        each with a :class:`PenningPolderWarning`. Empty for a curve read from
        a file.
    attenuation : str or None
        ``"total"`` or ``"photo"``, as :func:`curve` was asked; ``"photo"``
        for the program's own curve file.

    Examples
    --------
    >>> import bendoscope
    >>> c = bendoscope.curve(bendoscope.Crystal("examples/Si111.crystal"), bendoscope.Setup(), points=101,
    ...                      theory="penning-polder")
    >>> len(c), c.total.shape
    (101, (101,))
    >>> bool(np.allclose(c.total, c.reflectivity + c.c2 + c.c3 + c.c4))
    True
    """

    FILE_COLUMNS = FILE_COLUMNS

    def __init__(self, columns: dict, theory: str = "penning-polder", derived: Optional[Derived] = None,
                 title: Optional[str] = None, flags: tuple = (), attenuation: Optional[str] = None):
        self.theory = theory
        self.derived = derived
        self.title = title
        self.flags = flags
        self.attenuation = attenuation
        for name in FILE_COLUMNS:
            setattr(self, name, columns[name])
        self.theta_urad = columns["theta_urad"] if "theta_urad" in columns else self.theta_inc_mrad * 1000.0
        if "total" in columns:
            self.total = columns["total"]
        else:
            self.total = _core.total(self.reflectivity, self.c2, self.c3, self.c4)

    @property
    def columns(self) -> tuple:
        """Names of the columns, total and theta_urad included."""
        return FILE_COLUMNS + ("theta_urad", "total")

    def __len__(self):
        return len(self.y)

    def as_dict(self) -> dict:
        """The columns by name."""
        return {name: getattr(self, name) for name in self.columns}

    def to_dataframe(self):
        """The columns as a pandas DataFrame."""
        import pandas as pd

        return pd.DataFrame(self.as_dict())

    def save(self, path) -> None:
        """Write the curve by the name's extension: ``.h5``, ``.csv`` or ``.dat``
        (:func:`bendoscope.files.save_curve`); :func:`bendoscope.load` reads it back."""
        from .files import save_curve

        save_curve(self, path)

    def sorted(self) -> "Curve":
        """The same curve with every column in ascending ``theta_urad``.

        A curve over the automatic Y range, and a curve read from a file, runs
        in ascending Y and so in descending angle; ``np.interp`` and the like
        want ascending abscissae.

        >>> import bendoscope
        >>> c = bendoscope.curve(bendoscope.Crystal("examples/Si111.crystal"), bendoscope.Setup(), points=5,
        ...                      theory="penning-polder")
        >>> bool(c.theta_urad[0] > c.theta_urad[-1]), bool(np.all(np.diff(c.sorted().theta_urad) > 0))
        (True, True)
        """
        order = np.argsort(self.theta_urad, kind="stable")
        copy = object.__new__(type(self))
        copy.__dict__.update(self.__dict__)
        for name in self.columns:
            setattr(copy, name, np.asarray(getattr(self, name))[order])
        return copy

    def summary(self, column: str = "total") -> Summary:
        """Peak, FWHM, integrated reflectivity, centroid and bandwidth of one
        column against ``theta_urad``.

        >>> import bendoscope
        >>> c = bendoscope.curve(bendoscope.Crystal("examples/Si111.crystal"), bendoscope.Setup(),
        ...                      theory="penning-polder")
        >>> s = c.summary()
        >>> s.not_closed, s.fwhm_urad > 0
        (False, True)
        """
        if column not in self.columns or column.startswith("theta") or column == "y":
            raise ValueError(f"no intensity column {column!r}: use one of total, " + ", ".join(COMPONENTS))
        core = self.derived._core if self.derived is not None else None
        flags = self.flags if column == "total" else ()
        return Summary._from_core(column, _core.summarize(self.theta_urad, getattr(self, column), core), flags,
                                  self.attenuation, self.theory)

    def __repr__(self):
        span = (f", theta_urad {self.theta_urad[0]:.6g} .. {self.theta_urad[-1]:.6g}" if len(self) else "")
        return f"<Curve {self.theory}, {len(self)} points{span}>"


TAKAGI_TAUPIN_COLUMNS = ("theta_urad", "y", "diffracted", "transmission", "total")
TAKAGI_TAUPIN_INTENSITIES = ("diffracted", "transmission", "total")
# Of an s or p curve only: complex numpy arrays.
TAKAGI_TAUPIN_AMPLITUDES = ("diffracted_amplitude", "transmitted_amplitude")
POLARIZATIONS = {1: "s", 2: "p", 3: "unpolarized"}


class TakagiTaupinCurve(Curve):
    """The Takagi–Taupin curve of one setup: the depth equations of the bent
    plate solved at each angle, on the Penning–Polder curve's axis.

    Columns (numpy arrays):

    - ``theta_urad``: incident angular deviation from the Bragg angle, µrad
      (the Penning–Polder ``theta_urad``), in the order asked for (the
      automatic range ascends);
    - ``y``: the Penning–Polder deviation parameter of each angle, so that
      both kinds of curve can be drawn against the same axes;
    - ``diffracted``: power fraction in the diffracted beam;
    - ``transmission``: power fraction in the forward beam;
    - ``total``: the diffracted fraction, what the Penning–Polder total
      stands for.

    Of an s or p curve, two more, complex (numpy ``complex128``):

    - ``diffracted_amplitude``: Dh, the diffracted wave's amplitude at the
      exit surface;
    - ``transmitted_amplitude``: D0, the forward wave's amplitude there.

    Both are for an incident wave of amplitude 1 at the entrance surface.
    With plane waves written exp(i(k·r − ωt)) (the convention in which an
    absorbing crystal has Im χ > 0), the field in the plate is
    D0 exp(i k0·r) + Dh exp(i (k0 + h)·r): k0 the incident wave vector in
    vacuum at the point's glancing angle, h the reciprocal-lattice vector of
    the unbent planes, r from the point where the beam enters (the origin of
    the bending's displacement). So ``diffracted`` is ``|Dh|² γh/γ0`` and
    ``transmission`` ``|D0|²``, to rounding. A thin plate at the Bragg
    angle has Dh ≈ i k C χh t / (2 γh): a quarter turn ahead of C χh, with C
    the polarization factor (1 for s, cos 2θ for p, negative above 45°); the
    forward wave's phase is the refraction's, k Re χ0 t / (2 γ0) < 0. Each
    amplitude is held to about the tolerance, except where the plate has
    absorbed both waves to below a tenth of it in power: there the solver
    crosses the rest of the depth at the slowest decay rate, and the
    amplitude, though below √(tolerance/10), has no meaningful phase.
    The phase of Dh turns fast with the angle, by up to some t·h·Δθ/(2γh)
    radians: points meant to be interpolated must be closer than that.

    An unpolarized curve has no amplitude: its σ and π waves add
    incoherently. ``curve(..., polarization="both")`` gives each with its own.

    A point whose value did not converge to the tolerance is NaN in every
    column but ``theta_urad``; ``unconverged`` counts them and ``warnings``
    says so.

    Attributes
    ----------
    theory : str
        ``"takagi-taupin"``.
    polarization : str
        ``"s"``, ``"p"`` or ``"unpolarized"``.
    derived : Derived
        The derived quantities of the setup.
    anticlastic : str
        ``"free"`` or ``"suppressed"``: how the plate is held.
    plate : Plate or None
        The plate it was solved for; None for the isotropic plate of the setup.
    options : TakagiTaupinOptions
        The anticlastic choice, tolerance and threads it was solved with.
    unconverged : int
        Points that did not converge to the tolerance.
    outside_window : int
        Points outside the Laue window (the incident or the diffracted beam
        at or beyond the critical angle of its surface), NaN and said so in
        ``warnings``, apart from the unconverged ones.
    tails_urad : tuple of (float, float)
        The diffracted fraction's integral beyond the lowest and beyond the
        highest angle, µrad, from the 1/Δθ² law of its tails, which
        :meth:`summary` adds to the integral of the total and the diffracted
        column; 0 for an end that is not in the tails or is at the window's edge.
    warnings : tuple of str
    """

    def __init__(self, columns: dict, derived: Derived, options: TakagiTaupinOptions, unconverged: int, warnings,
                 attenuation: Optional[str] = None):
        self.theory = "takagi-taupin"
        self.derived = derived
        self.title = None
        self.flags = ()
        self.attenuation = attenuation
        self.options = options
        self.anticlastic = options.anticlastic
        self.plate = options.plate
        self.unconverged = unconverged
        self.outside_window = int(columns.pop("outside_window", 0))
        self.tails_urad = tuple(float(t) for t in columns.pop("tails_urad", (0.0, 0.0)))
        self.warnings = tuple(warnings)
        self.polarization = POLARIZATIONS.get(int(derived.setup.polarization), str(derived.setup.polarization))
        self._columns = TAKAGI_TAUPIN_COLUMNS + tuple(n for n in TAKAGI_TAUPIN_AMPLITUDES if n in columns)
        for name in self._columns:
            setattr(self, name, columns[name])

    def __getattr__(self, name):
        # Only for what the instance lacks: an unpolarized curve's amplitudes.
        if name in TAKAGI_TAUPIN_AMPLITUDES:
            raise AttributeError(f"an unpolarized curve has no {name}: its s and p waves add incoherently; "
                                 "curve(..., polarization='both') gives each polarization with its amplitudes")
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")

    @property
    def columns(self) -> tuple:
        """Names of the columns, the amplitudes' too for an s or p curve."""
        return self._columns

    def __len__(self):
        return len(self.theta_urad)

    def summary(self, column: str = "total") -> Summary:
        """Peak, FWHM, integral, centroid and bandwidth of one column against
        ``theta_urad``, as for a Penning–Polder curve, but ``radius_below_rmin``
        is always False: RMIN bounds that theory only. Unconverged points count
        in ``nan_count``. The integral of the total and of the diffracted
        column holds the tails beyond the range (``tails_urad``)."""
        if column not in TAKAGI_TAUPIN_INTENSITIES:
            raise ValueError(f"no intensity column {column!r}: use one of " + ", ".join(TAKAGI_TAUPIN_INTENSITIES))
        tails = sum(self.tails_urad) if column != "transmission" else 0.0
        figures = _core.summarize(self.theta_urad, getattr(self, column), self.derived._core, theory="takagi-taupin",
                                  tails_urad=tails)
        figures["warnings"] = list(figures["warnings"]) + list(self.warnings)  # the curve's own, as a scan row has them
        return Summary._from_core(column, figures, attenuation=self.attenuation, theory=self.theory)


class BothSummaries(NamedTuple):
    """The summaries of the totals of both theories' curves."""

    penning_polder: Summary
    takagi_taupin: Summary

    def __str__(self):
        return f"{self.penning_polder}\n{self.takagi_taupin}"  # each names its theory


class BothCurves(NamedTuple):
    """The curves of one setup in both theories, at the same angles (the
    Penning–Polder ``theta_urad``, formed back from its Y, to rounding);
    unpacks as ``penning_polder, takagi_taupin``."""

    penning_polder: Curve
    takagi_taupin: TakagiTaupinCurve

    @property
    def theta_urad(self) -> np.ndarray:
        """The angles both curves share, µrad (the Takagi–Taupin curve's)."""
        return self.takagi_taupin.theta_urad

    def summary(self) -> BothSummaries:
        """The summaries of both totals."""
        return BothSummaries(self.penning_polder.summary(), self.takagi_taupin.summary())


class PolarizedSummaries(NamedTuple):
    """The summaries of a :class:`PolarizedCurves`: σ, π and their mean (each a
    :class:`Summary`, or a :class:`BothSummaries` for both theories)."""

    sigma: Union[Summary, BothSummaries]
    pi: Union[Summary, BothSummaries]
    mean: Union[Summary, BothSummaries]

    def __str__(self):
        return "\n".join(f"{name}:\n{summary}" for name, summary in zip(("sigma", "pi", "mean"), self))


class PolarizedCurves(NamedTuple):
    """One setup's curves at both polarizations and for an unpolarized beam, at
    the same angles: what ``curve(..., polarization="both")`` returns; unpacks
    as ``sigma, pi, mean``.

    Each is what :func:`curve` gives for one theory (a :class:`Curve` or
    :class:`TakagiTaupinCurve`) or a :class:`BothCurves` pair for both, with
    the setup's polarization 1 (s), 2 (p) or 3. The Takagi–Taupin σ and π
    curves carry their amplitudes. ``mean`` holds the means of the σ and π
    intensities, column by column; its ``y`` is the Y of its angles at
    polarization 3. A Penning–Polder curve of polarization 3 on its own is
    another thing: it takes the mean polarization factor (1 + |cos 2θB|)/2,
    which comes close to this mean but is not it.
    """

    sigma: Union[Curve, TakagiTaupinCurve, BothCurves]
    pi: Union[Curve, TakagiTaupinCurve, BothCurves]
    mean: Union[Curve, TakagiTaupinCurve, BothCurves]

    @property
    def theta_urad(self) -> np.ndarray:
        """The angles all three share, µrad."""
        return self.mean.theta_urad

    def summary(self) -> PolarizedSummaries:
        """The summaries of each curve's total."""
        return PolarizedSummaries(*(c.summary() for c in self))

    def save(self, path) -> None:
        """Write the three curves into one file by the name's extension, as
        :meth:`Curve.save` (:func:`bendoscope.files.save_curve`)."""
        from .files import save_curve

        save_curve(self, path)


@dataclasses.dataclass(frozen=True)
class EnergySummary:
    """Key figures of an energy curve's total, against photon energy (eV).

    Attributes
    ----------
    peak, peak_energy_eV : float
    fwhm_eV : float
        Full width at half maximum, eV: the bandpass at the fixed angle.
    integrated_eV : float
        Integral over energy (trapezoid rule), eV.
    centroid_eV : float
        First moment of the energy, eV; ``centroid_deviation_eV`` the same
        from the setup's photon energy.
    relative_bandwidth : float
        ``fwhm_eV`` over the setup's photon energy: ΔE/E.
    not_closed : bool
        Still at or above half the peak at an end of the range.
    nan_count : int
    radius_below_rmin : bool
    warnings : tuple of str
    attenuation : str or None
        ``"photo"`` or ``"total"``, as the curve was asked.
    theory : str or None
        ``"penning-polder"`` or ``"takagi-taupin"``, which the text names.
    """

    peak: float
    peak_energy_eV: float
    fwhm_eV: float
    integrated_eV: float
    centroid_eV: float
    centroid_deviation_eV: float
    relative_bandwidth: float
    not_closed: bool
    nan_count: int
    radius_below_rmin: bool
    warnings: tuple[str, ...]
    attenuation: Optional[str] = None
    theory: Optional[str] = None

    def __str__(self):
        lines = [f"{THEORY_NAMES[self.theory]} summary in energy:"] if self.theory in THEORY_NAMES else []
        lines += [
            f"  peak        {self.peak:.6g} at {self.peak_energy_eV:.8g} eV",
            f"  FWHM        {self.fwhm_eV:.6g} eV (ΔE/E {self.relative_bandwidth:.3g})"
            + (" (lower bound: the curve is cut off)" if self.not_closed else ""),
            f"  integrated  {self.integrated_eV:.6g} eV",
            f"  centroid    {self.centroid_eV:.8g} eV ({self.centroid_deviation_eV:+.6g} eV)",
        ]
        if self.attenuation is not None:
            lines.append(f"  attenuation {self.attenuation}")
        return "\n".join(lines + [f"  warning: {w}" for w in self.warnings])


class EnergyCurve:
    """A curve in photon energy at a fixed glancing angle: what a monochromator
    passes. At each energy the setup is derived afresh (its susceptibilities
    from the crystal file's tables there) and its curve taken at
    Δθ = θ0 − θB(E).

    Columns (numpy arrays): ``energy_eV``; ``energy_deviation_eV`` (from the
    setup's photon energy); ``theta_urad`` (θ0 − θB(E): where on its own
    angle curve each energy lies); then the theory's: Penning–Polder
    ``reflectivity``, ``c2``, ``c3``, ``c4`` and ``total``; Takagi–Taupin
    ``diffracted``, ``transmission`` and ``total``, and of an s or p setup
    its complex ``diffracted_amplitude`` and ``transmitted_amplitude`` at each
    energy (each energy's own waves; :class:`TakagiTaupinCurve` has their
    convention).

    Attributes
    ----------
    theory : str
    glancing_angle_rad : float
        θ0, the fixed glancing angle to the lattice planes.
    attenuation : str
        ``"photo"`` or ``"total"``.
    derived : Derived
        The setup at its own photon energy.
    warnings : tuple of str
        Among them, of a Takagi–Taupin curve whose points are too coarse for
        its fringes or whose range stops short of its tails, the count of
        points that resolves it; its summary repeats that one.
    """

    def __init__(self, shared: dict, columns: dict, theory: str):
        self.theory = theory
        self.glancing_angle_rad = shared["glancing_angle_rad"]
        self.attenuation = shared["attenuation"]
        self.derived = Derived(shared["reference"])
        self.warnings = tuple(shared["warnings"])
        self.energy_eV = shared["energy_eV"]
        self.energy_deviation_eV = shared["energy_deviation_eV"]
        self.theta_urad = shared["theta_urad"]
        self._summary = EnergySummary(**{**columns.pop("summary"), "warnings": tuple(columns["summary_warnings"]),
                                         "attenuation": self.attenuation, "theory": theory}) \
            if "summary_warnings" in columns else None
        self.columns = tuple(name for name in columns if name not in ("unconverged", "summary_warnings"))
        for name, values in columns.items():
            setattr(self, name, values)

    def __len__(self):
        return len(self.energy_eV)

    def summary(self) -> EnergySummary:
        """Peak, FWHM, integral and centroid of the total against energy, in eV."""
        return self._summary

    def save(self, path) -> None:
        """Write the curve by the name's extension, as :meth:`Curve.save`."""
        from .files import save_curve

        save_curve(self, path)

    def __repr__(self):
        return f"<EnergyCurve {self.theory}, {len(self)} energies {self.energy_eV[0]:.8g} .. {self.energy_eV[-1]:.8g} eV>"


def _energy_curves(crystal, setup, energy_eV, points, glancing_angle_deg, theory, tolerance, threads, plate,
                   attenuation):
    given = None if isinstance(energy_eV, str) and energy_eV == "auto" else np.asarray(energy_eV, dtype=float)
    glancing = None if glancing_angle_deg is None else math.radians(float(glancing_angle_deg))
    holding = "free" if plate is None or plate.holding == "free" else "suppressed"
    result = _core.energy_curve(crystal._core, *(getattr(setup, name) for name in Setup.fields), energy_eV=given,
                                points=points, glancing_angle_rad=glancing, theory=theory, anticlastic=holding,
                                tolerance=tolerance, threads=0 if threads is None else threads, plate=plate,
                                **attenuation_arguments(crystal, attenuation))
    curves = []
    for name in ("penning-polder", "takagi-taupin"):
        if name in result:
            columns = dict(result[name])
            summary = dict(columns["summary"])
            columns["summary_warnings"] = summary.pop("warnings")
            columns["summary"] = summary
            made = EnergyCurve(result, columns, name)
            # What its saved file records of it, as an angle curve's.
            made.crystal_path = crystal.path
            if name == "takagi-taupin":
                made.plate, made.tolerance = plate, tolerance
            curves.append(made)
    return curves[0] if len(curves) == 1 else BothCurves(*curves)


def _plate_of(plate: Optional[Plate], anticlastic: Optional[str]) -> Optional[Plate]:
    """The plate a request names, through the deprecated ``anticlastic`` too."""
    if anticlastic is None:
        return plate
    if anticlastic not in ANTICLASTIC:
        raise ValueError(f"anticlastic {anticlastic!r}: use one of {', '.join(ANTICLASTIC)} (or plate=)")
    if plate is not None:
        raise ValueError("give plate or anticlastic, not both")
    holding = "free" if anticlastic == "free" else "held"
    _warnings.warn(f"anticlastic={anticlastic!r} is deprecated: use plate=bendoscope.Plate(holding={holding!r})",
                   DeprecationWarning, stacklevel=3)
    return Plate(holding=holding)


def curve(crystal: Crystal, setup: Setup, y: Optional[ArrayLike] = None, theta_urad: Optional[ArrayLike] = None,
          points: int = 2001, theory: str = DEFAULT_THEORY, anticlastic: Optional[str] = None,
          tolerance: float = TOLERANCE, threads: Optional[int] = None, plate: Optional[Plate] = None,
          energy_eV: Union[ArrayLike, str, None] = None, glancing_angle_deg: Optional[float] = None,
          attenuation: str = DEFAULT_ATTENUATION,
          polarization: Optional[str] = None) -> Union[Curve, TakagiTaupinCurve, BothCurves, EnergyCurve,
                                                        PolarizedCurves]:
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
        Takagi–Taupin: threads across the points; None for every core.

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
        raise ValueError(f"polarization {polarization!r}: use 'both' (s and p with their mean), "
                         "or None for the setup's own")
    if energy_eV is not None and polarization is not None:
        raise ValueError("polarization='both' is for angle curves only for now")
    if energy_eV is not None:
        if y is not None or theta_urad is not None:
            raise ValueError("give energy_eV, or y or theta_urad, not both")
        return _energy_curves(crystal, _setup(setup), energy_eV, points, glancing_angle_deg, theory, tolerance,
                              threads, plate, attenuation)
    if glancing_angle_deg is not None:
        raise ValueError("glancing_angle_deg is for energy curves (energy_eV=)")
    if polarization == "both":
        answers = _core.polarized_curve_request(crystal._core, _setup(setup), y=y, theta_urad=theta_urad,
                                                points=points, theory=theory, tolerance=tolerance, threads=threads,
                                                plate=plate, **attenuation_arguments(crystal, attenuation))
        made = []
        for one, name in zip(answers, ("σ", "π", "mean")):  # a loop, not a comprehension: the warnings' stack level
            made.append(_curve_of(crystal, *one, name, attenuation))
        return PolarizedCurves(*made)
    answer = _core.curve_request(crystal._core, _setup(setup), y=y, theta_urad=theta_urad, points=points,
                                 theory=theory, tolerance=tolerance, threads=threads, plate=plate,
                                 **attenuation_arguments(crystal, attenuation))
    return _curve_of(crystal, *answer, None, attenuation)


def _curve_of(crystal, derived, pp, tt, polarization: Optional[str], attenuation: str):
    """The curve object of one answer of the library, warning of each Penning–Polder flag
    (with the polarization named, for one of several) at the caller of curve()."""
    derived = Derived(derived)
    flags = () if pp is None else tuple(pp.pop("flags"))
    pp_curve = None if pp is None else Curve(pp, theory="penning-polder", derived=derived, flags=flags,
                                             attenuation=attenuation)
    label = "Penning–Polder" if polarization is None else f"Penning–Polder ({polarization})"
    for _, reason in flags:
        _warnings.warn(f"{label}: {reason}", PenningPolderWarning, stacklevel=3)
    tt_curve = None if tt is None else TakagiTaupinCurve(tt, derived, tt.pop("options"), tt.pop("unconverged"),
                                                         tt.pop("warnings"), attenuation)
    for made in (pp_curve, tt_curve):
        if made is not None:
            made.crystal_path = crystal.path
    if tt_curve is None:
        return pp_curve
    if pp_curve is None:
        return tt_curve
    return BothCurves(pp_curve, tt_curve)
