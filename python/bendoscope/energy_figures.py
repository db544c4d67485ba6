"""Figures of curves in photon energy."""
from __future__ import annotations

import math

import numpy as np

from .figure_layout import (
    THEORY_COLOURS,
    THEORY_LABELS,
    _curve_title,
    _draw_total,
    _figure,
    _fwhm_marker,
    _heading,
    _number,
    _place_boxes,
    _summary_box,
)


def energy_summary_lines(summary, photon_energy_eV: float) -> list[str]:
    """The figures of an energy curve's summary, one per line, in eV from the setup's photon energy."""
    lines = [
        f"peak {_number(summary.peak)} at ΔE = {_number(summary.peak_energy_eV - photon_energy_eV)} eV",
        f"FWHM {_number(summary.fwhm_eV)} eV (ΔE/E {_number(summary.relative_bandwidth, 3)})",
        f"integrated {_number(summary.integrated_eV)} eV",
        f"centroid ΔE = {_number(summary.centroid_deviation_eV)} eV",
    ]
    if summary.not_closed:
        lines.append("does not fall to half its peak in range")
    if summary.nan_count:
        lines.append(f"{summary.nan_count} NaN values")
    return lines


def _angle_axis(ax, derived) -> None:
    """A top axis in µrad: the angular deviation an energy deviation stands for at a
    fixed angle, Δθ = ΔE · tan θB / E (the inverse of ΔE = +E·Δθ/tan θB)."""
    tetab = float(getattr(derived, "TETAB", math.nan))
    energy = float(getattr(getattr(derived, "setup", None), "photon_energy_eV", math.nan))
    if not (math.isfinite(tetab) and math.isfinite(energy)) or math.tan(tetab) == 0:
        return
    k = energy / math.tan(tetab) * 1.0e-6  # eV per µrad
    top = ax.secondary_xaxis("top", functions=(lambda e: e / k, lambda t: t * k))
    top.set_xlabel("equivalent angular deviation Δθ = ΔE tan θB / E [µrad]")


def energy_curve_figure(curves, title: str | None = None, components: bool = True, crystal=None):
    """The figure of one curve in photon energy at a fixed glancing angle, or one per
    theory: the total (and, dotted, a Takagi–Taupin curve's transmission) against the
    energy deviation from the setup's photon energy, the equivalent Δθ on the top
    axis, the summaries in eV, and the theory and attenuation named."""
    if not isinstance(curves, (list, tuple)):
        curves = [curves]
    fig, axes = _figure()
    ax = axes[0, 0]
    texts, lines = [], []
    for curve in curves:
        name = THEORY_LABELS.get(curve.theory, curve.theory)
        energy = np.asarray(curve.energy_deviation_eV, dtype=float)
        total = np.asarray(curve.total, dtype=float)
        colour = THEORY_COLOURS.get(curve.theory, "C0")
        _draw_total(ax, energy, curve, curve.theory, components, lines)
        summary = curve.summary()
        _fwhm_marker(ax, energy, total, summary.peak, summary.fwhm_eV, colour)
        texts.append(
            f"{name}, attenuation {curve.attenuation}\n"
            + "\n".join(energy_summary_lines(summary, curve.derived.setup.photon_energy_eV))
        )
    ax.set_xlabel(
        f"energy deviation ΔE from {curves[0].derived.setup.photon_energy_eV:.8g} eV " "at a fixed glancing angle [eV]"
    )
    ax.set_ylabel("reflectivity (power fraction)")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    legend = ax.legend(loc="upper left", fontsize=8, framealpha=0.85)
    box = _summary_box(ax, "\n\n".join(texts))
    _angle_axis(ax, curves[0].derived)
    attenuations = ", ".join(dict.fromkeys(c.attenuation for c in curves))
    at = (
        f"in photon energy at the fixed glancing angle {math.degrees(curves[0].glancing_angle_rad):.6g} deg, "
        f"attenuation {attenuations}"
    )
    fig.suptitle(_heading(title, crystal, _curve_title(curves[0], curves)) + "\n" + at, fontsize=10)
    _place_boxes(fig, ax, [legend, box], lines)
    return fig
