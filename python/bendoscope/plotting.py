"""Figures of curves and scans, made to be shown: units on the axes, a legend,
the key numbers on the figure, a colour scale that reads at a glance.

Every function writes one file whose format follows its name (``.png``,
``.pdf``, ``.svg``) and returns the path. Figures are made with matplotlib's
object interface, so no window opens and no global figure is left behind.
The legend and the summary box go where they cover no data (beside the axes
when no corner is free, the top raised at most to 1.15 of the data's), a
component too small to see next to the total is left out and said so, and the default titles name the crystal
and its reflection.
"""
from __future__ import annotations

import math
import os
import re

import numpy as np

__all__ = ["FIGURE_DPI", "FIGURE_SIZE", "best_rows", "contour_of", "crystal_label", "curve_figure", "curve_file_figure",
           "cut_note", "energy_curve_figure", "plot_curve_file", "plot_curves", "plot_scan", "scan_figure",
           "summary_value", "SUMMARY_LABELS", "window_of"]

FIGURE_SIZE = (8.0, 5.0)  # inches
FIGURE_DPI = 150  # a PNG is 1200 × 750 pixels
FORMATS = (".png", ".pdf", ".svg")

# Summary value -> (axis label, unit).
SUMMARY_LABELS = {
    "peak": ("peak reflectivity", ""),
    "peak_theta_urad": ("Δθ of the peak", "µrad"),
    "fwhm_urad": ("FWHM", "µrad"),
    "integrated_urad": ("integrated reflectivity", "µrad"),
    "centroid_urad": ("centroid Δθ", "µrad"),
    "bandwidth_eV": ("energy bandwidth", "eV"),
    "fwhm_eV": ("FWHM in energy", "eV"),
    "integrated_eV": ("integrated reflectivity in energy", "eV"),
    "relative_bandwidth": ("relative bandwidth ΔE/E", ""),
    "B": ("asymmetry factor B", ""),
    "BETA": ("deformation parameter β", "1/m"),
    "FRACT": ("fraction of new wavefields", ""),
    "RMIN": ("minimum radius", "m"),
}
THEORY_LABELS = {"penning-polder": "Penning–Polder", "takagi-taupin": "Takagi–Taupin"}
_COMPONENTS = [("reflectivity", "Reflectivity"), ("c2", "c2"), ("c3", "c3"), ("c4", "c4")]
# A component whose largest value is below this share of the total's peak is less than a
# pixel high on the figure: it is not drawn, and the figure says so.
UNSEEN_SHARE = 0.002
# A curve file's total still at this share of its peak or more at an end of its Y range is cut
# there: its figure and the plot tool say so.
CUT_SHARE = 0.01
_REFLECTION = re.compile(r"^\s*(\S+\([-\d ]+\))")


def crystal_label(crystal) -> str:
    """The crystal and reflection of a crystal data file, as its first line names them
    ("Si(1 1 1)"); the file's name when that line does not; "" without a file."""
    path = crystal if isinstance(crystal, (str, os.PathLike)) else getattr(crystal, "path", None)
    if not path:
        return ""
    try:
        with open(path, encoding="latin-1") as f:
            first = f.readline(512)
    except OSError:
        first = ""
    m = _REFLECTION.match(first)
    return m.group(1) if m else os.path.basename(os.fspath(path))


def _figure(ncols: int = 1, nrows: int = 1, **kw):
    from matplotlib.figure import Figure

    fig = Figure(figsize=FIGURE_SIZE, dpi=FIGURE_DPI, layout="constrained")
    axes = fig.subplots(nrows, ncols, squeeze=False, **kw)
    return fig, axes


def _save(fig, path) -> str:
    path = os.fspath(path)
    ext = os.path.splitext(path)[1].lower()
    if ext not in FORMATS:
        raise ValueError(f"{path}: the plot's format follows its name: .png, .pdf or .svg")
    fig.savefig(path, dpi=FIGURE_DPI)
    return path


def _label(text: str, unit: str) -> str:
    return f"{text} [{unit}]" if unit else text


