"""A Takagi–Taupin curve, and the curves of both theories side by side."""

from typing import NamedTuple

from . import _core
from .reflectivity_curve import Curve
from .summary import Summary

TAKAGI_TAUPIN_COLUMNS = ("theta_urad", "diffracted", "transmission", "total")


class TakagiTaupinCurve(Curve):
    """The Takagi–Taupin curve of one setup: the depth equations of the bent
    plate solved at each angle, on the Penning–Polder curve's axis.

    Columns (numpy arrays):

    - ``theta_urad``: incident angular deviation from the Bragg angle, µrad
      (the Penning–Polder ``theta_urad``);
    - ``diffracted``: power fraction in the diffracted beam;
    - ``transmission``: power fraction in the forward beam;
    - ``total``: the diffracted fraction, what the Penning–Polder total
      stands for.

    A point whose value did not converge to the tolerance is NaN in every
    column but ``theta_urad``; ``unconverged`` counts them and ``warnings``
    says so.

    Attributes
    ----------
    theory : str
        ``"takagi-taupin"``.
    derived : Derived
        The derived quantities of the setup.
    anticlastic : str
        ``"free"`` or ``"suppressed"``.
    unconverged : int
    warnings : tuple of str
    """

    def __init__(self, columns, derived, anticlastic, unconverged, warnings):
        self.theory = "takagi-taupin"
        self.derived = derived
        self.title = None
        self.anticlastic = anticlastic
        self.unconverged = unconverged
        self.warnings = tuple(warnings)
        for name in TAKAGI_TAUPIN_COLUMNS:
            setattr(self, name, columns[name])

    @property
    def columns(self):
        """Names of the columns."""
        return TAKAGI_TAUPIN_COLUMNS

    def __len__(self):
        return len(self.theta_urad)

    def summary(self, column="total"):
        """Peak, FWHM, integral, centroid and bandwidth of one column against
        ``theta_urad``, as for a Penning–Polder curve (``radius_below_rmin``
        is that theory's flag); unconverged points count in ``nan_count``."""
        if column not in TAKAGI_TAUPIN_COLUMNS[1:]:
            raise ValueError(f"no intensity column {column!r}: use one of " + ", ".join(TAKAGI_TAUPIN_COLUMNS[1:]))
        return Summary._from_core(column, _core.summarize(self.theta_urad, getattr(self, column), self.derived._core))


class BothSummaries(NamedTuple):
    """The summaries of the totals of both theories' curves."""

    penning_polder: Summary
    takagi_taupin: Summary

    def __str__(self):
        return f"Penning-Polder:\n{self.penning_polder}\nTakagi-Taupin:\n{self.takagi_taupin}"


class BothCurves(NamedTuple):
    """The curves of one setup in both theories, at the same angles (the
    Penning–Polder ``theta_urad``, formed back from its Y, to rounding);
    unpacks as ``penning_polder, takagi_taupin``."""

    penning_polder: Curve
    takagi_taupin: TakagiTaupinCurve

    @property
    def theta_urad(self):
        """The angles both curves share, µrad (the Takagi–Taupin curve's)."""
        return self.takagi_taupin.theta_urad

    def summary(self):
        """The summaries of both totals."""
        return BothSummaries(self.penning_polder.summary(), self.takagi_taupin.summary())
