"""Curves against the angle, of either theory, on one base: one numpy array per column."""
from __future__ import annotations

from typing import NamedTuple, Optional, Union

import numpy as np

from . import _core
from .model import Derived, TakagiTaupinOptions
from .summaries import BothSummaries, PolarizedSummaries, Summary
from .program_curve_file import FILE_COLUMNS
from .table_files import save_curve


COMPONENTS = ("reflectivity", "c2", "c3", "c4")


class AngleCurve:
    """A reflectivity curve of one setup against the incident angle, one numpy array per
    column: what a curve of either theory has. :class:`PenningPolderCurve` and
    :class:`TakagiTaupinCurve` are its two kinds; ``Curve`` is its former name, and made
    through it (``Curve(columns)``) a curve is the program's, Penning–Polder.

    Attributes
    ----------
    theory : str
        ``"penning-polder"`` or ``"takagi-taupin"``.
    derived : Derived or None
        The derived quantities of the setup, with the curve's attenuation; None for a curve
        read from a file.
    title : str or None
        The run title of a curve read from a file.
    flags : tuple of (str, str)
        Where the Penning–Polder theory is not to be trusted for the setup (see
        :class:`Summary`); empty for a Takagi–Taupin curve.
    attenuation : str or None
        ``"total"`` or ``"photo"``, as :func:`curve` was asked.
    """

    # The program's columns, as ``Curve.FILE_COLUMNS`` has named them.
    FILE_COLUMNS = FILE_COLUMNS
    # The columns a summary may be of, the first the default.
    INTENSITIES: tuple = ()

    def __new__(cls, *args, **kwargs):
        return super().__new__(PenningPolderCurve if cls is AngleCurve else cls)

    def __init__(
        self,
        theory: str,
        derived: Optional[Derived] = None,
        title: Optional[str] = None,
        flags: tuple = (),
        attenuation: Optional[str] = None,
    ):
        self.theory = theory
        self.derived = derived
        self.title = title
        self.flags = flags
        self.attenuation = attenuation

    @property
    def columns(self) -> tuple:
        """Names of the columns."""
        return self._columns

    def __len__(self):
        return len(self.theta_urad)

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
        save_curve(self, path)

    def sorted(self) -> "AngleCurve":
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
        """Peak, FWHM, integral, centroid and bandwidth of one column against ``theta_urad``."""
        if column not in self.INTENSITIES:
            raise ValueError(f"no intensity column {column!r}: use one of " + ", ".join(self.INTENSITIES))
        return self._summary(column)

    def __repr__(self):
        span = f", theta_urad {self.theta_urad[0]:.6g} .. {self.theta_urad[-1]:.6g}" if len(self) else ""
        return f"<Curve {self.theory}, {len(self)} points{span}>"