def _number(value, digits: int = 4) -> str:
    if value is None or (isinstance(value, float) and not math.isfinite(value)):
        return "—"
    return f"{value:.{digits}g}"


FLAG_LABELS = {"peak_above_1": "peak above 1", "beta_positive": "BETA > 0", "flat_plate": "flat plate",
               "departs_from_takagi_taupin": "departs from Takagi–Taupin",
               "near_departure_boundary": "near a departure from Takagi–Taupin"}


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
    lines.extend(f"flag: {FLAG_LABELS.get(flag, flag)}" for flag, _ in getattr(summary, "flags", ())
                 if flag != "radius_below_rmin")  # said just above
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


def _fwhm_marker(ax, x, values, peak, width, colour) -> None:
    """The half-maximum level between the curve's outermost crossings; none without a
    finite peak and width."""
    if not (math.isfinite(peak) and peak > 0 and math.isfinite(width)):
        return
    half = peak / 2.0
    above = np.flatnonzero(np.asarray(values) >= half)
    if above.size == 0:
        return
    ax.annotate("", xy=(x[above].min(), half), xytext=(x[above].max(), half),
                arrowprops=dict(arrowstyle="<->", color=colour, lw=1.0, shrinkA=0, shrinkB=0))


def _curve_title(curve, others=()) -> str:
    """The setting of a curve (and of the others drawn with it), its crystal's plate named."""
    from .curves import BothCurves
    from .files import setting_text

    members = [m for c in (curve, *others) for m in (c if isinstance(c, BothCurves) else [c])]
    setup = getattr(getattr(curve, "derived", None), "setup", None)
    plate = next((m.plate for m in members if getattr(m, "plate", None) is not None), None)
    theories = tuple(getattr(m, "theory", "penning-polder") for m in members)
    return setting_text(setup, plate, theories) if setup is not None else ""


def _summary_box(ax, text: str, where: str = "upper right"):
    from matplotlib.offsetbox import AnchoredText

    box = AnchoredText(text, loc=where, prop=dict(size=8, family="DejaVu Sans"), frameon=True)
    box.patch.set_boxstyle("round,pad=0.3")
    box.patch.set_alpha(0.85)
    ax.add_artist(box)
    return box


# Below the data is no place for a box. The top of the axes rises no higher than this share
# of the data's top (the data keep most of the height); a box that still finds no free
# corner goes outside the axes, on the right.
_CORNERS = ["upper right", "upper left", "center right", "center left"]
_CODES = {"upper right": 1, "upper left": 2, "lower left": 3, "lower right": 4, "center left": 6,
          "center right": 7, "lower center": 8, "upper center": 9}
HEADROOM = 1.15


def _covered(extent, points, margin: float = 3.0) -> int:
    """How many of the display points lie inside a box's extent, with a margin in pixels."""
    inside = ((points[:, 0] >= extent.x0 - margin) & (points[:, 0] <= extent.x1 + margin)
              & (points[:, 1] >= extent.y0 - margin) & (points[:, 1] <= extent.y1 + margin))
    return int(np.count_nonzero(inside))


