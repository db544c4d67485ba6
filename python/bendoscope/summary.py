"""Key figures of one column of a curve."""

import dataclasses
import math


@dataclasses.dataclass(frozen=True)
class Summary:
    """Key figures of one column of a curve, against the incident angular
    deviation theta (µrad).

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
        Integral over the deviation (trapezoid rule), µrad.
    centroid_urad : float
        First moment of the deviation over that integral, µrad.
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
        One text for each flag that is set.
    """

    column: str
    peak: float
    peak_theta_urad: float
    fwhm_urad: float
    integrated_urad: float
    centroid_urad: float
    bandwidth_eV: float
    not_closed: bool
    nan_count: int
    radius_below_rmin: object
    warnings: tuple

    @classmethod
    def _from_core(cls, column, figures):
        return cls(column=column, **{**figures, "warnings": tuple(figures["warnings"])})

    def as_dict(self):
        """The figures by name."""
        return dataclasses.asdict(self)

    def __str__(self):
        def number(x, unit=""):
            return "n/a" if isinstance(x, float) and math.isnan(x) else f"{x:.6g}{unit}"

        lines = [
            f"summary of {self.column}:",
            f"  peak             {number(self.peak)} at {number(self.peak_theta_urad, ' µrad')}",
            f"  FWHM             {number(self.fwhm_urad, ' µrad')}"
            + (" (lower bound: the curve is cut off)" if self.not_closed else ""),
            f"  integrated       {number(self.integrated_urad, ' µrad')}",
            f"  centroid         {number(self.centroid_urad, ' µrad')}",
            f"  energy bandwidth {number(self.bandwidth_eV, ' eV')}",
        ]
        if self.nan_count:
            lines.append(f"  NaN values       {self.nan_count}")
        lines += [f"  warning: {w}" for w in self.warnings]
        return "\n".join(lines)
