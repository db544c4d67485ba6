"""Figures of angle curves and of the program's curve file."""
from __future__ import annotations

import math

import numpy as np

from .energy_figures import energy_curve_figure
from .figure_layout import (
    THEORY_COLOURS,
    THEORY_LABELS,
    _COMPONENTS,
    _components_to_draw,
    _curve_title,
    _draw_total,
    _figure,
    _fwhm_marker,
    _heading,
    _number,
    _place_boxes,
    _save,
    _summary_box,
    _unseen_note,
    crystal_label,
)


# A curve file's total still at this share of its peak or more at an end of its Y range is cut
# there: its figure and the plot tool say so.
CUT_SHARE = 0.01


FLAG_LABELS = {
    "peak_above_1": "peak above 1",
    "beta_positive": "BETA > 0",
    "flat_plate": "flat plate",
    "departs_from_takagi_taupin": "departs from Takagi–Taupin",
    "near_departure_boundary": "near a departure from Takagi–Taupin",
}


def summary_lines(summary) -> list[str]:
    """The figures of a summary, one per line, with units."""
    lines = [
        f"peak {_number(summary.peak)} at Δθ = {_number(summary.peak_theta_urad)} µrad",
        f"FWHM {_number(summary.fwhm_urad)} µrad",
        f"integrated {_number(summary.integrated_urad)} µrad",
        f"bandwidth {_number(summary.bandwidth_eV)} eV" if math.isfinite(summary.bandwidth_eV) else "",
        f"centroid {_number(summary.centroid_urad)} µrad",
    ]
    lines = [line for line in lines if line]
    if getattr(summary, "attenuation", None) is not None:
        lines.append(f"attenuation {summary.attenuation}")
    if getattr(summary, "not_closed", False):
        lines.append("does not fall to half its peak in range")
    if getattr(summary, "nan_count", 0):
        lines.append(f"{summary.nan_count} NaN values")
    if getattr(summary, "radius_below_rmin", False):
        lines.append("radius below RMIN")
    # The Penning–Polder flags by name; their reasons are in the summary's warnings.
    lines.extend(
        f"flag: {FLAG_LABELS.get(flag, flag)}"
        for flag, _ in getattr(summary, "flags", ())
        if flag != "radius_below_rmin"
    )  # said just above
    return lines


def _energy_axis(ax, derived) -> None:
    """A top axis in eV: the energy deviation that a Δθ stands for at a fixed angle."""
    tetab = float(getattr(derived, "TETAB", math.nan))
    energy = float(getattr(getattr(derived, "setup", None), "photon_energy_eV", math.nan))
    if not (math.isfinite(tetab) and math.isfinite(energy)) or math.tan(tetab) == 0:
        return
    k = energy / math.tan(tetab) * 1.0e-6  # eV per µrad: a higher energy meets the crystal above its Bragg angle
    top = ax.secondary_xaxis("top", functions=(lambda t: t * k, lambda e: e / k))
    top.set_xlabel("energy deviation ΔE at fixed angle [eV]")


def plot_curves(curves, path, title: str | None = None, components: bool = True, crystal=None) -> str:
    """One curve or one per theory against Δθ, with their summaries on the figure: the
    figure of :func:`curve_figure`, written to ``path``; curves in energy (EnergyCurve)
    get :func:`energy_curve_figure`."""
    listed = list(curves) if isinstance(curves, (list, tuple)) and not _polarized(curves) else [curves]
    if all(hasattr(c, "energy_eV") for c in listed):
        return _save(energy_curve_figure(listed, title, components, crystal), path)
    return _save(curve_figure(curves, title, components, crystal), path)


def _polarized(curves) -> bool:
    from .angle_curves import PolarizedCurves

    return isinstance(curves, PolarizedCurves)


# σ, π and their mean: one colour per theory, one line style per polarization.
_POLARIZATION_STYLES = (("σ", "--", 1.1), ("π", ":", 1.3), ("mean", "-", 2.0))


def _short_summary(summary, unit: str = "µrad") -> str:
    """Peak, FWHM and integral on one line."""
    if unit == "eV":
        return (
            f"peak {_number(summary.peak)}, FWHM {_number(summary.fwhm_eV)} eV, "
            f"∫ {_number(summary.integrated_eV)} eV"
        )
    return (
        f"peak {_number(summary.peak)}, FWHM {_number(summary.fwhm_urad)} µrad, "
        f"∫ {_number(summary.integrated_urad)} µrad"
    )


def _polarized_figure(curves, title, crystal):
    """σ, π and their mean of one theory or both against Δθ, a line of summary for each."""
    from .angle_curves import BothCurves

    fig, axes = _figure()
    ax = axes[0, 0]
    by_theory = {}
    for (label, style, width), member in zip(_POLARIZATION_STYLES, curves):
        for curve in member if isinstance(member, BothCurves) else [member]:
            by_theory.setdefault(curve.theory, []).append((label, style, width, curve))
    texts, lines = [], []
    for theory, members in by_theory.items():
        name = THEORY_LABELS.get(theory, theory)
        text = [name]
        for label, style, width, curve in members:
            theta = np.asarray(curve.theta_urad, dtype=float)
            total = np.asarray(curve.total, dtype=float)
            ax.plot(theta, total, color=THEORY_COLOURS.get(theory, "C0"), lw=width, ls=style, label=f"{name}: {label}")
            lines.append((theta, total))
            text.append(f"{label}: {_short_summary(curve.summary())}")
        texts.append("\n".join(text))
    ax.set_xlabel("incident angular deviation Δθ [µrad]")
    ax.set_ylabel("reflectivity (power fraction)")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    legend = ax.legend(loc="upper left", fontsize=8, framealpha=0.85)
    box = _summary_box(ax, "\n\n".join(texts))
    first = members[-1][3]
    _energy_axis(ax, first.derived)
    setting = _curve_title(first, curves).replace(", polarization unpolarized", "")
    fig.suptitle(_heading(title, crystal, setting) + "\npolarizations σ, π and their mean", fontsize=10)
    _place_boxes(fig, ax, [legend, box], lines)
    return fig