def _place_boxes(fig, ax, boxes, lines) -> None:
    """Each box (the legend, the summary) in a corner where it covers no data point and no
    other box, the top of the axes raised to at most HEADROOM of the data's top; where no
    corner is free, the last boxes (the summary first) go to the right of the axes, one
    under the other."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.legend import Legend

    if fig.canvas is None or not isinstance(fig.canvas, FigureCanvasAgg):
        FigureCanvasAgg(fig)
    data = [np.column_stack([x, y]) for x, y in lines]
    data = np.concatenate([d[np.all(np.isfinite(d), axis=1)] for d in data]) if data else np.empty((0, 2))

    def set_loc(box, where, anchor=None):
        anchor = None if anchor is None else (anchor, ax.transAxes)
        if isinstance(box, Legend):
            box._set_loc(_CODES[where])
            box.set_bbox_to_anchor(*(anchor or (None,)))
        else:
            box.loc = _CODES[where]
            box.set_bbox_to_anchor(*(anchor or (None,)))

    def outside(placed_out) -> None:
        # The first at the top of the right margin, the next at its bottom.
        for box, (where, anchor) in zip(placed_out, [("upper left", (1.02, 1.0)), ("lower left", (1.02, 0.0))]):
            set_loc(box, where, anchor)

    def inside(placed_in) -> bool:
        fig.canvas.draw()
        points = ax.transData.transform(data) if len(data) else np.empty((0, 2))
        taken = []
        for box in placed_in:
            for where in _CORNERS:
                set_loc(box, where)
                extent = box.get_window_extent(fig.canvas.get_renderer())
                if _covered(extent, points) == 0 and not any(extent.overlaps(t) for t in taken):
                    taken.append(extent)
                    break
            else:
                return False
        return True

    bottom, top = ax.get_ylim()
    finite = data[:, 1] if len(data) else np.empty(0)
    data_top = float(finite.max()) if finite.size else top
    raised = max(top, bottom + (data_top - bottom) * HEADROOM)
    for count in range(len(boxes), -1, -1):
        outside(boxes[count:][::-1])
        for limit in (top, raised):
            ax.set_ylim(bottom, limit)
            if inside(boxes[:count]):
                return


def _components_to_draw(curve, peak: float):
    """The components worth a line next to a total of this peak, and the names of the others."""
    drawn, unseen = [], []
    for attribute, label in _COMPONENTS:
        values = np.asarray(getattr(curve, attribute), dtype=float)
        finite = values[np.isfinite(values)]
        largest = float(np.max(np.abs(finite))) if finite.size else 0.0
        if math.isfinite(peak) and peak > 0 and largest >= UNSEEN_SHARE * peak:
            drawn.append((attribute, label, values))
        else:
            unseen.append(label)
    return drawn, unseen


def _unseen_note(unseen: list[str]) -> list[str]:
    if not unseen:
        return []
    verb = "is" if len(unseen) == 1 else "are"
    return [f"{', '.join(unseen)} {verb} below {UNSEEN_SHARE * 100:g} % of the peak: not drawn"]


def _heading(title: str | None, crystal, setting: str) -> str:
    """The title's lines: the caller's title, then the crystal's reflection with the setting."""
    label = crystal_label(crystal)
    second = ": ".join(t for t in (label, setting) if t)
    return "\n".join(t for t in (title, second) if t)


def plot_curves(curves, path, title: str | None = None, components: bool = True, crystal=None) -> str:
    """One curve or one per theory against Δθ, with their summaries on the figure: the
    figure of :func:`curve_figure`, written to ``path``; curves in energy (EnergyCurve)
    get :func:`energy_curve_figure`."""
    listed = list(curves) if isinstance(curves, (list, tuple)) and not _polarized(curves) else [curves]
    if all(hasattr(c, "energy_eV") for c in listed):
        return _save(energy_curve_figure(listed, title, components, crystal), path)
    return _save(curve_figure(curves, title, components, crystal), path)


def _polarized(curves) -> bool:
    from .curves import PolarizedCurves

    return isinstance(curves, PolarizedCurves)


# σ, π and their mean: one colour per theory, one line style per polarization.
_POLARIZATION_STYLES = (("σ", "--", 1.1), ("π", ":", 1.3), ("mean", "-", 2.0))


def _short_summary(summary, unit: str = "µrad") -> str:
    """Peak, FWHM and integral on one line."""
    if unit == "eV":
        return (f"peak {_number(summary.peak)}, FWHM {_number(summary.fwhm_eV)} eV, "
                f"∫ {_number(summary.integrated_eV)} eV")
    return (f"peak {_number(summary.peak)}, FWHM {_number(summary.fwhm_urad)} µrad, "
            f"∫ {_number(summary.integrated_urad)} µrad")


def _polarized_figure(curves, title, crystal):
    """σ, π and their mean of one theory or both against Δθ, a line of summary for each."""
    from .curves import BothCurves

    fig, axes = _figure()
    ax = axes[0, 0]
    by_theory = {}
    for (label, style, width), member in zip(_POLARIZATION_STYLES, curves):
        for curve in (member if isinstance(member, BothCurves) else [member]):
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


