"""Figures of scans: lines for one axis, a heat map for two, with contours and stars."""
from __future__ import annotations

import math

import numpy as np

from .figure_layout import THEORY_LABELS, _figure, _heading, _label, _number, _save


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


def _axis_info(keyword: str):
    from .scan_grid import axis_of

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
                    ax.plot(
                        x[bad], np.zeros(bad.size), "x", color="red", ms=5, label="failed setting" if k == 0 else None
                    )
        if not categorical and _geometric(x):
            ax.set_xscale("log")
        ax.set_ylabel(_value_label(value))
        ax.grid(True, alpha=0.3)
        finite = table[value].to_numpy(dtype=float)
        finite = finite[np.isfinite(finite)]
        if finite.size:
            ax.set_title(
                f"{SUMMARY_LABELS.get(value, (value,))[0]}: {_number(finite.min())} … " f"{_number(finite.max())}",
                fontsize=8,
            )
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

    return dict(
        color="white", lw=1.4, ls="--", path_effects=[patheffects.withStroke(linewidth=2.8, foreground="black")]
    )


def _log_ticks(low: float, high: float) -> list[float]:
    """Ticks of a log colour bar that label it more than once: 1, 2 and 5 of each decade
    between its ends, or the decades alone where those are many."""
    decades = range(math.floor(math.log10(low)), math.ceil(math.log10(high)) + 1)
    fine = [m * 10.0**d for d in decades for m in (1, 2, 5) if low <= m * 10.0**d <= high]
    coarse = [10.0**d for d in decades if low <= 10.0**d <= high]
    return fine if len(fine) <= 9 or len(coarse) < 2 else coarse


def _map_plot(
    table, x_keyword: str, y_keyword: str, value: str, title: str, contour=None, best: str | None = None, window=None
):
    from matplotlib.colors import LogNorm

    theories = list(dict.fromkeys(table["theory"]))
    fig, axes = _figure(len(theories), 1, sharey=True)
    norm = _colour_scale(table[value].to_numpy(dtype=float))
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
        mesh = ax.pcolormesh(
            _edges(x_pos, x_log),
            _edges(y_pos, y_log),
            np.ma.masked_invalid(grid),
            norm=norm,
            cmap="viridis",
            shading="flat",
        )
        if outside.any() and min(outside.shape) >= 2:
            handles.append(_outside_the_theory(ax, x_pos, y_pos, outside))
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
        handles += _best_star(ax, part, theory, best or value, window, lambda at: (x_at[xs[at]], y_at[ys[at]]))
        _panel_legend(ax, handles, contour, window)
        ax.set_title(THEORY_LABELS.get(theory, theory), fontsize=9)
    colour_bar = fig.colorbar(mesh, ax=axes[0, :].tolist(), shrink=0.95)
    colour_bar.set_label(_value_label(value))
    if isinstance(norm, LogNorm):
        ticks = _log_ticks(norm.vmin, norm.vmax)
        colour_bar.set_ticks(ticks, labels=[f"{t:g}" for t in ticks])
    fig.suptitle(title + _failures_note(table), fontsize=10)
    return fig


def _colour_scale(values: np.ndarray):
    """One colour scale for every panel of a heat map; decades on a log scale."""
    from matplotlib.colors import LogNorm, Normalize

    finite = values[np.isfinite(values)]
    if finite.size and finite.min() > 0 and finite.max() / finite.min() > 30:
        return LogNorm(finite.min(), finite.max())
    if finite.size:
        return Normalize(finite.min(), finite.max() if finite.max() > finite.min() else finite.min() + 1)
    return Normalize(0, 1)


def _outside_the_theory(ax, x_pos, y_pos, outside: np.ndarray):
    """Where the radius is below RMIN the theory does not hold: hatched, with its border; its legend entry."""
    from matplotlib.patches import Patch

    level = outside.astype(float)
    ax.contourf(x_pos, y_pos, level, levels=[0.5, 1.5], colors="none", hatches=["///"])
    ax.contour(x_pos, y_pos, level, levels=[0.5], colors="white", linewidths=1.0)
    return Patch(facecolor="none", edgecolor="black", hatch="///", label="radius below RMIN (outside the theory)")