class PenningPolderCurve(AngleCurve):
    """The Penning–Polder curve of one setup, the program's theory, one numpy array per column.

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

    INTENSITIES = ("total",) + COMPONENTS
    _columns = FILE_COLUMNS + ("theta_urad", "total")

    def __init__(
        self,
        columns: dict,
        theory: str = "penning-polder",
        derived: Optional[Derived] = None,
        title: Optional[str] = None,
        flags: tuple = (),
        attenuation: Optional[str] = None,
    ):
        super().__init__(theory, derived, title, flags, attenuation)
        for name in FILE_COLUMNS:
            setattr(self, name, columns[name])
        self.theta_urad = columns["theta_urad"] if "theta_urad" in columns else self.theta_inc_mrad * 1000.0
        if "total" in columns:
            self.total = columns["total"]
        else:
            self.total = _core.total(self.reflectivity, self.c2, self.c3, self.c4)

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
        return super().summary(column)

    def _summary(self, column: str) -> Summary:
        core = self.derived._core if self.derived is not None else None
        flags = self.flags if column == "total" else ()
        figures = _core.summarize(self.theta_urad, getattr(self, column), core)
        # The theory is of Laue plates: so is a curve of it read from the program's file.
        return Summary._from_core(column, figures, flags, self.attenuation, self.theory, geometry="Laue")


# The former name of the base, which callers name in isinstance and construct the program's curve by.
Curve = AngleCurve


TAKAGI_TAUPIN_COLUMNS = ("theta_urad", "y", "diffracted", "transmission", "total")


TAKAGI_TAUPIN_INTENSITIES = ("diffracted", "transmission", "total")


# Of an s or p curve only: complex numpy arrays.
TAKAGI_TAUPIN_AMPLITUDES = ("diffracted_amplitude", "transmitted_amplitude")


POLARIZATIONS = {1: "s", 2: "p", 3: "unpolarized"}


class TakagiTaupinCurve(AngleCurve):
    """The Takagi–Taupin curve of one setup: the depth equations of the bent
    plate solved at each angle, on the Penning–Polder curve's axis.

    Columns (numpy arrays):

    - ``theta_urad``: incident angular deviation from the Bragg angle, µrad
      (the Penning–Polder ``theta_urad``), in the order asked for (the
      automatic range ascends);
    - ``y``: the Penning–Polder deviation parameter of each angle, so that
      both kinds of curve can be drawn against the same axes (NaN in a Bragg
      case: that theory, and its Y, are of Laue plates);
    - ``diffracted``: power fraction in the diffracted beam;
    - ``transmission``: power fraction in the forward beam;
    - ``total``: the diffracted fraction, what the Penning–Polder total
      stands for.

    Of an s or p curve, two more, complex (numpy ``complex128``):

    - ``diffracted_amplitude``: Dh, the diffracted wave's amplitude where
      it leaves the plate: the back surface of a Laue plate, the entrance
      surface of a Bragg one;
    - ``transmitted_amplitude``: D0, the forward wave's amplitude at the back
      surface.

    Both are for an incident wave of amplitude 1 at the entrance surface.
    With plane waves written exp(i(k·r − ωt)) (the convention in which an
    absorbing crystal has Im χ > 0), the field in the plate is
    D0 exp(i k0·r) + Dh exp(i (k0 + h)·r): k0 the incident wave vector in
    vacuum at the point's glancing angle, h the reciprocal-lattice vector of
    the unbent planes, r from the point where the beam enters (the origin of
    the bending's displacement). So ``diffracted`` is ``|Dh|² |γh|/γ0`` and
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
        Points outside the window of the setting's geometry, Laue or Bragg
        (the incident or the diffracted beam at or beyond the critical angle
        of its surface), NaN and said so in ``warnings``, apart from the
        unconverged ones.
    tails_urad : tuple of (float, float)
        The diffracted fraction's integral beyond the lowest and beyond the
        highest angle, µrad, from the 1/Δθ² law of its tails, which
        :meth:`summary` adds to the integral of the total and the diffracted
        column; 0 for an end that is not in the tails or is at the window's edge.
    warnings : tuple of str
    """

    def __init__(
        self,
        columns: dict,
        derived: Derived,
        options: TakagiTaupinOptions,
        unconverged: int,
        warnings,
        attenuation: Optional[str] = None,
    ):
        super().__init__("takagi-taupin", derived, attenuation=attenuation)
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

    INTENSITIES = TAKAGI_TAUPIN_INTENSITIES

    def __getattr__(self, name):
        # Only for what the instance lacks: an unpolarized curve's amplitudes.
        if name in TAKAGI_TAUPIN_AMPLITUDES:
            raise AttributeError(
                f"an unpolarized curve has no {name}: its s and p waves add incoherently; "
                "curve(..., polarization='both') gives each polarization with its amplitudes"
            )
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")

    def summary(self, column: str = "total") -> Summary:
        """Peak, FWHM, integral, centroid and bandwidth of one column against
        ``theta_urad``, as for a Penning–Polder curve, but ``radius_below_rmin``
        is always False: RMIN bounds that theory only. Unconverged points count
        in ``nan_count``. The integral of the total and of the diffracted
        column holds the tails beyond the range (``tails_urad``)."""
        return super().summary(column)

    def _summary(self, column: str) -> Summary:
        tails = sum(self.tails_urad) if column != "transmission" else 0.0
        figures = _core.summarize(
            self.theta_urad, getattr(self, column), self.derived._core, theory="takagi-taupin", tails_urad=tails
        )
        figures["warnings"] = list(figures["warnings"]) + list(self.warnings)  # the curve's own, as a scan row has them
        return Summary._from_core(column, figures, attenuation=self.attenuation, theory=self.theory)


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
        save_curve(self, path)