# One colour per theory in the figures that set them side by side.
THEORY_COLOURS = {"penning-polder": "C0", "takagi-taupin": "C3"}


def _draw_total(ax, x, curve, theory: str, components: bool, lines: list) -> None:
    """A curve's total against ``x`` in its theory's colour and, for a Takagi–Taupin curve
    with components, its forward transmission dotted; each line drawn goes into ``lines``."""
    name = THEORY_LABELS.get(theory, theory)
    colour = THEORY_COLOURS.get(theory, "C0")
    total = np.asarray(curve.total, dtype=float)
    ax.plot(x, total, color=colour, lw=2.0, label=f"{name}: total")
    lines.append((x, total))
    if components and theory == "takagi-taupin" and getattr(curve, "transmission", None) is not None:
        transmission = np.asarray(curve.transmission, dtype=float)
        ax.plot(x, transmission, color=colour, lw=0.9, ls=":", label=f"{name}: transmission")
        lines.append((x, transmission))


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
        texts.append(f"{name}, attenuation {curve.attenuation}\n" + "\n".join(energy_summary_lines(summary, curve.derived.setup.photon_energy_eV)))
    ax.set_xlabel(f"energy deviation ΔE from {curves[0].derived.setup.photon_energy_eV:.8g} eV "
                  "at a fixed glancing angle [eV]")
    ax.set_ylabel("reflectivity (power fraction)")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    legend = ax.legend(loc="upper left", fontsize=8, framealpha=0.85)
    box = _summary_box(ax, "\n\n".join(texts))
    _angle_axis(ax, curves[0].derived)
    attenuations = ", ".join(dict.fromkeys(c.attenuation for c in curves))
    at = (f"in photon energy at the fixed glancing angle {math.degrees(curves[0].glancing_angle_rad):.6g} deg, "
          f"attenuation {attenuations}")
    fig.suptitle(_heading(title, crystal, _curve_title(curves[0], curves)) + "\n" + at, fontsize=10)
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
        texts.append((name if len(curves) > 1 else "") + ("\n" if len(curves) > 1 else "")
                     + "\n".join(summary_lines(summary) + _unseen_note(unseen)))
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
    ends = [f"{100 * total[i] / peak:.2g} % of its peak at Y = {y[i]:g} (Δθ = {_number(theta[i])} µrad)"
            for i in (at[0], at[-1]) if total[i] >= CUT_SHARE * peak]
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
    total_label = (f"{theory} total (Reflectivity + c2 + c3 + c4)\n"
                   + "\n".join(summary_lines(summary) + _unseen_note(unseen) + cut))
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


# --- scans ----------------------------------------------------------------------------------------

def _axis_info(keyword: str):
    from .scans import axis_of

    return axis_of(keyword)


def _shown(table, keyword):
    """The values of an axis column as plotted (keV for energy), and whether they are categories."""
    axis = _axis_info(keyword)
    if keyword == "polarization":
        return table[keyword].astype(str).to_numpy(), True
    return table[keyword].to_numpy(dtype=float) * axis.scale, False


def _geometric(values: np.ndarray) -> bool:
    v = np.unique(values)
    if v.size < 3 or np.any(v <= 0):
        return False
    ratio = v[1:] / v[:-1]
    return bool(v[-1] / v[0] >= 20 and np.allclose(ratio, ratio[0], rtol=1e-6))


def _value_label(value: str) -> str:
    text, unit = SUMMARY_LABELS.get(value, (value, ""))
    return _label(text, unit)


def _failures_note(table) -> str:
    failed = int(table["error"].notna().sum())
    return f" — {failed} of {len(table)} settings failed" if failed else ""


