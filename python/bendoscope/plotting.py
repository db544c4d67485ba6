"""Figures of curves and scans, made to be shown: units on the axes, a legend,
the key numbers on the figure, a colour scale that reads at a glance.

Every function writes one file whose format follows its name (``.png``,
``.pdf``, ``.svg``) and returns the path. Figures are made with matplotlib's
object interface, so no window opens and no global figure is left behind.
The legend and the summary box go where they cover no data (beside the axes
when no corner is free, the top raised at most to 1.15 of the data's), a
component too small to see next to the total is left out and said so, and the default titles name the crystal
and its reflection.

The figures live in the modules of their kind, :mod:`bendoscope.curve_figures`,
:mod:`bendoscope.energy_figures` and :mod:`bendoscope.scan_figures`, on what
:mod:`bendoscope.figure_layout` shares; here are their names as they were.
"""
from .curve_figures import (
    CUT_SHARE,
    FLAG_LABELS,
    curve_figure,
    curve_file_figure,
    cut_note,  # noqa: F401
    plot_curve_file,
    plot_curves,
    summary_lines,
)
from .energy_figures import energy_curve_figure, energy_summary_lines  # noqa: F401
from .figure_layout import (
    FIGURE_DPI,
    FIGURE_SIZE,
    FORMATS,
    HEADROOM,
    THEORY_COLOURS,
    THEORY_LABELS,  # noqa: F401
    UNSEEN_SHARE,
    crystal_label,
)
from .scan_figures import (
    SUMMARY_LABELS,
    best_rows,
    contour_of,
    plot_scan,
    scan_figure,
    summary_value,  # noqa: F401
    window_of,
)

__all__ = [
    "FIGURE_DPI",
    "FIGURE_SIZE",
    "best_rows",
    "contour_of",
    "crystal_label",
    "curve_figure",
    "curve_file_figure",
    "cut_note",
    "energy_curve_figure",
    "plot_curve_file",
    "plot_curves",
    "plot_scan",
    "scan_figure",
    "summary_value",
    "SUMMARY_LABELS",
    "window_of",
]