def _best_star(ax, part, theory: str, marked: str, window, position) -> list:
    """The best setting (in the window, where the theory holds) starred, if there is one: its legend
    entries. ``position`` gives the place of a row on the panel."""
    from matplotlib.lines import Line2D

    name, unit = SUMMARY_LABELS.get(marked, (marked, ""))
    at, passed_over = best_rows(part, marked, window)[theory]
    if at is not None:
        where = " where the theory holds" if passed_over else ""
        x, y = position(at)
        return ax.plot(
            x,
            y,
            marker="*",
            color="white",
            mec="black",
            ms=12,
            ls="none",
            label=f"largest {name}{where}: {_number(part[marked].iloc[at])} " f"{unit}".rstrip() + _window_text(window),
        )
    if window is not None:
        return [Line2D([], [], ls="none", label="no setting" + _window_text(window))]
    return []


def _panel_legend(ax, handles: list, contour, window) -> None:
    if handles and (contour is None and window is None):
        ax.legend(handles=handles, loc="upper right", fontsize=8, framealpha=0.85)
    elif handles:
        # A design's marks say more than a corner holds: under the panel.
        ax.legend(
            handles=handles,
            loc="upper center",
            bbox_to_anchor=(0.5, -0.13),
            fontsize=7,
            framealpha=0.85,
            borderaxespad=0.0,
        )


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
    lines = ax.contour(
        x_pos,
        y_pos,
        np.ma.masked_invalid(grid),
        levels=[level],
        colors=style["color"],
        linewidths=style["lw"],
        linestyles=style["ls"],
    )
    for collection in lines.collections:
        collection.set_path_effects(style["path_effects"])
    return Line2D([], [], label=text, **style)


def plot_scan(
    table,
    path,
    value: str = "fwhm_urad",
    axes: list[str] | None = None,
    title: str | None = None,
    contour=None,
    best: str | None = None,
    where=None,
) -> str:
    """The figure of :func:`scan_figure`, written to ``path``."""
    return _save(scan_figure(table, value, axes, title, contour, best, where), path)


def scan_figure(
    table,
    value: str = "fwhm_urad",
    axes: list[str] | None = None,
    title: str | None = None,
    contour=None,
    best: str | None = None,
    where=None,
):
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
        raise ValueError(
            f"a scan plot shows one or two axes; this scan has {len(axes)}" + (f" ({', '.join(axes)})" if axes else "")
        )
    contour = contour_of(contour) if contour is not None else None
    window = window_of(where) if where is not None else None
    if best is not None:
        summary_value(best, "best")
    if len(axes) == 1 and (contour or best or window):
        raise ValueError("contour, best and where mark a heat map: scan two axes")
    if value not in table.columns:
        raise ValueError(f"{value!r} is not a column of the scan; try one of {', '.join(SUMMARY_LABELS)}")
    if title is None:
        fixed = [
            k
            for k in ("photon_energy_eV", "radius_m", "asymmetry_deg", "thickness_mm", "poisson_ratio", "polarization")
            if k not in axes and k in table.columns
        ]
        attenuation = table.attrs.get("attenuation")
        fixed_texts = [f"{_axis_info(k).label} {_fixed_text(table, k)}" for k in fixed]
        plate = table.attrs.get("plate_description")  # a crystal's plate, named for its Takagi–Taupin rows
        if plate and "poisson_ratio" in fixed:
            at = fixed.index("poisson_ratio")
            fixed_texts[at] = (
                f"{fixed_texts[at]} (Penning–Polder), {plate} (Takagi–Taupin)"
                if "penning-polder" in table.attrs.get("theories", ())
                else plate
            )
        # The cases the settings are (an axis of asymmetry may cross from one to the other).
        geometry = " and ".join(g for g in ("Laue", "Bragg") if "geometry" in table and (table["geometry"] == g).any())
        title = _heading(
            None,
            table.attrs.get("crystal_file"),
            ", ".join(
                fixed_texts + ([f"attenuation {attenuation}"] if attenuation else []) + ([geometry] if geometry else [])
            ),
        )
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