def _line_plot(table, axis_keyword: str, values: list[str], title: str):
    n = len(values)
    ncols = 1 if n == 1 else 2
    nrows = math.ceil(n / ncols)
    fig, axes = _figure(ncols, nrows, sharex=True)
    axis = _axis_info(axis_keyword)
    for k, value in enumerate(values):
        ax = axes[k // ncols, k % ncols]
        for theory, part in table.groupby("theory", sort=False):
            x, categorical = _shown(part, axis_keyword)
            y = part[value].to_numpy(dtype=float)
            style = dict(marker="o", ms=3, lw=1.5, label=THEORY_LABELS.get(theory, theory))
            if categorical:
                ax.plot(np.arange(len(x)), y, **style)
                ax.set_xticks(np.arange(len(x)), x)
            else:
                ax.plot(x, y, **style)
                bad = np.flatnonzero(part["error"].notna().to_numpy())
                if bad.size:
                    ax.plot(x[bad], np.zeros(bad.size), "x", color="red", ms=5,
                            label="failed setting" if k == 0 else None)
        if not categorical and _geometric(x):
            ax.set_xscale("log")
        ax.set_ylabel(_value_label(value))
        ax.grid(True, alpha=0.3)
        finite = table[value].to_numpy(dtype=float)
        finite = finite[np.isfinite(finite)]
        if finite.size:
            ax.set_title(f"{SUMMARY_LABELS.get(value, (value,))[0]}: {_number(finite.min())} … "
                         f"{_number(finite.max())}", fontsize=8)
        if k == 0:
            ax.legend(fontsize=8)
    for k in range(n, nrows * ncols):
        axes[k // ncols, k % ncols].set_visible(False)
    for ax in axes[-1, :]:
        ax.set_xlabel(_label(axis.label, axis.unit))
    fig.suptitle(title + _failures_note(table), fontsize=10)
    return fig


def _edges(centres: np.ndarray, log: bool) -> np.ndarray:
    c = np.log(centres) if log else centres.astype(float)
    if c.size == 1:
        e = np.array([c[0] - 0.5, c[0] + 0.5])
    else:
        mid = (c[1:] + c[:-1]) / 2.0
        e = np.concatenate([[c[0] - (mid[0] - c[0])], mid, [c[-1] + (c[-1] - mid[-1])]])
    return np.exp(e) if log else e


def summary_value(name: str, option: str) -> str:
    """``name``, a value a scan's plot can show; else ValueError, naming ``option`` and the choices."""
    if name not in SUMMARY_LABELS:
        raise ValueError(f"{option} {name}: one of {', '.join(SUMMARY_LABELS)}")
    return name


def _level(text: str, whole: str, option: str, form: str) -> float:
    try:
        level = float(text)
    except ValueError:
        level = math.nan
    if not math.isfinite(level):
        raise ValueError(f"{option} {whole}: {text!r} is not a number; give {form}")
    return level


def contour_of(given, option: str = "contour") -> tuple[str, float]:
    """The (value, level) of a heat map's contour, from ``"relative_bandwidth=1e-3"`` or a pair."""
    form = "a value and its level, as relative_bandwidth=1e-3"
    if isinstance(given, str):
        name, equals, level = given.partition("=")
        if not equals:
            raise ValueError(f"{option} {given}: give {form}")
        return summary_value(name.strip(), option), _level(level.strip(), given, option, form)
    name, level = given
    return summary_value(name, option), _level(str(level), f"{name}={level}", option, form)


def window_of(given, option: str = "where") -> tuple[str, float, float]:
    """The (value, low, high) window of a heat map's best setting, from
    ``"relative_bandwidth=0.9e-3:1.1e-3"`` or a triple; both ends belong to it."""
    form = "a value and its window, as relative_bandwidth=0.9e-3:1.1e-3"
    if isinstance(given, str):
        name, equals, ends = given.partition("=")
        low, colon, high = ends.partition(":")
        if not (equals and colon):
            raise ValueError(f"{option} {given}: give {form}")
        whole = given
    else:
        name, low, high = given
        whole = f"{name}={low}:{high}"
    name = summary_value(str(name).strip(), option)
    low, high = (_level(str(v).strip(), whole, option, form) for v in (low, high))
    if not low < high:
        raise ValueError(f"{option} {whole}: the window's low end must lie below its high end")
    return name, low, high


def best_rows(table, value: str, window=None) -> dict:
    """For each theory of a scan table, the position (in that theory's rows) of its setting
    of largest ``value`` with ``window``'s value inside it (ends included), where the theory
    holds if it does anywhere there; None where no setting has both. Also whether settings
    outside the theory were passed over."""
    found = {}
    for theory in dict.fromkeys(table["theory"]):
        part = table[table["theory"] == theory]
        values = part[value].to_numpy(dtype=float)
        ok = np.isfinite(values)
        if window is not None:
            name, low, high = window
            w = part[name].to_numpy(dtype=float)
            ok &= (w >= low) & (w <= high)
        warned = part["radius_warning"].to_numpy(dtype=bool)
        chosen = ok & ~warned if (ok & ~warned).any() else ok
        if not chosen.any():
            found[theory] = None, False
            continue
        found[theory] = int(np.flatnonzero(chosen)[np.argmax(values[chosen])]), bool((ok & ~chosen).any())
    return found


def _window_text(window) -> str:
    """The window of a star, on a line of its own."""
    if window is None:
        return ""
    name, low, high = window
    label, unit = SUMMARY_LABELS.get(name, (name, ""))
    return f"\nwith {label} in {_number(low)} … {_number(high)} {unit}".rstrip()


# The contour's line: white, edged in black, so that it shows on every colour and in the legend.
def _contour_style():
    from matplotlib import patheffects

    return dict(color="white", lw=1.4, ls="--",
                path_effects=[patheffects.withStroke(linewidth=2.8, foreground="black")])


def _log_ticks(low: float, high: float) -> list[float]:
    """Ticks of a log colour bar that label it more than once: 1, 2 and 5 of each decade
    between its ends, or the decades alone where those are many."""
    decades = range(math.floor(math.log10(low)), math.ceil(math.log10(high)) + 1)
    fine = [m * 10.0 ** d for d in decades for m in (1, 2, 5) if low <= m * 10.0 ** d <= high]
    coarse = [10.0 ** d for d in decades if low <= 10.0 ** d <= high]
    return fine if len(fine) <= 9 or len(coarse) < 2 else coarse


def _map_plot(table, x_keyword: str, y_keyword: str, value: str, title: str,
              contour=None, best: str | None = None, window=None):
    from matplotlib.colors import LogNorm, Normalize
    from matplotlib.lines import Line2D

    theories = list(dict.fromkeys(table["theory"]))
    fig, axes = _figure(len(theories), 1, sharey=True)
    finite = table[value].to_numpy(dtype=float)
    finite = finite[np.isfinite(finite)]
    # One colour scale for every panel; decades on a log scale.
    if finite.size and finite.min() > 0 and finite.max() / finite.min() > 30:
        norm = LogNorm(finite.min(), finite.max())
    elif finite.size:
        norm = Normalize(finite.min(), finite.max() if finite.max() > finite.min() else finite.min() + 1)
    else:
        norm = Normalize(0, 1)
    mesh = None
    for k, theory in enumerate(theories):
        ax = axes[0, k]
        part = table[table["theory"] == theory]
        xs, x_cat = _shown(part, x_keyword)
        ys, y_cat = _shown(part, y_keyword)
        x_values = list(dict.fromkeys(xs))
        y_values = list(dict.fromkeys(ys))
        xi = {v: i for i, v in enumerate(x_values)}
        yi = {v: i for i, v in enumerate(y_values)}
        x_pos = np.arange(len(x_values), dtype=float) if x_cat else np.array(x_values, dtype=float)
        y_pos = np.arange(len(y_values), dtype=float) if y_cat else np.array(y_values, dtype=float)
        x_order, y_order = np.argsort(x_pos), np.argsort(y_pos)

        def cells(column, kind=float):
            """A column of this theory's rows on the grid, in the order of the axes."""
            g = np.full((len(y_values), len(x_values)), np.nan if kind is float else False, dtype=kind)
            for x, y, z in zip(xs, ys, part[column].to_numpy(dtype=kind)):
                g[yi[y], xi[x]] = z
            return g[np.ix_(y_order, x_order)]

        grid, outside = cells(value), cells("radius_warning", bool)
        x_at = {v: x_pos[xi[v]] for v in x_values}
        y_at = {v: y_pos[yi[v]] for v in y_values}
        x_pos, y_pos = x_pos[x_order], y_pos[y_order]
        x_log, y_log = (not x_cat and _geometric(x_pos)), (not y_cat and _geometric(y_pos))
        handles = []
        ax.set_facecolor("0.85")  # failed settings show as grey cells
        mesh = ax.pcolormesh(_edges(x_pos, x_log), _edges(y_pos, y_log), np.ma.masked_invalid(grid),
                             norm=norm, cmap="viridis", shading="flat")
        if outside.any() and min(outside.shape) >= 2:
            # Where the radius is below RMIN the theory does not hold: hatched, with its border.
            from matplotlib.patches import Patch

            level = outside.astype(float)
            ax.contourf(x_pos, y_pos, level, levels=[0.5, 1.5], colors="none", hatches=["///"])
            ax.contour(x_pos, y_pos, level, levels=[0.5], colors="white", linewidths=1.0)
            handles.append(Patch(facecolor="none", edgecolor="black", hatch="///",
                                 label="radius below RMIN (outside the theory)"))
        if x_log:
            ax.set_xscale("log")
        if y_log:
            ax.set_yscale("log")
        if x_cat:
            ax.set_xticks(x_pos, [x_values[i] for i in x_order])
        if y_cat:
            ax.set_yticks(y_pos, [y_values[i] for i in y_order])
        xa, ya = _axis_info(x_keyword), _axis_info(y_keyword)
        ax.set_xlabel(_label(xa.label, xa.unit))
        if k == 0:
            ax.set_ylabel(_label(ya.label, ya.unit))
        if contour is not None:
            handles.append(_contour(ax, x_pos, y_pos, cells(contour[0]), *contour))
        # The best setting (in the window, where the theory holds), if there is one.
        marked = best or value
        name, unit = SUMMARY_LABELS.get(marked, (marked, ""))
        at, passed_over = best_rows(part, marked, window)[theory]
        if at is not None:
            where = " where the theory holds" if passed_over else ""
            handles += ax.plot(x_at[xs[at]], y_at[ys[at]], marker="*", color="white", mec="black", ms=12,
                               ls="none", label=f"largest {name}{where}: {_number(part[marked].iloc[at])} "
                                                f"{unit}".rstrip() + _window_text(window))
        elif window is not None:
            handles.append(Line2D([], [], ls="none", label="no setting" + _window_text(window)))
        if handles and (contour is None and window is None):
            ax.legend(handles=handles, loc="upper right", fontsize=8, framealpha=0.85)
        elif handles:
            # A design's marks say more than a corner holds: under the panel.
            ax.legend(handles=handles, loc="upper center", bbox_to_anchor=(0.5, -0.13), fontsize=7,
                      framealpha=0.85, borderaxespad=0.0)
        ax.set_title(THEORY_LABELS.get(theory, theory), fontsize=9)
    colour_bar = fig.colorbar(mesh, ax=axes[0, :].tolist(), shrink=0.95)
    colour_bar.set_label(_value_label(value))
    if isinstance(norm, LogNorm):
        ticks = _log_ticks(norm.vmin, norm.vmax)
        colour_bar.set_ticks(ticks, labels=[f"{t:g}" for t in ticks])
    fig.suptitle(title + _failures_note(table), fontsize=10)
    return fig


def _contour(ax, x_pos, y_pos, grid, name: str, level: float):
    """The line where ``grid`` (the value ``name`` on the heat map's cells) meets ``level``,
    and its legend entry, which says so where it does not."""
    from matplotlib.lines import Line2D

    label, unit = SUMMARY_LABELS.get(name, (name, ""))
    text = f"{label} = {_number(level)} {unit}".rstrip()
    finite = grid[np.isfinite(grid)]
    if min(grid.shape) < 2 or not finite.size or not finite.min() <= level <= finite.max():
        span = f"{_number(finite.min())} … {_number(finite.max())}" if finite.size else "no values"
        return Line2D([], [], ls="none", label=f"{text}: not reached ({span})")
    style = _contour_style()
    lines = ax.contour(x_pos, y_pos, np.ma.masked_invalid(grid), levels=[level], colors=style["color"],
                       linewidths=style["lw"], linestyles=style["ls"])
    for collection in lines.collections:
        collection.set_path_effects(style["path_effects"])
    return Line2D([], [], label=text, **style)


def plot_scan(table, path, value: str = "fwhm_urad", axes: list[str] | None = None,
              title: str | None = None, contour=None, best: str | None = None, where=None) -> str:
    """The figure of :func:`scan_figure`, written to ``path``."""
    return _save(scan_figure(table, value, axes, title, contour, best, where), path)


def scan_figure(table, value: str = "fwhm_urad", axes: list[str] | None = None,
                title: str | None = None, contour=None, best: str | None = None, where=None):
    """A scan table: lines for one axis (peak, FWHM, integrated, bandwidth), a heat map of
    ``value`` for two, its largest value starred. The default title names the crystal's
    reflection (``table.attrs["crystal_file"]``), the values the axes do not vary and the
    attenuation (``table.attrs["attenuation"]``).

    On a heat map, ``contour`` (``"relative_bandwidth=1e-3"`` or a pair) draws the line
    where that value meets its level, dashed; ``best`` stars the setting of largest
    ``best`` instead of ``value``, and ``where`` (``"relative_bandwidth=0.9e-3:1.1e-3"`` or
    a triple) keeps the star to the settings whose value lies in that window. As
    everywhere, the star keeps to where the theory holds if it holds anywhere there.
    """
    axes = list(axes if axes is not None else table.attrs.get("axes", []))
    if len(axes) not in (1, 2):
        raise ValueError(f"a scan plot shows one or two axes; this scan has {len(axes)}"
                         + (f" ({', '.join(axes)})" if axes else ""))
    contour = contour_of(contour) if contour is not None else None
    window = window_of(where) if where is not None else None
    if best is not None:
        summary_value(best, "best")
    if len(axes) == 1 and (contour or best or window):
        raise ValueError("contour, best and where mark a heat map: scan two axes")
    if value not in table.columns:
        raise ValueError(f"{value!r} is not a column of the scan; try one of {', '.join(SUMMARY_LABELS)}")
    if title is None:
        fixed = [k for k in ("photon_energy_eV", "radius_m", "asymmetry_deg", "thickness_mm",
                             "poisson_ratio", "polarization") if k not in axes and k in table.columns]
        attenuation = table.attrs.get("attenuation")
        fixed_texts = [f"{_axis_info(k).label} {_fixed_text(table, k)}" for k in fixed]
        plate = table.attrs.get("plate_description")  # a crystal's plate, named for its Takagi–Taupin rows
        if plate and "poisson_ratio" in fixed:
            at = fixed.index("poisson_ratio")
            fixed_texts[at] = (f"{fixed_texts[at]} (Penning–Polder), {plate} (Takagi–Taupin)"
                               if "penning-polder" in table.attrs.get("theories", ()) else plate)
        title = _heading(None, table.attrs.get("crystal_file"),
                         ", ".join(fixed_texts + ([f"attenuation {attenuation}"] if attenuation else [])))
    if len(axes) == 1:
        values = ["peak", "fwhm_urad", "integrated_urad", "bandwidth_eV"]
        if value not in values:
            values = [value] + values[:3]
        return _line_plot(table, axes[0], values, title)
    return _map_plot(table, axes[0], axes[1], value, title, contour, best, window)


def _fixed_text(table, keyword: str) -> str:
    axis = _axis_info(keyword)
    v = table[keyword].iloc[0]
    if keyword == "polarization":
        return str(v)
    return f"{float(v) * axis.scale:g} {axis.unit}".strip()
