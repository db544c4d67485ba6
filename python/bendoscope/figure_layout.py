"""What the figures share: their size and files, titles, and boxes placed where they cover no data."""
from __future__ import annotations

import math
import os
import re

import numpy as np


FIGURE_SIZE = (8.0, 5.0)  # inches


FIGURE_DPI = 150  # a PNG is 1200 × 750 pixels


FORMATS = (".png", ".pdf", ".svg")


THEORY_LABELS = {"penning-polder": "Penning–Polder", "takagi-taupin": "Takagi–Taupin"}


# One colour per theory in the figures that set them side by side.
THEORY_COLOURS = {"penning-polder": "C0", "takagi-taupin": "C3"}


_COMPONENTS = [("reflectivity", "Reflectivity"), ("c2", "c2"), ("c3", "c3"), ("c4", "c4")]


# A component whose largest value is below this share of the total's peak is less than a
# pixel high on the figure: it is not drawn, and the figure says so.
UNSEEN_SHARE = 0.002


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


def _fwhm_marker(ax, x, values, peak, width, colour) -> None:
    """The half-maximum level between the curve's outermost crossings; none without a
    finite peak and width."""
    if not (math.isfinite(peak) and peak > 0 and math.isfinite(width)):
        return
    half = peak / 2.0
    above = np.flatnonzero(np.asarray(values) >= half)
    if above.size == 0:
        return
    ax.annotate(
        "",
        xy=(x[above].min(), half),
        xytext=(x[above].max(), half),
        arrowprops=dict(arrowstyle="<->", color=colour, lw=1.0, shrinkA=0, shrinkB=0),
    )


def _curve_title(curve, others=()) -> str:
    """The setting of a curve (and of the others drawn with it), its crystal's plate named."""
    from .angle_curves import BothCurves
    from .setting_texts import setting_text

    members = [m for c in (curve, *others) for m in (c if isinstance(c, BothCurves) else [c])]
    derived = getattr(curve, "derived", None)
    setup = getattr(derived, "setup", None)
    plate = next((m.plate for m in members if getattr(m, "plate", None) is not None), None)
    theories = tuple(getattr(m, "theory", "penning-polder") for m in members)
    if setup is None:  # a curve read from a file: the geometry its file records
        return (getattr(curve, "metadata", None) or {}).get("geometry") or ""
    return setting_text(setup, plate, theories, getattr(derived, "geometry", None))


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


_CODES = {
    "upper right": 1,
    "upper left": 2,
    "lower left": 3,
    "lower right": 4,
    "center left": 6,
    "center right": 7,
    "lower center": 8,
    "upper center": 9,
}


HEADROOM = 1.15


def _covered(extent, points, margin: float = 3.0) -> int:
    """How many of the display points lie inside a box's extent, with a margin in pixels."""
    inside = (
        (points[:, 0] >= extent.x0 - margin)
        & (points[:, 0] <= extent.x1 + margin)
        & (points[:, 1] >= extent.y0 - margin)
        & (points[:, 1] <= extent.y1 + margin)
    )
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