def curve_figure(curves, title: str | None = None, components: bool = True, crystal=None):
    """The figure of one curve or one per theory against Δθ, with their summaries.

    A Penning–Polder curve shows its total and, thinner, its four components
    (those too small to see are left out and named in the summary box); a
    Takagi–Taupin curve its diffracted fraction (its total) and, dotted, its
    forward transmission. ``crystal`` (a Crystal or its file) puts its
    reflection in the title. The σ, π and mean curves of
    ``curve(..., polarization="both")`` (a PolarizedCurves) are drawn as three
    lines per theory, with a line of summary for each.
    """
    if _polarized(curves):
        return _polarized_figure(curves, title, crystal)
    if not isinstance(curves, (list, tuple)):
        curves = [curves]
    fig, axes = _figure()
    ax = axes[0, 0]
    texts, lines = [], []
    for curve in curves:
        theory = getattr(curve, "theory", "penning-polder")
        name = THEORY_LABELS.get(theory, theory)
        theta = np.asarray(curve.theta_urad, dtype=float)
        total = np.asarray(curve.total, dtype=float)
        colour = THEORY_COLOURS.get(theory, "C0")
        _draw_total(ax, theta, curve, theory, components, lines)
        summary = curve.summary()
        unseen = []
        if components and theory == "penning-polder":
            drawn, unseen = _components_to_draw(curve, summary.peak)
            styles = dict(zip((label for _, label in _COMPONENTS), ("-", "--", "-.", ":")))
            for _, label, values in drawn:
                ax.plot(theta, values, color="0.35", lw=0.9, ls=styles[label], label=label)
                lines.append((theta, values))
        _fwhm_marker(ax, theta, total, summary.peak, summary.fwhm_urad, colour)
        texts.append(
            (name if len(curves) > 1 else "")
            + ("\n" if len(curves) > 1 else "")
            + "\n".join(summary_lines(summary) + _unseen_note(unseen))
        )
    ax.set_xlabel("incident angular deviation Δθ [µrad]")
    ax.set_ylabel("reflectivity (power fraction)")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    legend = ax.legend(loc="upper left", fontsize=8, framealpha=0.85)
    box = _summary_box(ax, "\n\n".join(texts))
    _energy_axis(ax, getattr(curves[0], "derived", None))
    fig.suptitle(_heading(title, crystal, _curve_title(curves[0], curves)), fontsize=10)
    _place_boxes(fig, ax, [legend, box], lines)
    return fig


def cut_note(curve) -> str:
    """What is said of a curve file whose total has not fallen below CUT_SHARE of its peak at
    an end of its Y range: its level at each such end; "" for a curve that has at both."""
    total = np.asarray(curve.total, dtype=float)
    at = np.flatnonzero(np.isfinite(total))
    if at.size < 2 or not total[at].max() > 0:
        return ""
    peak = total[at].max()
    y, theta = np.asarray(curve.y, dtype=float), np.asarray(curve.theta_urad, dtype=float)
    ends = [
        f"{100 * total[i] / peak:.2g} % of its peak at Y = {y[i]:g} (Δθ = {_number(theta[i])} µrad)"
        for i in (at[0], at[-1])
        if total[i] >= CUT_SHARE * peak
    ]
    if not ends:
        return ""
    return "the curve is cut at the input's Y range: its total is still at " + " and at ".join(ends)


def plot_curve_file(curve, path, title: str | None = None, crystal=None) -> str:
    """A program's curve file: the four components and the total, the summary in the legend.
    ``crystal`` (the run's crystal data file) puts its reflection in the title."""
    return _save(curve_file_figure(curve, title, crystal), path)


def curve_file_figure(curve, title: str | None = None, crystal=None):
    """The figure of a program's curve file (see :func:`plot_curve_file`)."""
    fig, axes = _figure()
    ax = axes[0, 0]
    theta = np.asarray(curve.theta_urad, dtype=float)
    total = np.asarray(curve.total, dtype=float)
    summary = curve.summary()
    drawn, unseen = _components_to_draw(curve, summary.peak)
    theory = THEORY_LABELS[getattr(curve, "theory", "penning-polder")]  # the program's
    import textwrap

    cut = textwrap.wrap(cut_note(curve), 56)
    total_label = f"{theory} total (Reflectivity + c2 + c3 + c4)\n" + "\n".join(
        summary_lines(summary) + _unseen_note(unseen) + cut
    )
    ax.plot(theta, total, color="C0", lw=2.0, label=total_label)
    lines = [(theta, total)]
    colours = dict(zip((label for _, label in _COMPONENTS), ("C1", "C2", "C3", "C4")))
    for _, label, values in drawn:
        ax.plot(theta, values, color=colours[label], lw=1.0, label=label)
        lines.append((theta, values))
    _fwhm_marker(ax, theta, total, summary.peak, summary.fwhm_urad, "C0")
    ax.set_xlabel("incident angular deviation Δθ [µrad]")
    ax.set_ylabel("reflectivity (power fraction)")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    legend = ax.legend(loc="upper left", fontsize=8, framealpha=0.85)
    label = crystal_label(crystal)
    fig.suptitle("\n".join(t for t in (title or "bendoscope run", label) if t), fontsize=10)
    _place_boxes(fig, ax, [legend], lines)
    return fig
