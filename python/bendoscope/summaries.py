"""The summaries of curves: key figures against the angle or the photon energy, and their texts."""
from __future__ import annotations

import dataclasses
import math
from typing import NamedTuple, Optional, Union


# Each theory as a summary or a curve file says it.
THEORY_NAMES = {"penning-polder": "Penning-Polder", "takagi-taupin": "Takagi-Taupin"}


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
    geometry : str or None
        ``"Laue"`` (transmission) or ``"Bragg"`` (reflection): the setup's case,
        which the text names; None when not known.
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
    geometry: Optional[str] = None

    @classmethod
    def _from_core(cls, column, figures, flags=(), attenuation=None, theory=None, geometry=None):
        # The library's figures name the geometry of their setup; a curve read from a file, its own.
        flags = tuple((str(i), str(reason)) for i, reason in flags)
        figures = {**figures, "geometry": geometry if geometry is not None else figures.get("geometry")}
        return cls(
            column=column,
            **{**figures, "warnings": tuple(figures["warnings"]) + tuple(r for _, r in flags)},
            flags=flags,
            attenuation=attenuation,
            theory=theory,
        )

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
        if self.geometry is not None:
            lines.append(f"  geometry         {self.geometry}")
        if self.nan_count:
            lines.append(f"  NaN values       {self.nan_count}")
        lines += [f"  warning: {w}" for w in self.warnings]
        return "\n".join(lines)


class BothSummaries(NamedTuple):
    """The summaries of the totals of both theories' curves."""

    penning_polder: Summary
    takagi_taupin: Summary

    def __str__(self):
        return f"{self.penning_polder}\n{self.takagi_taupin}"  # each names its theory


class PolarizedSummaries(NamedTuple):
    """The summaries of a :class:`PolarizedCurves`: σ, π and their mean (each a
    :class:`Summary`, or a :class:`BothSummaries` for both theories)."""

    sigma: Union[Summary, BothSummaries]
    pi: Union[Summary, BothSummaries]
    mean: Union[Summary, BothSummaries]

    def __str__(self):
        return "\n".join(f"{name}:\n{summary}" for name, summary in zip(("sigma", "pi", "mean"), self))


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
    geometry : str or None
        ``"Laue"`` or ``"Bragg"``: the setup's case, which the text names.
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
    geometry: Optional[str] = None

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
        if self.geometry is not None:
            lines.append(f"  geometry    {self.geometry}")
        return "\n".join(lines + [f"  warning: {w}" for w in self.warnings])
